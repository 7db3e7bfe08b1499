#include "verify/U_Isolated.h"

#include "platform/MessageFormat.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace vidoria {

namespace {

using TClock = std::chrono::steady_clock;
// A library can say something about every cell of a damaged table: beyond this many
// lines a step's words are only counted, and a line longer than this is dropped.
constexpr size_t kMaxLines = 1000, kMaxLineBytes = 64 * 1024;

// The child's lines: "S i" a step begins, "L text" it said something, "D 0|1" it
// returned (with its result).
void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(3);  // the caller is gone; nobody is listening
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void Send(int fd, char tag, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 3);
  line += tag;
  line += ' ';
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  WriteAll(fd, line);
}

[[noreturn]] void RunChild(int fd, size_t first, size_t count, const std::function<bool(size_t, const TSay&)>& step) {
  // A crash here is expected and reported by the caller; a core file of it is not wanted.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // Nor is the library's dying message ("double free or corruption") on the user's
  // terminal: the finding says what happened.
  if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) ::dup2(null, STDERR_FILENO);
  try {
    const TSay say = [fd](std::string_view line) { Send(fd, 'L', line); };
    for (size_t i = first; i < count; ++i) {
      Send(fd, 'S', std::to_string(i));
      const bool result = step(i, say);
      Send(fd, 'D', result ? "1" : "0");
    }
  } catch (...) {
    // An exception must not unwind into the caller's frames, which this process also has.
    ::_exit(2);
  }
  ::_exit(0);
}

struct TChildEnd {
  bool timedOut = false;
  int status = 0;
};

// Reads the child's lines into `steps` until it ends or its current step overruns.
TChildEnd Follow(pid_t pid, int fd, std::vector<TIsolatedStep>& steps, long& current, size_t& next,
                 std::chrono::milliseconds limit, TClock::time_point until) {
  TChildEnd end;
  std::string pending;
  auto deadline = std::min(until, TClock::now() + limit);
  auto take = [&](const std::string& line) {
    if (line.size() < 2) return;
    const std::string text = line.substr(2);
    if (line[0] == 'S') {
      // The child's memory may be what the library damaged: nothing it sends is trusted.
      size_t i = 0;
      const bool number = std::from_chars(text.data(), text.data() + text.size(), i).ec == std::errc{};
      current = number && i < steps.size() ? static_cast<long>(i) : -1;
      deadline = std::min(until, TClock::now() + limit);
    } else if (line[0] == 'L' && current >= 0) {
      TIsolatedStep& s = steps[static_cast<size_t>(current)];
      if (s.Said.size() < kMaxLines) s.Said.push_back(text);
      else ++s.Unsaid;
    } else if (line[0] == 'D' && current >= 0) {
      steps[static_cast<size_t>(current)].End = TIsolatedEnd::Done;
      steps[static_cast<size_t>(current)].Result = text == "1";
      next = static_cast<size_t>(current) + 1;
      current = -1;
    }
  };
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int ready = left <= 0 ? 0 : ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (TClock::now() < deadline) continue;
      ::kill(pid, SIGKILL);
      end.timedOut = true;
      break;
    }
    if (ready < 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    if (pending.size() > kMaxLineBytes && pending.find('\n') == std::string::npos) pending.clear();
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      take(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
  }
  while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
  }
  return end;
}

}  // namespace

std::vector<TIsolatedStep> RunIsolated(size_t count, const std::function<bool(size_t, const TSay&)>& step,
                                       std::chrono::milliseconds limit, std::chrono::milliseconds total) {
  std::vector<TIsolatedStep> steps(count);
  const auto until = TClock::now() + total;
  size_t next = 0;
  while (next < count && TClock::now() < until) {
    int fds[2];
    // Close-on-exec: a program another thread starts meanwhile must not hold the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) break;
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      break;
    }
    if (pid == 0) {
      ::close(fds[0]);
      RunChild(fds[1], next, count, step);
    }
    ::close(fds[1]);
    long current = -1;
    const TChildEnd end = Follow(pid, fds[0], steps, current, next, limit, until);
    ::close(fds[0]);
    // The child died in a step (or between two, which is blamed on the next one): that
    // step has its verdict and the rest go on in a fresh child.
    const size_t failed = current >= 0 ? static_cast<size_t>(current) : next;
    if (failed >= count) break;
    TIsolatedStep& s = steps[failed];
    s.End = end.timedOut ? TIsolatedEnd::TimedOut : TIsolatedEnd::Crashed;
    if (WIFSIGNALED(end.status)) s.Signal = WTERMSIG(end.status);
    else if (WIFEXITED(end.status)) s.ExitCode = WEXITSTATUS(end.status);
    next = failed + 1;
  }
  return steps;
}

std::string DescribeEnd(const TIsolatedStep& s) {
  if (s.Signal) {
    const char* name = ::sigdescr_np(s.Signal);
    return SafeFormat("signal %d, %s", s.Signal, name ? name : "unknown");
  }
  return SafeFormat("exit status %d", s.ExitCode);
}

}  // namespace vidoria
