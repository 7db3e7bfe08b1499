/*
 * Runs the command line for tests in three ways: in the test's own process through cli::Run, with
 * its output captured into out and err; in a forked copy whose file sizes are capped so that
 * writes fail as they would on a full disk; or as the real executable in a child process that is
 * polled until its first title file appears. The forked and executed variants pass their results
 * back through the exit status. The capped variant also passes the messages back through a file in
 * the scratch folder.
 */
#include "CliRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

namespace vidoria::test {
namespace fs = std::filesystem;

// Prepends a program name as argv[0], as a real command line has one. The pointers in argv stay
// valid only while args lives. Each call replaces out and err.
int CliRun::operator()(std::vector<std::string> args) {
  args.insert(args.begin(), "vidoria-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  const int rc = cli::Run(static_cast<int>(argv.size()), argv.data(), o, e, interrupted);
  out = o.str();
  err = e.str();
  return rc;
}

int CliRun::WithFullDisk(const std::vector<std::string>& args, rlim_t fileLimit) {
  const fs::path errFile = dir / "child-stderr.txt";
  // The child works on its own copy of this object. Its err never reaches the parent's memory, so
  // it travels through errFile instead.
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{fileLimit, fileLimit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const int rc = (*this)(args);
    WriteFile(errFile, err.substr(0, 8000));
    // _exit ends the child without unwinding, so the child's copies of dir and the environment
    // guards are never destroyed.
    _exit(rc);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  err = ReadFile(errFile);
  return WEXITSTATUS(status);
}

namespace {
bool TitleBeingWritten(const fs::path& work) {
  std::error_code ec;
  // The error_code overloads make a work folder that does not exist yet count as "not written"
  // rather than throw.
  for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec))
    if (fs::exists(it->path() / "VIDEO_TS" / "VTS_01_1.VOB")) return true;
  return false;
}
}  // namespace

pid_t CliRun::StartWritingBuild(const std::vector<std::string>& args, const fs::path& work) {
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (child == 0) {
    // Stdout and stderr go to /dev/null so the child's output does not mix with the test's.
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    std::vector<const char*> argv = {"vidoria-cli"};
    for (const auto& a : args) argv.push_back(a.c_str());
    // execv needs a null-terminated argv.
    argv.push_back(nullptr);
    ::execv(VIDORIA_CLI_BINARY, const_cast<char* const*>(argv.data()));
    // This is reached only if execv fails.
    _exit(127);
  }
  // The VOB's writing starts, buffered, seconds before the end of a long clip.
  for (int i = 0; i < 3000; ++i) {
    // The wait lasts 3000 polls of 20 ms each, which is 60 s.
    if (TitleBeingWritten(work)) return child;
    int status = 0;
    // With WNOHANG, waitpid returns the pid only once the child has already ended.
    if (::waitpid(child, &status, WNOHANG) == child) {
      ADD_FAILURE() << "the build ended before it wrote its first title";
      return -1;
    }
    ::usleep(20000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ADD_FAILURE() << "the title never started";
  return -1;
}

}  // namespace vidoria::test
