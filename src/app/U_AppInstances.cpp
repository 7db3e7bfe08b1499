/*
 * Lets up to kMaxInstances copies of the program claim numbered slots in a private per-user folder
 * and talk with other processes over Unix datagram sockets. Acquire checks the folder, takes the
 * lowest slot whose lock file it can flock without waiting, then binds that slot's socket. Receive
 * drains and decodes every waiting datagram, and Notify sends to each socket found in the
 * listeners subfolder. A further instance calls ForwardCommandLine, which tries SendDatagram on
 * slots from 0 upward until one accepts. EncodeMessage and EncodeCommandLine build the two wire
 * formats, and DecodeDatagram reads them back.
 */
#include "app/U_AppInstances.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vidoria {
namespace fs = std::filesystem;
namespace {

// Prefix of a forwarded command line. The explicit length keeps its embedded NUL bytes, so its
// size is 13, and an 8-byte two-integer message can never match it.
constexpr std::string_view kArgsMagic{"VIDORIA\0ARGS\0", 13};
// Upper bound on one datagram: the receive buffer has this size, and both socket buffers are asked
// to hold it so that a long command line fits in a single send.
constexpr size_t kLargestDatagram = 256 * 1024;

std::string ErrnoText(const std::string& what, const fs::path& p, int err) {
  return what + " \"" + p.string() + "\": " + std::strerror(err);
}

// Stores the reason only when the caller gave somewhere to put it, and always returns false so
// that a check can end with return Fail(...).
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Builds a filesystem Unix address. A path whose bytes plus the terminating NUL do not fit
// sun_path is refused rather than cut. Example: a 20-character path gives len = offsetof(sun_path)
// + 21.
bool Address(const fs::path& path, sockaddr_un& addr, socklen_t& len) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + s.size() + 1);
  return true;
}

}  // namespace

bool PrivateFolder(const fs::path& folder, std::string* error) {
  // EEXIST is accepted so that an existing folder goes through the same ownership and mode checks
  // as a new one. The 0700 passed to mkdir can only be narrowed further by the umask.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, ErrnoText("cannot create", folder, errno));
  // lstat: a symbolic link planted by someone else is refused, not followed.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return Fail(error, ErrnoText("cannot inspect", folder, errno));
  if (!S_ISDIR(st.st_mode)) return Fail(error, "\"" + folder.string() + "\" is not a folder");
  if (st.st_uid != ::geteuid()) return Fail(error, "\"" + folder.string() + "\" belongs to another user");
  // Any group or other permission bit refuses the folder; for example, mode 0750 fails here.
  if ((st.st_mode & 077) != 0) return Fail(error, "\"" + folder.string() + "\" is open to other users");
  return true;
}

bool InstanceFolder(fs::path& folder, std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used. An unset, empty or relative value falls back to a
  // /tmp folder named by the effective uid, and PrivateFolder then refuses it if another user owns
  // it.
  if (runtime && *runtime == '/') folder = fs::path(runtime) / "Vidoria";
  else folder = "/tmp/Vidoria-" + std::to_string(::geteuid());
  return PrivateFolder(folder, error);
}

// The integers are copied in native byte order, so sender and receiver must share the machine's
// layout. wParam fills bytes 0..3 and lParam fills bytes 4..7.
std::string EncodeMessage(int32_t wParam, int32_t lParam) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &wParam, 4);
  std::memcpy(out.data() + 4, &lParam, 4);
  return out;
}

// Layout: the magic prefix, then the working folder, then each argument, every one ended by a NUL.
// An argument that itself contains a NUL splits into two parts when decoded.
std::string EncodeCommandLine(const std::vector<std::string>& args, const fs::path& workingFolder) {
  std::string out(kArgsMagic);
  out += workingFolder.string();
  out += '\0';
  for (const std::string& a : args) {
    out += a;
    out += '\0';
  }
  return out;
}

TRemoteMessage DecodeDatagram(std::string_view data, int instance) {
  TRemoteMessage m;
  if (data.size() == 8) {
    int32_t wParam = 0, lParam = 0;
    std::memcpy(&wParam, data.data(), 4);
    std::memcpy(&lParam, data.data() + 4, 4);
    // Example: instance 2 accepts only wParam 2*256+1 = 513. Any other value, including one
    // carrying a notification code, is refused, and a negative instance accepts no command at all.
    if (instance < 0 || wParam != instance * 256 + kCommandCode) {
      m.why = "a message for another instance (" + std::to_string(wParam) + ")";
    } else if (lParam < 0 || lParam > kLastCommand) {
      m.why = "an unknown command (" + std::to_string(lParam) + ")";
    } else {
      m.kind = TRemoteMessage::Command;
      m.command = lParam;
    }
    return m;
  }
  // A command line needs at least one byte after the prefix and a final NUL. This guarantees that
  // every part the loop below finds is NUL-terminated, so find never returns npos.
  if (data.size() > kArgsMagic.size() && data.substr(0, kArgsMagic.size()) == kArgsMagic && data.back() == '\0') {
    std::vector<std::string> parts;
    for (std::string_view rest = data.substr(kArgsMagic.size()); !rest.empty();) {
      const size_t end = rest.find('\0');
      parts.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    // The first part must be an absolute working folder; otherwise the datagram falls through to
    // the ignored case.
    if (!parts.empty() && fs::path(parts.front()).is_absolute()) {
      m.kind = TRemoteMessage::CommandLine;
      m.folder = parts.front();
      m.args.assign(parts.begin() + 1, parts.end());
      return m;
    }
  }
  m.why = "a message of " + std::to_string(data.size()) + " bytes that means nothing";
  return m;
}

fs::path TAppInstance::SocketPath(const fs::path& folder, int slot) {
  return folder / ("slot-" + std::to_string(slot) + ".sock");
}

fs::path TAppInstance::ListenerFolder(const fs::path& folder) { return folder / "listeners"; }

TAppInstance::TAppInstance(fs::path folder) : folder_(std::move(folder)) {}

TAppInstance::~TAppInstance() { Release(); }

// The socket file is unlinked only when this object had bound it. Resetting all three fields to -1
// lets Acquire run again and makes a second Release harmless.
void TAppInstance::Release() {
  if (socket_ >= 0) {
    ::close(socket_);
    ::unlink(SocketPath(folder_, number_).c_str());
  }
  if (lock_ >= 0) ::close(lock_);  // closing the last descriptor drops the flock
  socket_ = lock_ = number_ = -1;
}

bool TAppInstance::Acquire() {
  if (number_ >= 0) return true;
  full_ = false;
  // When the object was built with an empty folder, folder_ is filled from InstanceFolder; a
  // folder that was given is only checked.
  if (folder_.empty() ? !InstanceFolder(folder_, &error_) : !PrivateFolder(folder_, &error_)) return false;
  std::string listenerError;
  // A problem with the listener folder is recorded in error_ but does not stop Acquire, because
  // only Notify uses that folder.
  if (!PrivateFolder(ListenerFolder(folder_), &listenerError)) error_ = listenerError;  // commands work all the same
  for (int slot = 0; slot < kMaxInstances; ++slot) {
    const fs::path lockFile = folder_ / ("slot-" + std::to_string(slot) + ".lock");
    // O_NOFOLLOW refuses a lock file that was replaced by a symbolic link. A failure to open ends
    // the whole search, since every slot lives in the same folder.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error_ = ErrnoText("cannot open", lockFile, errno);
      return false;
    }
    // With LOCK_NB, a slot held by a running instance is skipped at once instead of being waited
    // for.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    lock_ = fd;
    number_ = slot;
    break;
  }
  if (number_ < 0) {
    full_ = true;
    error_ = "four instances are running";
    return false;
  }
  // The slot is ours: a socket file left there belongs to a holder that has gone.
  const fs::path path = SocketPath(folder_, number_);
  ::unlink(path.c_str());
  sockaddr_un addr;
  socklen_t len = 0;
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Release closes the socket and the lock file, so a failed start leaves the slot free for
  // another process.
  if (socket_ < 0 || !Address(path, addr, len) || ::bind(socket_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    error_ = ErrnoText("cannot open the command socket", path, errno);
    Release();
    return false;
  }
  const int size = static_cast<int>(kLargestDatagram);
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return true;
}

// Reads until the non-blocking socket has nothing left, so one call empties the queue. The results
// keep arrival order.
std::vector<TRemoteMessage> TAppInstance::Receive() {
  std::vector<TRemoteMessage> out;
  if (socket_ < 0) return out;
  std::string buffer(kLargestDatagram, '\0');
  for (;;) {
    // With MSG_TRUNC, recv returns a datagram's full length even when that is longer than the
    // buffer. The next check uses this to report an oversized message instead of decoding a
    // truncated one.
    const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: nothing more waiting
    }
    if (static_cast<size_t>(n) > buffer.size()) {
      TRemoteMessage m;
      m.why = "a message too long to read (" + std::to_string(n) + " bytes)";
      out.push_back(std::move(m));
      continue;
    }
    out.push_back(DecodeDatagram(std::string_view(buffer.data(), static_cast<size_t>(n)), number_));
  }
  return out;
}

void TAppInstance::Notify(int32_t code, int32_t value) const {
  if (number_ < 0) return;
  // Example: instance 1 sending ntCopyProgress (6) puts wParam 262 and the value in lParam.
  const std::string message = EncodeMessage(number_ * 256 + code, value);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  std::error_code ec;
  // An error while opening or advancing the listener folder ends the loop quietly. Entries that
  // are not sockets are skipped.
  for (fs::directory_iterator it(ListenerFolder(folder_), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_socket(typeError)) continue;
    sockaddr_un addr;
    socklen_t len = 0;
    // Nobody is waited for: a listener that is gone or full misses this one.
    if (Address(it->path(), addr, len))
      (void)::sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
  }
  ::close(fd);
}

// Each send uses a fresh, unbound socket. A slot with no bound socket makes sendto fail, which is
// how ForwardCommandLine tells a free slot from a running instance.
bool SendDatagram(const fs::path& folder, int slot, std::string_view data, std::string* error) {
  const fs::path path = TAppInstance::SocketPath(folder, slot);
  sockaddr_un addr;
  socklen_t len = 0;
  if (!Address(path, addr, len)) return Fail(error, "socket path too long: " + path.string());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(error, ErrnoText("cannot open a socket for", path, errno));
  const int size = static_cast<int>(kLargestDatagram);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  // A busy instance is given a moment to take the message, but no more.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  ssize_t n;
  // Only EINTR is retried. errno is saved before close so that the reported reason is the one from
  // sendto.
  do n = ::sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
  while (n < 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  if (n < 0) return Fail(error, ErrnoText("cannot send to", path, err));
  return true;
}

int ForwardCommandLine(const fs::path& folder, const std::vector<std::string>& args, const fs::path& workingFolder,
                       std::string* error) {
  const std::string message = EncodeCommandLine(args, workingFolder);
  std::string last = "no instance is running";
  // Each failed slot overwrites last, so a failure reports the reason from the highest slot tried.
  for (int slot = 0; slot < kMaxInstances; ++slot)
    if (SendDatagram(folder, slot, message, &last)) return slot;
  if (error) *error = last;
  return -1;
}

}  // namespace vidoria
