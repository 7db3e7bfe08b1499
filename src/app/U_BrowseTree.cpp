/*
 * Copies a list of source files into a destination folder on a worker thread while the main thread
 * watches. AddFiles builds the numbered entries and the byte total. StartCopy launches the worker,
 * which runs CopyAll and then CopyFile for each entry; these share one block buffer, an atomic
 * byte count and a mutex-guarded current path. Progress and completion reach the main thread as
 * closures posted to the dispatcher, and each closure checks a weak pointer to alive_ so it does
 * nothing once the tree is gone. Cancel sets a flag that the worker checks before each file and
 * each block, and it can wait on a condition variable until the worker has ended.
 */
#include "app/U_BrowseTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vidoria {
namespace fs = std::filesystem;
namespace {

// Uses the steady clock, so progress throttling is not thrown off by changes to wall-clock time.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Closes a descriptor at the end of a scope.
struct TFd {
  int fd = -1;
  explicit TFd(int f) : fd(f) {}
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  // Hands the descriptor over so the caller can close it and check what close returns; the
  // destructor then does nothing.
  int Release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// Reads up to `want` bytes, as many as the file still has; -1 on an error.
ssize_t ReadBlock(int fd, char* buffer, size_t want) {
  // Loops because read may return fewer bytes than asked for. A result below want therefore means
  // end of file was reached.
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, buffer + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Continues after a partial write. It returns false on an error or a zero-byte write, leaving
// errno as the failed write set it.
bool WriteBlock(int fd, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Example: 9 gives 1, 10 gives 2 and 123 gives 3.
int DecimalDigits(size_t n) {
  int digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

TBrowseTree::TBrowseTree(TMainThreadDispatcher& dispatcher) : dispatcher_(dispatcher) {}

// Cancel waits until the worker signals its end, and only then is it joined. A completion closure
// that runs after this finds alive_ expired.
TBrowseTree::~TBrowseTree() {
  Cancel();
  if (worker_.joinable()) worker_.join();
}

void TBrowseTree::Clear() {
  if (Busy()) return;
  entries_.clear();
  bytesTotal_ = 0;
  bytesDone_ = 0;
}

bool TBrowseTree::AddFiles(const std::vector<fs::path>& paths) {
  if (Busy()) return false;
  const int digits = DecimalDigits(paths.size());
  bool added = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    struct stat st {};
    // A file that went away (or is no file) is left out without a word.
    if (::stat(paths[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string number = std::to_string(i + 1);
    // Pads the number to the width of the count: with 12 paths, the third becomes "03 - clip.avi".
    // The number comes from the index in paths, so a skipped file leaves a gap.
    number.insert(0, static_cast<size_t>(std::max(0, digits - static_cast<int>(number.size()))), '0');
    entries_.push_back({paths[i], number + " - " + paths[i].filename().string(), static_cast<int64_t>(st.st_size)});
    bytesTotal_ += st.st_size;
    added = true;
  }
  return added;
}

int TBrowseTree::Progress() const {
  if (bytesTotal_ <= 0) return 0;
  const int64_t done = std::clamp<int64_t>(bytesDone_.load(), 0, bytesTotal_);
  // Example: 50 of 200 bytes gives 50*65535/200 = 16383. The 128-bit product cannot overflow even
  // for totals near the int64 limit, and clamp keeps the result within 0..65535.
  return static_cast<int>(static_cast<__int128>(done) * 65535 / bytesTotal_);
}

fs::path TBrowseTree::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

bool TBrowseTree::StartCopy(const fs::path& destination, std::function<void(bool ok)> complete) {
  if (entries_.empty() || Busy()) return false;
  // Assigning to a std::thread that is still joinable terminates the program, so an ended but
  // unjoined worker is joined first.
  if (worker_.joinable()) worker_.join();  // the previous copy has ended
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBlockSize);
  bytesDone_ = 0;
  cancel_ = false;
  busy_ = true;
  lastReport_ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workerEnded_ = false;
    current_.clear();
  }
  // The worker and its posted closures hold only a weak pointer, which lets them tell whether the
  // tree was destroyed before they ran.
  std::weak_ptr<int> alive = alive_;
  worker_ = std::thread([this, destination, alive, complete = std::move(complete)] {
    const bool ok = CopyAll(destination);
    // A forced final report, so the last progress value is posted regardless of the 100 ms
    // throttle.
    ReportProgress(true);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      workerEnded_ = true;
      current_.clear();
    }
    // Wakes a Cancel that is waiting. workerEnded_ was set under the mutex first, so that wait
    // cannot miss the change.
    ended_.notify_all();
    dispatcher_.Post([this, alive, ok, complete] {
      if (alive.expired()) return;
      if (worker_.joinable()) worker_.join();
      // A cancel that arrives after the last file has been copied still turns the result into
      // false.
      const bool done = ok && !cancel_.load();
      busy_ = false;
      if (complete) complete(done);
    });
  });
  return true;
}

bool TBrowseTree::Cancel(bool noWait) {
  // The exchange makes a second Cancel during the same copy return false instead of waiting again.
  if (!Busy() || cancel_.exchange(true)) return false;
  if (!noWait) {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return workerEnded_; });
  }
  return true;
}

void TBrowseTree::ReportProgress(bool force) {
  const int64_t now = NowMs();
  // Allows at most one report per 100 ms, about ten a second. lastReport_ is touched only by the
  // worker.
  if (!force && now - lastReport_ < 100) return;
  lastReport_ = now;
  std::weak_ptr<int> alive = alive_;
  dispatcher_.Post([this, alive] {
    // Skipped once busy_ has been cleared, or when nobody listens.
    if (alive.expired() || !Busy() || !OnCopyProgress) return;
    OnCopyProgress(Progress(), Current());
  });
}

bool TBrowseTree::CopyAll(const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) {
    LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't create folder \"%s\": %s", destination.string(), ec.message());
    return false;
  }
  bool all = true;
  for (const TFileEntry& entry : entries_) {
    if (cancel_.load()) return false;
    // A file that fails is logged; the others are still copied.
    if (!CopyFile(entry, destination / entry.destination)) all = false;
  }
  return all;
}

bool TBrowseTree::CopyFile(const TFileEntry& entry, const fs::path& destination) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = entry.source;
  }
  LogFmt(EVT_INFO, "Copying \"%s\" -> \"%s\"", entry.source.string(), destination.string());
  ::unlink(destination.c_str());
  TFd in(::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
    LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't open File \"%s\"", entry.source.string());
    return false;
  }
  TFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.fd < 0) {
    LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't create destination File \"%s\"", destination.string());
    return false;
  }
  bool copied = true;
  // Copies the size recorded by AddFiles, not the size this fstat reports.
  for (int64_t remaining = entry.size; remaining > 0;) {
    if (cancel_.load()) {
      copied = false;
      break;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kBlockSize));
    const ssize_t got = ReadBlock(in.fd, buffer_.get(), want);
    if (got < 0) {
      LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't read File \"%s\": %s", entry.source.string(), std::string(std::strerror(errno)));
      copied = false;
      break;
    }
    // Only what was read is written: a file that shrank since it was listed fails
    // rather than filling its copy with whatever the buffer held.
    if (got > 0 && !WriteBlock(out.fd, buffer_.get(), static_cast<size_t>(got))) {
      LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't write File \"%s\": %s", destination.string(), std::string(std::strerror(errno)));
      copied = false;
      break;
    }
    bytesDone_ += got;
    remaining -= got;
    if (OnBlockCopied) OnBlockCopied(bytesDone_.load());
    ReportProgress(false);
    // A short read means the file ended early. Its bytes were written, but the copy is removed
    // below.
    if (static_cast<size_t>(got) < want) {
      LogFmt(EVT_ERROR, "COPY ORIGINAL: File \"%s\" became shorter while it was copied", entry.source.string());
      copied = false;
      break;
    }
  }
  char extra = 0;
  // Once the listed size has been copied, reading one more byte must hit end of file; a file that
  // grew counts as changed.
  if (copied && ReadBlock(in.fd, &extra, 1) != 0) {
    LogFmt(EVT_ERROR, "COPY ORIGINAL: File \"%s\" changed while it was copied", entry.source.string());
    copied = false;
  }
  if (copied) {
    // futimens takes the access time, then the modification time. The mask 07777 keeps the
    // permission, setuid, setgid and sticky bits without the file-type bits.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd, times) != 0)
      LogFmt(EVT_WARNING, "COPY ORIGINAL: Can't set file time to file \"%s\"", destination.string());
    if (::fchmod(out.fd, st.st_mode & 07777) != 0)
      LogFmt(EVT_WARNING, "COPY ORIGINAL: Can't set file attributes to file \"%s\"", destination.string());
  }
  // Some file systems report a full disk only when the file is closed.
  if (::close(out.Release()) != 0 && copied) {
    LogFmt(EVT_ERROR, "COPY ORIGINAL: Can't write File \"%s\": %s", destination.string(), std::string(std::strerror(errno)));
    copied = false;
  }
  // Any failure removes the partial copy, so the destination only ever keeps complete files.
  if (!copied) ::unlink(destination.c_str());
  return copied;
}

}  // namespace vidoria
