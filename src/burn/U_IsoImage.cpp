/*
 * Runs genisoimage as a child process to size and produce a DVD-Video image. Spawn starts it with
 * stdout on a pipe and stderr in a temporary file. ImageSectors reads the size it prints,
 * TImageStream keeps the child and the pipe for a reader, and WriteImageFile copies that stream
 * into a file. Reap and Judge collect the exit status and, on failure, turn the captured messages
 * into the error. Kill and Finish work as a pair: Kill may record the status of a child that had
 * already ended, and Finish then judges that status instead of waiting again.
 */
#include "burn/U_IsoImage.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vidoria {
namespace fs = std::filesystem;

namespace {

// Length of the UTF-8 character that starts with `lead` (1 for a stray byte).
size_t CharLength(unsigned char lead) {
  // Example: 0xE2 starts a 3-byte sequence and 0xC3 a 2-byte one. Continuation bytes 0x80..0xBF
  // and bytes from 0xF8 up count as single bytes.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Starts genisoimage with its output on a new pipe (returned in `readFd`) and its
// messages in `errorFile`.
pid_t Spawn(const std::vector<std::string>& args, int& readFd, const fs::path& errorFile, std::string& error) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action below gives it its own stdout
  // copy, which does not carry the flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once, so its reads see end of file when the child exits.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    // posix_spawnp returns the error number itself rather than setting errno.
    error = "genisoimage can't be started: " + std::string(std::strerror(rc));
    return -1;
  }
  readFd = pipeFds[0];
  return pid;
}

fs::path NewErrorFile() {
  // mkstemp creates the file; only its name is kept, and the child opens it again for stderr.
  char name[] = "/tmp/vidoria-genisoimage-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

// Whether the child ended well, given its wait status; false with its messages in
// `error` when it failed. The message file goes either way.
bool Judge(int status, const fs::path& errorFile, std::string& error) {
  // A child that was ended by a signal counts as failed.
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    error = ReadAll(errorFile);
    if (error.empty()) error = "genisoimage failed";
  }
  std::error_code ec;
  fs::remove(errorFile, ec);
  return ok;
}

// Waits for the child; false with its messages in `error` when it failed.
bool Reap(pid_t pid, const fs::path& errorFile, std::string& error) {
  int status = 0;
  // Waiting is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return Judge(status, errorFile, error);
}

}  // namespace

// Example: 20 ASCII letters fit whole. A name of three-byte characters stops at 10 characters (30
// bytes), since 11 would take 33. Once a wide character is taken, the limit is 15 characters,
// counting those before it.
std::string FitVolumeName(const std::string& name) {
  std::string out;
  size_t chars = 0;
  bool wide = false;
  for (size_t i = 0; i < name.size();) {
    const unsigned char lead = static_cast<unsigned char>(name[i]);
    // A sequence cut off by the end of the string is copied as far as it goes.
    const size_t len = std::min(CharLength(lead), name.size() - i);
    // Two-byte sequences led by 0xC2/0xC3 stay within Latin-1, which UDF stores in 8 bits.
    const bool thisWide = len > 2 || (len == 2 && lead > 0xC3);
    const size_t udfLimit = (wide || thisWide) ? 15 : 30;
    // The loop stops at the first character that does not fit, so the result is always a prefix of
    // the name.
    if (out.size() + len > 32 || chars + 1 > udfLimit) break;
    out.append(name, i, len);
    wide = wide || thisWide;
    ++chars;
    i += len;
  }
  return out;
}

std::vector<std::string> ImageArguments(const fs::path& folder, const std::string& volume) {
  return {"genisoimage", "-quiet", "-dvd-video", "-udf", "-V", FitVolumeName(volume), folder.string()};
}

int64_t ImageSectors(const fs::path& folder, const std::string& volume, std::string& error) {
  std::vector<std::string> args = ImageArguments(folder, volume);
  // -print-size goes in before the folder, which stays the last argument. genisoimage then prints
  // the sector count, which is read here from the pipe.
  args.insert(args.end() - 1, "-print-size");
  const fs::path errorFile = NewErrorFile();
  int fd = -1;
  const pid_t pid = Spawn(args, fd, errorFile, error);
  if (pid < 0) return -1;
  std::string text;
  char buffer[256];
  // Reading goes on until end of file; a read error stops it, and the text read so far is parsed.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (!Reap(pid, errorFile, error)) return -1;
  char* end = nullptr;
  const long long sectors = std::strtoll(text.c_str(), &end, 10);
  // No digits, or a count of zero or less, gives no size.
  if (end == text.c_str() || sectors <= 0) {
    error = "genisoimage gave no image size";
    return -1;
  }
  return sectors;
}

TImageStream::~TImageStream() {
  if (pid_ > 0) {
    // A child still running when the stream is destroyed is stopped and then waited for.
    Kill();
    std::string ignored;
    Finish(ignored);
  }
  if (fd_ >= 0) close(fd_);
}

bool TImageStream::Open(const fs::path& folder, const std::string& volume, std::string& error) {
  errorFile_ = NewErrorFile();
  pid_ = Spawn(ImageArguments(folder, volume), fd_, errorFile_, error);
  return pid_ > 0;
}

int TImageStream::ReleaseFd() {
  // The caller now owns the descriptor; Finish and the destructor will not close it.
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool TImageStream::Finish(std::string& error) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (pid_ <= 0) return false;
  // If Kill already reaped the child, its saved status is judged, because a second wait would
  // fail.
  const bool ok = endStatus_ ? Judge(*endStatus_, errorFile_, error) : Reap(pid_, errorFile_, error);
  pid_ = -1;
  endStatus_.reset();
  return ok;
}

bool TImageStream::Kill() {
  if (pid_ <= 0 || endStatus_) return false;
  int status = 0;
  // WNOHANG checks without blocking. A child that had exited is reaped here, so its status must be
  // kept.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // It had ended by itself: Finish reports how.
    endStatus_ = status;
    return false;
  }
  kill(pid_, SIGTERM);
  return true;
}

bool WriteImageFile(const fs::path& folder, const std::string& volume, const fs::path& file,
                    const std::function<void(int64_t, int64_t)>& progress, const std::atomic<bool>* cancel,
                    std::string& error) {
  // The size comes from a separate run and gives progress its total.
  const int64_t total = ImageSectors(folder, volume, error);
  if (total < 0) return false;
  TImageStream image;
  if (!image.Open(folder, volume, error)) return false;
  // The image is written beside its name and takes it only when complete: a failed or
  // cancelled write leaves an earlier image of that name as it was.
  const fs::path partial = file.parent_path() / ("." + file.filename().string() + ".partial-" + std::to_string(getpid()));
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "\"" + file.string() + "\" can't be written";
    image.Kill();
    std::string ignored;
    image.Finish(ignored);
    return false;
  }
  std::vector<char> buffer(64 * kSectorBytes);
  int64_t bytes = 0;
  bool cancelled = false;
  int writeError = 0;
  for (;;) {
    // Cancellation is checked between reads, so it takes effect after at most one chunk of 128
    // KiB.
    if (cancel && cancel->load()) {
      cancelled = true;
      break;
    }
    const ssize_t n = read(image.Fd(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!out.write(buffer.data(), n)) {
      writeError = errno ? errno : EIO;
      break;
    }
    bytes += n;
    // done counts the whole sectors copied so far.
    if (progress) progress(bytes / kSectorBytes, total);
  }
  out.close();
  // Closing flushes the stream, so a failure that shows only now still marks the write as failed.
  if (!out && writeError == 0) writeError = errno ? errno : EIO;
  const bool written = writeError == 0;
  // The child is stopped only when its output will no longer be read; otherwise Finish waits for
  // its normal end.
  if (cancelled || !written) image.Kill();
  std::string imageError;
  const bool imageOk = image.Finish(imageError);
  std::error_code ec;
  if (cancelled) {
    fs::remove(partial, ec);
    error = "cancelled";
    return false;
  }
  if (!written || !imageOk) {
    fs::remove(partial, ec);
    // When the file write failed, that error is reported instead of genisoimage's.
    error = written ? imageError : "\"" + file.string() + "\" can't be written: " + std::strerror(writeError);
    return false;
  }
  // The rename stays in the same folder and replaces an existing image of that name in one step.
  fs::rename(partial, file, ec);
  if (ec) {
    fs::remove(partial, ec);
    error = "\"" + file.string() + "\" can't be written: " + ec.message();
    return false;
  }
  return true;
}

}  // namespace vidoria
