#pragma once
// A file whose container tells no duration, as a front end sees it while it asks the
// user: its name, and a measurement by reading it that can run on another thread and be
// stopped. The front end never sees how the file is read.

#include <cstdint>
#include <filesystem>
#include <functional>

namespace vidoria {

class IDurationScan {
 public:
  virtual ~IDurationScan() = default;
  virtual const std::filesystem::path& FileName() const = 0;
  using TProgress = std::function<void(int64_t durationSoFar, int64_t bytesRead, int64_t totalBytes)>;
  // Measures the duration in microseconds; a stop extrapolates from the bytes read.
  virtual int64_t Scan(const TProgress& progress) = 0;
  // Asks a running Scan (on another thread) to stop.
  virtual void Stop() = 0;
  // Whether the last Scan read the file to its end.
  virtual bool Complete() const = 0;
};

// The duration of a file whose container gives none, in microseconds; a negative value
// leaves the file out. By default the file is read to measure it.
using TDurationQuestion = std::function<int64_t(IDurationScan& file)>;

}  // namespace vidoria
