// The real program, several times over: at most four instances, a fifth hands its command
// line over and ends; other programs steer an instance and hear how it goes through
// socat, as a script would.
#include "DesktopTest.h"

#include "app/U_AppInstances.h"
#include "platform/KeyValueStore.h"

#include <QProcess>

#include <cstring>
#include <fstream>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<QProcess> StartProgram(const fs::path& folder, const QStringList& args = {}) {
  auto p = std::make_unique<QProcess>();
  p->setProgram(VIDORIA_DESKTOP_BINARY);
  p->setArguments(args);
  p->setWorkingDirectory(QString::fromStdString(folder.string()));
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p->start();
  return p;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    QTest::qWait(50);
  }
  return done();
}

// "printf" with octal escapes writes the eight bytes of {wParam, lParam} (little endian).
std::string Octal(const std::string& bytes) {
  std::string out;
  char buf[8];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    out += buf;
  }
  return out;
}

int SocatSend(const fs::path& socket, const std::string& bytes) {
  return RunCommand("printf '" + Octal(bytes) + "' | socat -u - UNIX-SENDTO:'" + socket.string() + "' 2>&1");
}

std::vector<std::pair<int32_t, int32_t>> Notifications(const fs::path& file) {
  std::vector<std::pair<int32_t, int32_t>> out;
  std::ifstream in(file, std::ios::binary);
  int32_t m[2];
  while (in.read(reinterpret_cast<char*>(m), sizeof m)) out.emplace_back(m[0], m[1]);
  return out;
}

std::string LogText(const fs::path& stateHome) {
  std::string all;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(stateHome, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) all += ReadFile(it->path());
  return all;
}

std::string CompletionStatus() {
  TKeyValueStore store;
  store.Load();
  return store.ReadString(TAuteurSettings::kRootKey, "Completion_Status").value_or("");
}

}  // namespace

class InstancesTest : public QObject {
  Q_OBJECT
 private slots:
  // Four run; the fifth forwards "-file=clip.mkv -auto=true -close", given in its own
  // folder, to the first, which builds the clip and closes.
  void fifthStartForwardsItsCommandLine() {
    TDesktopEnv env;
    QVERIFY(MakeClip(env.dir / "clip.mkv", 1));
    const fs::path rt = env.dir / "runtime" / "Vidoria";
    const fs::path elsewhere = env.dir / "elsewhere";
    fs::create_directory(elsewhere);
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < kMaxInstances; ++i) {
      running.push_back(StartProgram(elsewhere));
      QVERIFY2(WaitFor([&] { return fs::is_socket(TAppInstance::SocketPath(rt, i)); }, 30000), "the instance never took its slot");
    }
    QTest::qWait(500);  // the first has activated its window and published "idle"

    auto fifth = StartProgram(env.dir.path(), {"-file=clip.mkv", "-auto=true", "-close"});
    QVERIFY(fifth->waitForFinished(20000));
    QCOMPARE(fifth->exitStatus(), QProcess::NormalExit);
    QCOMPARE(fifth->exitCode(), 0);

    QVERIFY2(running[0]->waitForFinished(180000), "the first instance did not build and close");
    QCOMPARE(running[0]->exitCode(), 0);
    QVERIFY(fs::exists(env.work / "clip" / "VIDEO_TS" / "VIDEO_TS.IFO"));
    QCOMPARE(CompletionStatus(), std::string("ok"));

    // The others have their folder untouched; command 9 ends each with exit code 0.
    for (int i = 1; i < kMaxInstances; ++i) {
      QCOMPARE(running[static_cast<size_t>(i)]->state(), QProcess::Running);
      QCOMPARE(SocatSend(TAppInstance::SocketPath(rt, i), EncodeMessage(i * 256 + 1, 9)), 0);
      QVERIFY(running[static_cast<size_t>(i)]->waitForFinished(20000));
      QCOMPARE(running[static_cast<size_t>(i)]->exitCode(), 0);
    }
  }

  // socat listens for the notifications of a build, a command line forwarded during it is
  // built after it, messages that are not for this instance or mean nothing are passed
  // over, and command 9 ends the program.
  void socatSteersAndListens() {
    TDesktopEnv env;
    QVERIFY(MakeClip(env.dir / "clip.mkv", 1));
    QVERIFY(MakeClip(env.dir / "second.mkv", 1));
    const fs::path rt = env.dir / "runtime" / "Vidoria";
    QVERIFY(PrivateFolder(rt, nullptr));
    QVERIFY(PrivateFolder(TAppInstance::ListenerFolder(rt), nullptr));
    const fs::path heard = env.dir / "heard.bin";
    QProcess listener;
    listener.start("socat", {"-u", QString::fromStdString("UNIX-RECV:" + (TAppInstance::ListenerFolder(rt) / "socat.sock").string()),
                             QString::fromStdString("CREATE:" + heard.string())});
    QVERIFY(WaitFor([&] { return fs::is_socket(TAppInstance::ListenerFolder(rt) / "socat.sock"); }, 10000));

    auto program = StartProgram(env.dir.path(), {"-file=clip.mkv", "-auto=true"});
    auto has = [&](std::pair<int32_t, int32_t> m) {
      const auto n = Notifications(heard);
      return std::count(n.begin(), n.end(), m);
    };
    QVERIFY2(WaitFor([&] { return has({2, 0}) > 0; }, 60000), "no conversion started");
    // Forwarded while converting: it waits, and is built once the first build has ended.
    QVERIFY(ForwardCommandLine(rt, {"-file=second.mkv", "-auto=true"}, env.dir.path(), nullptr) == 0);
    QVERIFY2(WaitFor([&] { return has({4, 1}) >= 2; }, 180000), "the two builds did not both end well");
    // The forwarded file joined the project: the folder, named after the first file, has two titles.
    std::string titles;
    RunCommand("lsdvd '" + (env.work / "clip").string() + "' 2>&1", &titles);
    QVERIFY2(titles.find("Title: 02") != std::string::npos, titles.c_str());

    const fs::path slot = TAppInstance::SocketPath(rt, 0);
    for (const std::string& junk : {EncodeMessage(257, 9), EncodeMessage(1, 17), EncodeMessage(1, 0x109),
                                    EncodeMessage(1, -1), std::string("garbage"), std::string("garbage!!")})
      QCOMPARE(SocatSend(slot, junk), 0);
    QCOMPARE(SocatSend(slot, EncodeMessage(1, 15)), 0);  // no system tray offscreen: refused
    QTest::qWait(1000);
    QCOMPARE(program->state(), QProcess::Running);
    QCOMPARE(SocatSend(slot, EncodeMessage(1, 9)), 0);
    QVERIFY(program->waitForFinished(20000));
    QCOMPARE(program->exitCode(), 0);
    listener.kill();
    listener.waitForFinished();

    const auto n = Notifications(heard);
    QVERIFY(!n.empty());
    QCOMPARE(n.front(), std::make_pair(2, 0));
    int last = -1;
    for (const auto& [w, value] : n) {
      QVERIFY2(w >= 2 && w <= 4, "instance 0's conversion codes only");
      if (w == 2) last = -1;
      if (w == 3) {
        QVERIFY(value >= last && value <= 65536);
        last = value;
      }
    }
    const std::string log = LogText(env.dir / "state");
    QCOMPARE(static_cast<int>(std::count(n.begin(), n.end(), std::make_pair(2, 0))), 2);
    QVERIFY(log.find("waits until the current work has ended") != std::string::npos);
    size_t ignored = 0;
    for (size_t at = log.find("Remote message ignored"); at != std::string::npos; at = log.find("Remote message ignored", at + 1))
      ++ignored;
    QCOMPARE(ignored, size_t{6});
    QVERIFY(log.find("There is no system tray") != std::string::npos);
  }
};

QTEST_MAIN(InstancesTest)
#include "Instances_test.moc"
