#pragma once
// The copy of a project's source files beside its DVD folder ("ORIGINAL"), so that the
// disc carries them too. Every file gets a running number in front of its name, with as
// many digits as the count of files needs ("03 - clip.avi" of 12). The copy runs on a
// worker thread in blocks of 256 KiB through one buffer; the main thread sees its
// progress through the dispatcher, about ten times a second, and can cancel it.
//
// A file is copied in full or not at all: a cancel, a read that comes up short of the
// size the file had when it was listed, or a write error (a full disk) removes the
// partial copy. A complete copy keeps the source's access and modification times and
// permission bits.

#include "app/U_LogConsts.h"
#include "platform/Dispatcher.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vidoria {

struct TFileEntry {
  std::filesystem::path source;
  std::string destination;  // name within the destination folder
  int64_t size = 0;
};

class TBrowseTree : public TLoggingObject {
 public:
  static constexpr size_t kBlockSize = 262144;

  explicit TBrowseTree(TMainThreadDispatcher& dispatcher);
  // Cancels a running copy and waits for it.
  ~TBrowseTree() override;
  TBrowseTree(const TBrowseTree&) = delete;
  TBrowseTree& operator=(const TBrowseTree&) = delete;

  // Forgets the files (not while copying).
  void Clear();
  // Lists the files that exist, numbered by their position in `paths` (a missing file
  // leaves a gap in the numbers). True when at least one was listed.
  bool AddFiles(const std::vector<std::filesystem::path>& paths);
  const std::vector<TFileEntry>& Entries() const { return entries_; }

  // Starts copying the listed files into `destination` (created with its parents).
  // `complete(ok)` runs on the main thread once the worker has ended; ok only when every
  // file was copied and nothing was cancelled. False when nothing is listed or a copy runs.
  bool StartCopy(const std::filesystem::path& destination, std::function<void(bool ok)> complete);
  // Asks a running copy to stop and, unless `noWait`, waits until the worker has ended.
  // False when no copy runs or a cancel is pending already.
  bool Cancel(bool noWait = false);

  bool Busy() const { return busy_.load(); }
  int64_t BytesDone() const { return bytesDone_.load(); }
  int64_t BytesTotal() const { return bytesTotal_; }
  // Bytes done in 65535ths of the total.
  int Progress() const;
  // The source being copied.
  std::filesystem::path Current() const;

  // Main thread, while copying: (progress 0..65535, the source being copied).
  std::function<void(int value, const std::filesystem::path& current)> OnCopyProgress;
  // Worker thread, after each block (for tests that act in the middle of a file).
  std::function<void(int64_t bytesDone)> OnBlockCopied;

 private:
  bool CopyAll(const std::filesystem::path& destination);
  bool CopyFile(const TFileEntry& entry, const std::filesystem::path& destination);
  void ReportProgress(bool force);

  TMainThreadDispatcher& dispatcher_;
  std::vector<TFileEntry> entries_;
  int64_t bytesTotal_ = 0;
  std::atomic<int64_t> bytesDone_{0};
  std::atomic<bool> busy_{false}, cancel_{false};
  std::unique_ptr<char[]> buffer_;
  std::thread worker_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool workerEnded_ = true;
  std::filesystem::path current_;
  int64_t lastReport_ = 0;  // steady-clock milliseconds, worker only
  // Closures posted to the main thread check this before touching the tree.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Decimal digits of a count (1 for 0..9, 2 for 10..99, ...).
int DecimalDigits(size_t n);

}  // namespace vidoria
