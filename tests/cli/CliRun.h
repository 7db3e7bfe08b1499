#pragma once
// Runs the command line in the test's process, with settings and state in a scratch
// folder of its own, or the real program in a child process.

#include "cli/U_Cli.h"
#include "support/TestSupport.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace vidoria::test {

struct CliRun {
  TempDir dir;
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
  std::atomic<bool> interrupted{false};
  std::string out, err;

  int operator()(std::vector<std::string> args);

  // The same in a child process whose files may not grow past `fileLimit` bytes, as on a
  // disk that fills up; the exit code, with the messages in `err` (-1 when it did not exit).
  int WithFullDisk(const std::vector<std::string>& args, rlim_t fileLimit);

  // Starts the real program with `args` in a child process, its output thrown away, and
  // waits until it writes the first title's VOB in `work` (a build writes into a folder
  // of its own beside the DVD folder). The child's pid, or -1 (with a test failure) when
  // it ended first or never got there within a minute.
  pid_t StartWritingBuild(const std::vector<std::string>& args, const std::filesystem::path& work);
};

}  // namespace vidoria::test
