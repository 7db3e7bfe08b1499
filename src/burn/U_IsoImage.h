#pragma once
// The disc image of a DVD-Video folder: genisoimage's UDF-bridge image (ISO 9660 and
// UDF, VIDEO_TS files sorted and placed the way players expect). The same image goes to
// a file ("Save as ISO image") or, through a pipe, to a drive.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vidoria {

constexpr int64_t kSectorBytes = 2048;

// The volume name cut to what both file systems hold, on whole UTF-8 characters: the
// ISO 9660 volume identifier takes 32 bytes (genisoimage refuses more), the UDF one 30
// characters of Latin-1 or 15 of anything wider.
std::string FitVolumeName(const std::string& name);

// genisoimage's arguments for the folder that holds VIDEO_TS (without the output).
std::vector<std::string> ImageArguments(const std::filesystem::path& folder, const std::string& volume);

// The exact size of the image in sectors, file-system structures included; -1 with
// `error` set when genisoimage refuses the folder.
int64_t ImageSectors(const std::filesystem::path& folder, const std::string& volume, std::string& error);

// genisoimage writing the image into a pipe. The reader takes Fd(), or ReleaseFd() to
// own it (libburn closes the descriptor of its source).
class TImageStream {
 public:
  TImageStream() = default;
  ~TImageStream();
  TImageStream(const TImageStream&) = delete;
  TImageStream& operator=(const TImageStream&) = delete;

  bool Open(const std::filesystem::path& folder, const std::string& volume, std::string& error);
  int Fd() const { return fd_; }
  int ReleaseFd();
  // Waits for genisoimage; false with its complaint in `error` when it failed.
  bool Finish(std::string& error);
  // Stops genisoimage early (a cancelled or failed write). False when it had already
  // ended by itself, so that its own complaint still counts.
  bool Kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> endStatus_;  // wait status, when Kill found it ended
  int fd_ = -1;
  std::filesystem::path errorFile_;
};

// Writes the image to `file`. `progress(done, total)` in sectors; `cancel` stops it (the
// partial file is removed). False with `error` set on failure.
bool WriteImageFile(const std::filesystem::path& folder, const std::string& volume, const std::filesystem::path& file,
                    const std::function<void(int64_t done, int64_t total)>& progress, const std::atomic<bool>* cancel,
                    std::string& error);

}  // namespace vidoria
