// Instance slots, remote commands and notifications over Unix datagram sockets.
#include "app/U_AppInstances.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

// Makes dir/rt with PrivateFolder, which the last test shows gives a folder open to its owner
// only, and returns the path even when that failed so the test goes on and reports the failure as
// it meets it.
fs::path PrivateDir(const test::TempDir& dir) {
  const fs::path p = dir / "rt";
  EXPECT_TRUE(PrivateFolder(p, nullptr));
  return p;
}

// A datagram socket bound at `path`, as a controller listening for notifications.
struct TListener {
  int fd = -1;
  // The socket is non-blocking so that Messages() can read until the queue is empty and then stop;
  // the address is zeroed first, so copying at most sizeof sun_path - 1 bytes always leaves a
  // terminating NUL.
  explicit TListener(const fs::path& path) {
    fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  }
  ~TListener() { ::close(fd); }
  // Each notification is read as two int32 values; the loop stops at the first recv that does not
  // return exactly those 8 bytes, and that includes the -1 returned when the queue is empty.
  std::vector<std::pair<int32_t, int32_t>> Messages() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    int32_t m[2];
    while (::recv(fd, m, sizeof m, 0) == static_cast<ssize_t>(sizeof m)) out.emplace_back(m[0], m[1]);
    return out;
  }
};

// Decoded as received by instance 2. For a command to be obeyed, its first value must match the
// receiver: 513 passes here, while 1, 257 and 514 do not. Its second value must be 0..16: -1, 17
// and 0x106 fail. Framed command lines must be complete and carry an absolute folder.
TEST(AppInstances, DatagramsAreCheckedBeforeTheyAreObeyed) {
  const struct {
    std::string data;
    int command;  // -1: ignored
  } cases[] = {
      {EncodeMessage(513, 6), 6},         // instance 2, command 6
      {EncodeMessage(513, 0), 0},
      {EncodeMessage(513, 16), 16},
      {EncodeMessage(1, 6), -1},          // instance 0's
      {EncodeMessage(257, 6), -1},        // instance 1's
      {EncodeMessage(514, 6), -1},        // a notification code, not a command
      {EncodeMessage(513, 17), -1},       // beyond the last command
      {EncodeMessage(513, -1), -1},
      {EncodeMessage(513, 0x106), -1},    // only the low byte would be a command
      {std::string("garbage"), -1},
      {std::string("garbage!!"), -1},
      {std::string(), -1},
      {std::string("VIDORIA\0ARGS\0relative\0a\0", 24), -1},  // the sender's folder must be absolute
      {std::string("VIDORIA\0ARGS\0/tmp\0a", 19), -1},         // cut off
  };
  for (const auto& c : cases) {
    const TRemoteMessage m = DecodeDatagram(c.data, 2);
    if (c.command < 0) {
      // Every rejected datagram must carry a reason; the size is printed because the data can hold
      // NUL bytes and would not print usefully.
      EXPECT_EQ(m.kind, TRemoteMessage::Ignored) << c.data.size();
      EXPECT_FALSE(m.why.empty());
    } else {
      EXPECT_EQ(m.kind, TRemoteMessage::Command);
      EXPECT_EQ(m.command, c.command);
    }
  }
  // An argument with a space, an empty argument and one of 300 characters must all come back
  // unchanged and in order, so the encoding keeps empty entries and long ones.
  const std::vector<std::string> args{"-file=two words.avi", "", "-auto=true", std::string(300, 'x')};
  const TRemoteMessage m = DecodeDatagram(EncodeCommandLine(args, "/home/colin"), 3);
  ASSERT_EQ(m.kind, TRemoteMessage::CommandLine);
  EXPECT_EQ(m.args, args);
  EXPECT_EQ(m.folder, fs::path("/home/colin"));
}

// Each Acquire takes the lowest free number, so the kMaxInstances instances get 0, 1, 2, ... in
// turn, each with a socket at SocketPath.
TEST(AppInstances, TheLowestFreeSlotOfFour) {
  test::TempDir dir;
  const fs::path rt = PrivateDir(dir);
  std::vector<std::unique_ptr<TAppInstance>> running;
  for (int i = 0; i < kMaxInstances; ++i) {
    running.push_back(std::make_unique<TAppInstance>(rt));
    ASSERT_TRUE(running.back()->Acquire()) << running.back()->Error();
    EXPECT_EQ(running.back()->Number(), i);
    EXPECT_TRUE(fs::is_socket(TAppInstance::SocketPath(rt, i)));
  }
  TAppInstance fifth(rt);
  EXPECT_FALSE(fifth.Acquire());
  EXPECT_TRUE(fifth.Full());
  EXPECT_EQ(fifth.Number(), -1);
  // Destroying instance 1 removes its socket file. The next Acquire then gets 1, the lowest free
  // slot, not a number past the last one.
  running[1].reset();
  EXPECT_FALSE(fs::exists(TAppInstance::SocketPath(rt, 1))) << "an instance that ends takes its socket along";
  ASSERT_TRUE(fifth.Acquire());
  EXPECT_EQ(fifth.Number(), 1);
}

// A holder killed with SIGKILL cleans nothing up; its slot is free all the same.
TEST(AppInstances, ASlotIsFreeAgainAfterItsHolderWasKilled) {
  test::TempDir dir;
  const fs::path rt = PrivateDir(dir);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child takes slot 0 and reports through the pipe. The parent blocks in read until then, so
  // `meanwhile` is sure to find slot 0 taken.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TAppInstance held(rt);
    const char ok = held.Acquire() && held.Number() == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  TAppInstance meanwhile(rt);
  ASSERT_TRUE(meanwhile.Acquire());
  EXPECT_EQ(meanwhile.Number(), 1) << "slot 0 is held";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // After SIGKILL the socket file is still there, yet slot 0 is handed out again. A file alone
  // therefore does not make a slot busy.
  EXPECT_TRUE(fs::exists(TAppInstance::SocketPath(rt, 0))) << "the killed holder left its socket file";
  TAppInstance next(rt);
  ASSERT_TRUE(next.Acquire()) << next.Error();
  EXPECT_EQ(next.Number(), 0);
  // The stale socket file was replaced: commands reach the new holder.
  ASSERT_TRUE(SendDatagram(rt, 0, EncodeMessage(1, 4), nullptr));
  const auto got = next.Receive();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command, 4);
}

TEST(AppInstances, CommandsAndForwardedCommandLinesArrive) {
  test::TempDir dir;
  const fs::path rt = PrivateDir(dir);
  TAppInstance first(rt), second(rt);
  ASSERT_TRUE(first.Acquire());
  ASSERT_TRUE(second.Acquire());
  // Receive returns at once when nothing is queued.
  EXPECT_TRUE(first.Receive().empty()) << "nothing waiting: no block, no message";
  // Three datagrams go to slot 1: one addressed with 257, which matches it; one with 1, meant for
  // slot 0; and three raw bytes. Receive returns all three in the order they arrived, and the last
  // two are marked Ignored.
  ASSERT_TRUE(SendDatagram(rt, 1, EncodeMessage(257, 12), nullptr));
  ASSERT_TRUE(SendDatagram(rt, 1, EncodeMessage(1, 12), nullptr));  // instance 0's number
  ASSERT_TRUE(SendDatagram(rt, 1, "\x01\x02\x03", nullptr));
  const auto got = second.Receive();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, TRemoteMessage::Command);
  EXPECT_EQ(got[0].command, 12);
  EXPECT_EQ(got[1].kind, TRemoteMessage::Ignored);
  EXPECT_EQ(got[2].kind, TRemoteMessage::Ignored);

  const std::vector<std::string> args{"-file=clip.mkv", "-auto=true"};
  // Forwarding returns 0 here, the number of the instance that took the line; only that instance
  // receives it.
  EXPECT_EQ(ForwardCommandLine(rt, args, "/home/colin", nullptr), 0) << "the first instance takes it";
  const auto forwarded = first.Receive();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].kind, TRemoteMessage::CommandLine);
  EXPECT_EQ(forwarded[0].args, args);
  EXPECT_TRUE(second.Receive().empty());

  test::TempDir empty;
  std::string error;
  // A folder with no instance in it gives -1 and an error text.
  EXPECT_EQ(ForwardCommandLine(PrivateDir(empty), args, "/", &error), -1);
  EXPECT_FALSE(error.empty());
}

// Every listener gets every notification; one that reads nothing never holds the
// instance up, and what is no socket in the folder is passed over.
TEST(AppInstances, NotificationsGoToEveryListenerWithoutWaiting) {
  test::TempDir dir;
  const fs::path rt = PrivateDir(dir);
  TAppInstance a(rt), b(rt);
  ASSERT_TRUE(a.Acquire());
  ASSERT_TRUE(b.Acquire());
  TListener one(TAppInstance::ListenerFolder(rt) / "one.sock");
  TListener full(TAppInstance::ListenerFolder(rt) / "full.sock");
  // The folder now holds two sockets and a plain file; Notify must pass over the file.
  test::WriteFile(TAppInstance::ListenerFolder(rt) / "readme.txt", "not a socket");
  // Fill the second listener's queue to the brim.
  const int sender = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  // The listener's queue is filled with non-blocking sends until sendto fails, so any further
  // datagram to full.sock would not be accepted.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (TAppInstance::ListenerFolder(rt) / "full.sock").c_str(), sizeof addr.sun_path - 1);
  const std::string filler = EncodeMessage(0, 0);
  while (::sendto(sender, filler.data(), filler.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr) > 0) {
  }
  ::close(sender);

  // With one queue full, three Notify calls must still finish within a second: a full listener is
  // skipped rather than waited for.
  const auto start = std::chrono::steady_clock::now();
  a.Notify(ntConversionStarted, 0);
  b.Notify(ntCopyProgress, 32767);
  a.Notify(ntConversionEnded, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // `a` is instance 0 and sends codes 2 and 4 as they are. `b` is instance 1, so its code 6
  // arrives as 256 + 6. Values pass through unchanged.
  const std::vector<std::pair<int32_t, int32_t>> want{{2, 0}, {256 + 6, 32767}, {4, 1}};
  EXPECT_EQ(one.Messages(), want);
}

TEST(AppInstances, APrivateFolderOrNone) {
  test::TempDir dir;
  std::string error;
  const fs::path made = dir / "made";
  ASSERT_TRUE(PrivateFolder(made, &error)) << error;
  // A folder it creates gets owner read, write and execute and nothing else.
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);

  const fs::path open = dir / "open";
  fs::create_directory(open);
  // Giving the group read and execute is enough for the folder to be refused.
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_FALSE(PrivateFolder(open, &error));
  EXPECT_NE(error.find("open to other users"), std::string::npos);

  const fs::path link = dir / "link";
  fs::create_directory_symlink(made, link);
  EXPECT_FALSE(PrivateFolder(link, &error)) << "a symbolic link is refused even when it leads to a good folder";

  test::WriteFile(dir / "file", "x");
  EXPECT_FALSE(PrivateFolder(dir / "file", &error));

  // Only root can hand a folder to uid 12345, so this case runs only as root.
  if (::geteuid() == 0) {
    const fs::path theirs = dir / "theirs";
    ASSERT_TRUE(PrivateFolder(theirs, nullptr));
    ASSERT_EQ(::chown(theirs.c_str(), 12345, 12345), 0);
    EXPECT_FALSE(PrivateFolder(theirs, &error));
    EXPECT_NE(error.find("another user"), std::string::npos);
  }

  // Without XDG_RUNTIME_DIR the folder is /tmp/Vidoria-<uid>.
  {
    // An empty XDG_RUNTIME_DIR counts as unset: the folder falls back to one under /tmp named with
    // the effective uid.
    test::ScopedEnv none("XDG_RUNTIME_DIR", "");
    fs::path folder;
    InstanceFolder(folder, nullptr);
    EXPECT_EQ(folder, fs::path("/tmp/Vidoria-" + std::to_string(::geteuid())));
  }
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
  // The runtime folder must exist before InstanceFolder is called; the instance folder inside it
  // is expected as dir/run plus a fixed name.
  fs::create_directory(dir / "run");
  fs::path folder;
  ASSERT_TRUE(InstanceFolder(folder, &error)) << error;
  EXPECT_EQ(folder, dir / "run" / "Vidoria");
  // A TAppInstance built without a folder uses InstanceFolder, and Acquire also creates the
  // listener folder inside it.
  TAppInstance instance;
  ASSERT_TRUE(instance.Acquire()) << instance.Error();
  EXPECT_EQ(instance.Folder(), folder);
  EXPECT_TRUE(fs::is_directory(TAppInstance::ListenerFolder(folder)));
}

}  // namespace
}  // namespace vidoria
