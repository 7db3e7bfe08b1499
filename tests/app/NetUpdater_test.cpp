/*
 * Tests the network update check against two local servers: a TLS one with a certificate from its
 * own authority, and a plain HTTP one that must never be reached. Each updater gets the server
 * address, the test authority as its CA file, an injected clock and callbacks that record the
 * outcome in run. Check starts a check and drains the dispatcher until the background transfer
 * ends. The cases cover which answers count and get recorded, the day and version throttle,
 * closing during a hung transfer, failures, version parsing and comparison, the https-only rules,
 * address building and the prompt's outcomes.
 */
#include "app/C_NetUpdater.h"
#include "app/U_Versions.h"
#include "platform/KeyValueStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <mutex>
#include <thread>

namespace vidoria {
namespace {

using namespace std::chrono_literals;

// A certificate for 127.0.0.1 from its own authority, made with the openssl command: what
// the tests' client is told to trust, as a private update server's would be.
struct TTestCertificate {
  test::TempDir dir;
  std::filesystem::path Cert = dir / "cert.pem", Key = dir / "key.pem";
  bool Made = false;
  TTestCertificate() {
    std::string out;
    // The key and certificate are valid for two days and name the address as both subject and
    // alternative name; output is captured so a failure shows why.
    Made = test::RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                Key.string() + "' -out '" + Cert.string() + "' 2>&1",
                            &out) == 0;
    EXPECT_TRUE(Made) << out;
  }
};

// A tiny web server on 127.0.0.1 serving canned answers by path, over TLS with the test
// certificate or, given none, over plain HTTP; "/hang" accepts and never answers.
class TLocalServer {
 public:
  std::map<std::string, std::string> Answers;  // path -> whole HTTP answer

  explicit TLocalServer(const TTestCertificate* certificate = nullptr) {
    // A client that hangs up early (a body too big) must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    if (certificate) {
      tls_ = SSL_CTX_new(TLS_server_method());
      EXPECT_TRUE(tls_ && SSL_CTX_use_certificate_file(tls_, certificate->Cert.c_str(), SSL_FILETYPE_PEM) == 1 &&
                  SSL_CTX_use_PrivateKey_file(tls_, certificate->Key.c_str(), SSL_FILETYPE_PEM) == 1);
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the system picks a free one, which getsockname then reads back
    // into port_.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
  }
  // Shutting the socket down makes the blocked accept fail, so the thread ends and can be joined;
  // hung connections are closed only after that, once the thread no longer touches hung_.
  ~TLocalServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
    for (auto& [c, ssl] : hung_) {
      SSL_free(ssl);
      ::close(c);
    }
    SSL_CTX_free(tls_);
  }
  void Start() {
    // Connections are served one at a time on this thread until accept fails.
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        SSL* ssl = nullptr;
        if (tls_) {
          ssl = SSL_new(tls_);
          SSL_set_fd(ssl, c);
          if (SSL_accept(ssl) != 1) {  // a client that refused the certificate
            SSL_free(ssl);
            ::close(c);
            continue;
          }
        }
        std::string request;
        char buf[2048];
        // Reads until the blank line that ends the headers, or until the peer stops; a request
        // body is never read.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ssl ? SSL_read(ssl, buf, sizeof buf) : ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<size_t>(n));
        }
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        // The path runs from the fifth character to the next space, which fits a three-letter
        // method: "GET /newer HTTP/1.0" gives "/newer".
        const std::string path = request.size() > 4 ? request.substr(4, request.find(' ', 4) - 4) : "";
        if (path == "/hang") {
          // The connection and its TLS state stay open with no answer, so the client waits until
          // it gives up or closes.
          hung_.emplace_back(c, ssl);
          continue;
        }
        // Unknown paths get a 404 whose reason becomes the failure text in the tests.
        const std::string answer = Answers.count(path) ? Answers[path] : Reply(404, "Not Found", "no");
        if (ssl) {
          SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
          SSL_shutdown(ssl);
          SSL_free(ssl);
        } else {
          (void)!::write(c, answer.data(), answer.size());
        }
        ::close(c);
      }
    });
  }
  // Base ends in a slash, so a control file name is appended directly.
  std::string Base() const { return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_) + "/"; }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Each header in extra must end in CRLF; the CRLF after it ends the headers.
  static std::string Reply(int status, const std::string& reason, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body;
  }

 private:
  SSL_CTX* tls_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::pair<int, SSL*>> hung_;
};

// Records what one check reported through the callbacks; code stays -1 when no failure came.
struct TRun {
  bool reported = false, available = false, failed = false;
  std::string reason;
  int code = -1;
};

class NetUpdaterTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir exists before store opens a file in it, and
  // certificate exists before server uses it.
  NetUpdaterTest() : store(dir / "vidoria.ini") {
    server.Start();
    plain.Start();
  }

  // Each updater trusts the test authority and reads time from now, so a test moves the clock by
  // changing now.
  std::unique_ptr<TNetUpdater> MakeUpdater(const std::string& controlFile) {
    auto u = std::make_unique<TNetUpdater>(dispatcher, store);
    u->WebBaseForUpdateFiles = server.Base();
    u->RequestTemplate.CaFile = certificate.Cert;
    u->ControlFile = controlFile;
    u->CurrentVersion = "2.1.1.151";
    u->Now = [this] { return now; };
    u->OnUpdateCheckReport = [this](bool available) { run.reported = true, run.available = available; };
    u->OnUpdateCheckFailure = [this](const std::string& reason, int code) { run.failed = true, run.reason = reason, run.code = code; };
    return u;
  }
  // Runs one check to its end, draining the dispatcher as the main thread would.
  void Check(TNetUpdater& u, bool forced) {
    run = {};
    u.CheckForUpdate(forced);
    for (auto until = std::chrono::steady_clock::now() + 10s; u.Running() && std::chrono::steady_clock::now() < until;)
      dispatcher.WaitAndDrain(20ms);
    ASSERT_FALSE(u.Running());
  }
  // A check counts as recorded once the last-check value exists in the store.
  bool Recorded() { return store.ValueExists("Software\\Qor\\Vidoria\\NetUpdate", "NetUpdate_LastCheck"); }

  test::TempDir dir;
  TMainThreadDispatcher dispatcher;
  TKeyValueStore store;
  TTestCertificate certificate;
  TLocalServer server{&certificate};  // https
  TLocalServer plain;                 // http, which the check must never reach
  TRun run;
  TNetUpdater::Clock::time_point now = TNetUpdater::Clock::now();
};

TEST_F(NetUpdaterTest, OnlyValidAnswersAreRecorded) {
  // Leading blank lines, spaces and text after the version are tolerated; the first version line
  // is the one that counts.
  server.Answers["/newer"] = TLocalServer::Reply(200, "OK", "\r\n  2.1.2.10\t2026/11/02 10:00:00\r\nolder lines\r\n");
  server.Answers["/same"] = TLocalServer::Reply(200, "OK", "2.1.1.151\n");
  server.Answers["/hex"] = TLocalServer::Reply(200, "OK", "0201040A=anything\n");
  server.Answers["/empty"] = TLocalServer::Reply(200, "OK", "");
  server.Answers["/portal"] = TLocalServer::Reply(200, "OK", "<!DOCTYPE html>\n<html><body>Log in to the hotel Wi-Fi</body></html>\n");
  // A redirect that stays on https is followed to /newer.
  server.Answers["/moved"] = TLocalServer::Reply(302, "Found", "", "Location: /newer\r\n");
  // The 200000-byte body exceeds the limit named in the expected failure text.
  server.Answers["/big"] = TLocalServer::Reply(200, "OK", "9.9.9.9\n" + std::string(200000, 'x'));
  struct Case {
    const char* path;
    bool reported, available;
    int failureCode;  // -1: no failure
    const char* reason;
  } cases[] = {
      {"newer", true, true, -1, ""},
      {"same", true, false, -1, ""},
      {"hex", true, false, -1, ""},  // 2.1.1.10 is older than 2.1.1.151
      {"moved", true, true, -1, ""},
      {"empty", false, false, 100, "Tx error: Irrelevant update data"},
      {"portal", false, false, 100, "Tx error: Irrelevant update data"},
      {"missing", false, false, 404, "Not Found"},
      {"big", false, false, 0, "the answer is larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Deleting the key first lets each non-forced check go out and makes Recorded reflect only
    // this case.
    store.DeleteKey("Software\\Qor\\Vidoria\\NetUpdate");
    auto u = MakeUpdater(c.path);
    Check(*u, false);
    EXPECT_EQ(run.reported, c.reported);
    EXPECT_EQ(run.available, c.available);
    EXPECT_EQ(run.failed, c.failureCode >= 0);
    if (c.failureCode >= 0) {
      EXPECT_EQ(run.code, c.failureCode);
      EXPECT_EQ(run.reason, c.reason);
    }
    EXPECT_EQ(Recorded(), c.reported);
    if (c.reported) {
      // The version stored with a recorded check is the program's own, not the one offered.
      EXPECT_EQ(store.ReadString("Software\\Qor\\Vidoria\\NetUpdate", "NetUpdate_LastVersion"), "2.1.1.151");
      if (std::string(c.path) == "hex") {
        // The hex form 0201040A is read as a packed version, giving 2.1.1.10.
        EXPECT_EQ(u->LatestVersion(), "2.1.1.10");
      }
    }
  }
  // The request is HTTP/1.0 and carries no cookie.
  for (const std::string& r : server.Requests()) {
    EXPECT_NE(r.find(" HTTP/1.0\r\n"), std::string::npos) << r;
    EXPECT_EQ(r.find("Cookie"), std::string::npos) << r;
  }
}

TEST_F(NetUpdaterTest, ThrottleFollowsDaysAndVersion) {
  server.Answers["/u"] = TLocalServer::Reply(200, "OK", "2.1.1.151\n");
  auto u = MakeUpdater("u");
  // Checks go out at most every five days unless the version changed or the check is forced.
  u->DaysBetweenCheck = 5;
  Check(*u, false);
  ASSERT_TRUE(run.reported);
  const size_t asked = server.Requests().size();

  now += std::chrono::hours(24 * 4);  // four days later, same version: no request
  Check(*u, false);
  EXPECT_FALSE(run.reported);
  EXPECT_EQ(server.Requests().size(), asked);

  u->CurrentVersion = "2.1.1.152";  // the program changed: a request
  Check(*u, false);
  EXPECT_TRUE(run.reported);
  EXPECT_EQ(server.Requests().size(), asked + 1);

  now += std::chrono::hours(24 * 2);  // two days after that check: none, unless forced
  Check(*u, false);
  EXPECT_FALSE(run.reported);
  Check(*u, true);
  EXPECT_TRUE(run.reported);

  // A failure records nothing: the next automatic check goes out.
  server.Answers["/u"] = TLocalServer::Reply(200, "OK", "<html>");
  now += std::chrono::hours(24 * 6);
  Check(*u, false);
  EXPECT_TRUE(run.failed);
  Check(*u, false);
  EXPECT_TRUE(run.failed);
  // Four requests since asked: the version change, the forced check and both failing checks; the
  // check two days on sent none.
  EXPECT_EQ(server.Requests().size(), asked + 4);

  // The user said no: nothing goes out.
  u->OnUpdateCheckRequest = [] { return false; };
  // Even a forced check asks first, and a refusal sends nothing and reports nothing.
  Check(*u, true);
  EXPECT_FALSE(run.reported || run.failed);
  EXPECT_EQ(server.Requests().size(), asked + 4);
}

TEST_F(NetUpdaterTest, ClosingDuringAHangReturnsAtOnce) {
  auto u = MakeUpdater("hang");
  // Forced, so the throttle cannot hold it back.
  u->CheckForUpdate(true);
  // Waits until the server has the request, so the updater is inside the transfer when it is
  // destroyed.
  for (auto until = std::chrono::steady_clock::now() + 5s; server.Requests().empty() && std::chrono::steady_clock::now() < until;)
    dispatcher.WaitAndDrain(10ms);
  ASSERT_EQ(server.Requests().size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  // Destroying the updater must stop its thread without waiting for the stalled transfer.
  u.reset();
  // The transfer's own time-out is 30 s; closing must not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  dispatcher.Drain();  // closures posted by the stopped thread do nothing
  EXPECT_FALSE(run.reported || run.failed);
  // A check stopped part way reports nothing and records nothing.
  EXPECT_FALSE(Recorded());
}

TEST_F(NetUpdaterTest, UnreachableServerIsAFailureWithCodeZero) {
  auto u = MakeUpdater("x");
  // Nothing listens on port 1 of the loopback address, so the connection fails before any answer,
  // which gives code 0.
  u->WebBaseForUpdateFiles = "https://127.0.0.1:1/";
  Check(*u, true);
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.code, 0);
  EXPECT_FALSE(run.reason.empty());
  EXPECT_FALSE(Recorded());
}

TEST(UpdateVersion, ComparesNumbersFromTheLeft) {
  EXPECT_LT(CompareVersions("2.1.1.151", "2.1.2"), 0);
  // Missing parts count as 0.
  EXPECT_EQ(CompareVersions("2.1", "2.1.0.0"), 0);
  EXPECT_GT(CompareVersions("2.1.2.10", "2.1.1.151"), 0);
  EXPECT_EQ(CompareVersions("2 1.5", "21.5"), 0);  // spaces inside a number are ignored
  // Huge numbers saturate instead of wrapping into small ones.
  EXPECT_GT(CompareVersions("99999999999999999999999", "4294967297"), 0);
  // Both huge numbers reach the same ceiling, so they compare equal.
  EXPECT_EQ(CompareVersions("99999999999999999999999", "99999999999999999999998"), 0);
}

TEST(UpdateVersion, ReadsTheControlFileForms) {
  EXPECT_EQ(LatestVersionOf("\n\n 2.1.2.10\t2026/11/02 10:00:00\n2.1.1.0\n"), "2.1.2.10");
  EXPECT_EQ(LatestVersionOf("2.1.1.151"), "2.1.1.151");
  EXPECT_EQ(LatestVersionOf("0201040A=whatever"), "2.1.1.10");
  // Each is refused: no lines, HTML, plain text, five parts, non-hex digits, nine digits before
  // "=" where the hex form has eight, or an empty part.
  for (const char* bad : {"", "\n\n", "<html><head>", "Please log in", "1.2.3.4.5", "GGGG=x", "123456789=x", "1..2"})
    EXPECT_FALSE(LatestVersionOf(bad)) << bad;
}

// Only https reaches the network: a plain address is refused before the user is asked,
// a redirection to http is not followed, and a certificate nobody vouches for fails.
TEST_F(NetUpdaterTest, OnlyHttpsWithAValidCertificateIsUsed) {
  plain.Answers["/newer"] = TLocalServer::Reply(200, "OK", "9.0.0.0\n");
  server.Answers["/to-http"] = TLocalServer::Reply(302, "Found", "", "Location: " + plain.Base() + "newer\r\n");
  server.Answers["/newer"] = TLocalServer::Reply(200, "OK", "9.0.0.0\n");
  bool asked = false;

  auto u = MakeUpdater("newer");
  u->OnUpdateCheckRequest = [&] { return asked = true; };
  // The plain base is refused when the address is built, before OnUpdateCheckRequest would be
  // called.
  u->WebBaseForUpdateFiles = plain.Base();
  Check(*u, true);
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.reason, "The update address \"" + plain.Base() + "newer\" is refused: only https:// addresses are used");
  EXPECT_FALSE(asked) << "nobody is asked about a connection that will not be made";

  u = MakeUpdater("to-http");
  Check(*u, true);
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.reason, "refused: the server redirected to an address that is not https");
  // Only the redirecting request reached the https server: the refused plain check sent nothing,
  // and the redirect to http was not followed.
  EXPECT_EQ(server.Requests().size(), 1u);

  u = MakeUpdater("newer");
  u->RequestTemplate.CaFile.clear();  // the system's authorities know nothing of this server
  Check(*u, true);
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.code, 0);
  // The reason must name the certificate problem.
  EXPECT_NE(run.reason.find("certificate"), std::string::npos) << run.reason;
  EXPECT_TRUE(plain.Requests().empty()) << "no plain http request ever went out";
  EXPECT_FALSE(Recorded());

  u = MakeUpdater("newer");  // the same server, its authority trusted
  Check(*u, true);
  EXPECT_TRUE(run.reported && run.available);
}

TEST(UpdateVersion, AddressKeepsItsScheme) {
  EXPECT_EQ(UpdateAddress("www.example.org/soft", "update/vidoria.htm"), "https://www.example.org/soft/update/vidoria.htm");
  EXPECT_EQ(UpdateAddress("https://example.org/", "u.htm"), "https://example.org/u.htm");
  // An http scheme is kept here; the check itself refuses it, as the https-only test shows.
  EXPECT_EQ(UpdateAddress("http://example.org", "u.htm"), "http://example.org/u.htm");
}

TEST(UpdateVersion, PromptAnswers) {
  // want lists Allowed, CheckForUpdate and BypassPrompt in that order.
  struct Case { bool yes, dontAsk, bypassBefore; TUpdatePromptOutcome want; } cases[] = {
      {true, false, false, {true, true, false}},
      {false, false, false, {false, true, false}},
      {true, true, false, {true, true, true}},
      {false, true, false, {false, false, false}},  // No + "Do not ask again": the check is off
  };
  // Yes allows this check, and "Do not ask again" together with Yes turns the bypass on; No alone
  // allows nothing now but keeps later checks on.
  for (const Case& c : cases) {
    const auto got = UpdatePromptOutcome(c.yes, c.dontAsk, c.bypassBefore);
    EXPECT_EQ(got.Allowed, c.want.Allowed);
    EXPECT_EQ(got.CheckForUpdate, c.want.CheckForUpdate);
    EXPECT_EQ(got.BypassPrompt, c.want.BypassPrompt);
  }
}

}  // namespace
}  // namespace vidoria
