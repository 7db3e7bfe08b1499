#pragma once
// Work that may crash or never end, run in a child process: a library handed a damaged
// file can free memory twice or loop for ever, and the checker must then report that as
// a finding instead of dying with it. The child is a fork of the caller, so it sees the
// caller's open objects as they were; it sends its lines back through a pipe and ends
// with _exit, so nothing of the caller's is flushed or destroyed twice.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

enum class TIsolatedEnd {
  Done,      // the step returned
  Crashed,   // the child died in the step (Signal, or ExitCode from an abort handler)
  TimedOut,  // the step ran past its limit and the child was killed
  NotRun,    // no child could be started, or the steps before used up the time for all
};

struct TIsolatedStep {
  TIsolatedEnd End = TIsolatedEnd::NotRun;
  int Signal = 0;    // the signal that ended the child, when it crashed by one
  int ExitCode = 0;  // its exit status, when it ended without a signal in mid-step
  bool Result = false;             // what the step returned
  std::vector<std::string> Said;   // the lines it sent, in order (the first 1000)
  size_t Unsaid = 0;               // how many more it sent
};

// Sends one line (without newline; a newline inside is replaced) back to the caller.
using TSay = std::function<void(std::string_view line)>;

// Runs step(i, say) for each i in [0, count) in a child process and returns what each
// step sent and how it ended. A step that crashes or runs longer than `limit` ends its
// child; the steps after it go on in a fresh child, so one bad step costs only itself.
// All steps together get `total`: many steps that each hang must not add up to hours.
std::vector<TIsolatedStep> RunIsolated(size_t count, const std::function<bool(size_t, const TSay&)>& step,
                                       std::chrono::milliseconds limit, std::chrono::milliseconds total);

// "signal 11, Segmentation fault" or "exit status 3", for findings.
std::string DescribeEnd(const TIsolatedStep& s);

}  // namespace vidoria
