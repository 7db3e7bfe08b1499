/*
 * Joins ordered member files into one stream with 64-bit positions. Each TFileAtom records where
 * its bytes begin in the stream (Cluster_offset), how many it may hold (MaxSize) and how many it
 * has (its recorded file size). TFileCluster builds the member list, either from files on disk for
 * reading or as VOB parts for writing. The two stream classes map a stream position to a member
 * with Locate, then call pread or pwrite at the offset within that member. The streams keep a
 * reference to the cluster and open its members' descriptors, so the cluster must be filled before
 * a stream is made and must outlive it.
 */
#include "common/U_FileFog.h"

#include "common/U_Ascii.h"
#include "platform/MessageFormat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vidoria {
namespace fs = std::filesystem;

namespace {

// A missing path and anything that is not a regular file both count as 0 bytes, so AddFile records
// such a member as empty.
int64_t SizeOnDisk(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

bool IsFile(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- TFileAtom ------------------------------------------------------------------

void TFileAtom::Assign(const TFileAtom& other) {
  // The descriptor is left out, so a copy starts closed and destroying it never closes the
  // original's file.
  FileName = other.FileName;
  Cluster_offset = other.Cluster_offset;
  MaxSize = other.MaxSize;
  fileSize_ = other.fileSize_;
}

// Closes this member's own file first, then takes the other's descriptor and marks the other
// closed, so its destructor does not close the file a second time. The move constructor runs this
// on a fresh object whose fd_ is -1, so the Close here does nothing.
TFileAtom& TFileAtom::operator=(TFileAtom&& other) noexcept {
  if (this != &other) {
    Close();
    Assign(other);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool TFileAtom::SetFileSize(int64_t size) {
  fileSize_ = size;
  if (size > MaxSize) MaxSize = size;
  return fd_ < 0 || ::ftruncate(fd_, size) == 0;
}

bool TFileAtom::OpenRead() {
  Close();
  int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_size != fileSize_) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  MaxSize = fileSize_;
  return true;
}

bool TFileAtom::OpenWrite() {
  Close();
  std::error_code ec;
  if (FileName.has_parent_path()) fs::create_directories(FileName.parent_path(), ec);
  int fd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Writers exclude each other; readers are not affected.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, fileSize_) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void TFileAtom::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- TFileCluster ---------------------------------------------------------------

std::string TFileCluster::Path() const {
  if (!path_.empty() || atoms_.empty()) return path_;
  std::string folder = atoms_.front().FileName.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void TFileCluster::SetPath(const std::string& path) {
  path_ = path;
  if (!path_.empty() && path_.back() != '/') path_ += '/';
}

TFileAtom& TFileCluster::AddFile(const fs::path& fileName, int64_t maxSize) {
  TFileAtom atom;
  atom.FileName = fileName;
  atom.Cluster_offset = atoms_.empty() ? 0 : atoms_.back().Cluster_offset + atoms_.back().MaxSize;
  atom.SetFileSize(SizeOnDisk(fileName));
  // Members sit back to back. With a part size of 1073709056, the second starts at 1073709056 and
  // the third at 2147418112. Readers pass -1, so MaxSize becomes the size on disk. Writers get the
  // part size unless a file already there is larger, which widens this member and shifts every
  // member added after it.
  atom.MaxSize = std::max(maxSize, atom.FileSize());
  atoms_.push_back(std::move(atom));
  return atoms_.back();
}

std::string TFileCluster::VobName(int titleSet, int part) { return SafeFormat("VTS_%.2d_%d.VOB", titleSet, part); }

void TFileCluster::LoadSpannedSet(const fs::path& fileName) {
  Clear();
  std::string name = fileName.filename().string();
  std::string ext = fileName.extension().string();
  if (LowerAscii(ext) == ".vob") {
    // VTS_nn_K.VOB: K is the eighth character. Part 0 and VIDEO_TS.VOB stand alone.
    if (name.size() >= 8 && name[7] >= '1' && name[7] <= '9') {
      for (char k = name[7]; k <= '9'; ++k) {
        std::string part = name;
        part[7] = k;
        fs::path p = fileName.parent_path() / part;
        if (!IsFile(p)) break;
        AddFile(p, -1);
      }
    } else {
      AddFile(fileName, -1);
    }
    return;
  }
  AddFile(fileName, -1);
  // movie.avi.001, movie.avi.002, ...
  for (int i = 1; i <= 998; ++i) {
    fs::path p = fileName;
    p += SafeFormat(".%.3d", i);
    if (!IsFile(p)) break;
    AddFile(p, -1);
  }
  if (Count() > 1) return;
  // film.01.avi, film.02.avi, ...: at most nine digits, so the number always fits.
  std::string stem = fileName.stem().string();
  size_t digits = 0;
  while (digits < stem.size() && digits <= 9 && std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits])))
    ++digits;
  // The digits must follow a dot that has text before it. For "film.01.avi" the stem is "film.01":
  // digits is 2, base is "film" and k is 1. The format "%s.%.2d%s" keeps the zero padding, so the
  // next name tried is "film.02.avi".
  if (digits == 0 || digits > 9 || digits >= stem.size() || stem[stem.size() - 1 - digits] != '.') return;
  int64_t k = std::stoll(stem.substr(stem.size() - digits));
  std::string base = stem.substr(0, stem.size() - digits - 1);
  std::string format = "%s.%." + std::to_string(digits) + "d%s";
  for (int64_t next = k + 1;; ++next) {
    fs::path p = fileName.parent_path() / SafeFormat(format, base, next, ext);
    if (!IsFile(p)) break;
    AddFile(p, -1);
  }
}

void TFileCluster::PrepareVobOutput(int titleSet, bool menu) {
  Clear();
  // Clear has already emptied the list, so Path() returns only the folder given to SetPath;
  // without one the names below are relative to the working directory.
  std::string folder = Path();
  if (menu) {
    AddFile(folder + "VIDEO_TS.VOB", vobPartSize_);
    return;
  }
  for (int part = 1; part <= kMaxVobParts; ++part) AddFile(folder + VobName(titleSet, part), vobPartSize_);
}

bool TFileCluster::DeleteFiles() {
  bool ok = true;
  for (auto& atom : atoms_) {
    atom.Close();
    if (::unlink(atom.FileName.c_str()) != 0 && errno != ENOENT) ok = false;
    atom.SetFileSize(0);
  }
  return ok;
}

int64_t TFileCluster::TotalSize() const {
  int64_t total = 0;
  for (const auto& atom : atoms_) total += atom.FileSize();
  return total;
}

bool TFileCluster::CheckUnchanged(fs::path& changed) const {
  changed.clear();
  for (const auto& atom : atoms_) {
    if (SizeOnDisk(atom.FileName) != atom.FileSize()) {
      changed = atom.FileName;
      return false;
    }
  }
  return true;
}

std::unique_ptr<TFileClusterReadOnlyStream> TFileCluster::OpenRead() {
  return std::make_unique<TFileClusterReadOnlyStream>(*this);
}

std::unique_ptr<TFileClusterRWStream> TFileCluster::OpenWrite() { return std::make_unique<TFileClusterRWStream>(*this); }

// ---- streams --------------------------------------------------------------------

TFileClusterReadOnlyStream::TFileClusterReadOnlyStream(TFileCluster& cluster, NoOpen) : cluster_(cluster) {}

TFileClusterReadOnlyStream::TFileClusterReadOnlyStream(TFileCluster& cluster) : cluster_(cluster) {
  for (size_t i = 0; i < cluster_.Count(); ++i) {
    TFileAtom& atom = cluster_.Item(i);
    if (!atom.OpenRead()) {
      for (size_t j = 0; j < cluster_.Count(); ++j) cluster_.Item(j).Close();
      throw EStreamError(SafeFormat("File \"%s\" missing or modified", atom.FileName.string()));
    }
    size_ += atom.FileSize();
  }
}

TFileClusterReadOnlyStream::~TFileClusterReadOnlyStream() {
  for (size_t i = 0; i < cluster_.Count(); ++i) cluster_.Item(i).Close();
}

// This is a linear scan. current_ is left at the matching member, or at the last one when no
// member holds the position (a negative position, or one at or past the end of the last slot). A
// member whose MaxSize is 0 never matches.
bool TFileClusterReadOnlyStream::Locate() {
  for (size_t i = 0; i < cluster_.Count(); ++i) {
    current_ = i;
    const TFileAtom& a = cluster_.Item(i);
    if (a.Cluster_offset <= position_ && position_ < a.Cluster_offset + a.MaxSize) return true;
  }
  return false;
}

int64_t TFileClusterReadOnlyStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t delivered = 0;
  while (count > 0 && position_ >= 0 && Locate()) {
    TFileAtom& atom = cluster_.Item(current_);
    if (!atom.IsOpen()) break;
    int64_t avail = atom.Cluster_offset + atom.MaxSize - position_;
    int64_t n = std::min(avail, count);
    ssize_t got = ::pread(atom.Handle(), out, static_cast<size_t>(n), position_ - atom.Cluster_offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      // Data already copied is reported as a short count rather than hidden behind -1; the error
      // text stays in Error().
      return delivered > 0 ? delivered : -1;
    }
    // Only what the file delivered moves the position; a file that shrank ends the read.
    position_ += got;
    delivered += got;
    out += got;
    count -= got;
    // A full read of n moves on to the next member: a request for 30 with 10 bytes left in member
    // 0 takes 10 there and 20 from member 1. A short read stops here.
    if (got < n) break;
  }
  return delivered;
}

int64_t TFileClusterReadOnlyStream::Write(const void*, int64_t) { return 0; }

// The position is not clamped. A position before 0 or past the end is kept, and Read then delivers
// 0 bytes.
int64_t TFileClusterReadOnlyStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::Begin: position_ = offset; break;
    case TSeekOrigin::Current:
      if (offset == 0) return position_;
      position_ += offset;
      break;
    case TSeekOrigin::End: position_ = size_ + offset; break;
  }
  Locate();
  return position_;
}

TFileClusterRWStream::TFileClusterRWStream(TFileCluster& cluster) : TFileClusterReadOnlyStream(cluster, NoOpen{}) {
  for (size_t i = 0; i < cluster_.Count(); ++i) size_ += cluster_.Item(i).FileSize();
  // Only member 0 is opened here, which also takes its exclusive lock. Later members are opened
  // when Write first reaches them.
  if (cluster_.Count() > 0 && !cluster_.Item(0).OpenWrite())
    throw EStreamError(SafeFormat("Cannot open \"%s\" for writing: %s", cluster_.Item(0).FileName.string(),
                                  std::string(std::strerror(errno))));
  // Writing starts at the end of the recorded data, so it appends. For a freshly prepared set with
  // no files on disk, both size and position are 0.
  position_ = size_;
  Locate();
}

int64_t TFileClusterRWStream::Capacity() const {
  if (cluster_.Count() == 0) return 0;
  const TFileAtom& last = cluster_.Item(cluster_.Count() - 1);
  return last.Cluster_offset + last.MaxSize;
}

int64_t TFileClusterRWStream::Write(const void* buffer, int64_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t written = 0;
  while (count > 0 && position_ >= 0 && Locate()) {
    TFileAtom& atom = cluster_.Item(current_);
    if (!atom.IsOpen() && !atom.OpenWrite()) {
      error_ = SafeFormat("Cannot open \"%s\" for writing: %s", atom.FileName.string(), std::string(std::strerror(errno)));
      break;
    }
    // Each pwrite stays inside one member. Asking for 300 bytes at 100 bytes before a member's end
    // writes 100 there; the loop then locates the next member and writes the other 200 at its
    // offset 0.
    int64_t n = std::min(atom.Cluster_offset + atom.MaxSize - position_, count);
    ssize_t put = ::pwrite(atom.Handle(), in, static_cast<size_t>(n), position_ - atom.Cluster_offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A full disk or a file-size limit: the caller must see the short count.
      error_ = SafeFormat("Cannot write \"%s\": %s", atom.FileName.string(),
                          std::string(put < 0 ? std::strerror(errno) : "no space written"));
      break;
    }
    position_ += put;
    written += put;
    in += put;
    count -= put;
    atom.NoteWritten(position_ - atom.Cluster_offset);
    size_ = std::max(size_, atom.Cluster_offset + atom.FileSize());
  }
  // Bytes still pending with no recorded error mean Locate found no member, because the position
  // is past Capacity().
  if (count > 0 && error_.empty()) error_ = "the output is full: no member file is left to write into";
  return written;
}

void TFileClusterRWStream::SetSize(int64_t newSize) {
  int64_t end = 0;
  for (size_t i = 0; i < cluster_.Count(); ++i) {
    TFileAtom& atom = cluster_.Item(i);
    // Takes the bytes of newSize that fall in this member, capped at its slot. With 100-byte
    // members and newSize 150, member 0 gets 100, member 1 gets 50 and member 2 a negative count.
    // A member past the new size is emptied only if it is open.
    int64_t n = std::min(newSize - atom.Cluster_offset, atom.MaxSize);
    if (n > 0) {
      if (!atom.IsOpen() && !atom.OpenWrite()) continue;
      atom.SetFileSize(n);
      end = atom.Cluster_offset + n;
    } else if (atom.IsOpen()) {
      atom.SetFileSize(0);
    }
  }
  // Size and position both move to the end of the last member that kept bytes, so the next Write
  // appends there.
  size_ = position_ = end;
}

}  // namespace vidoria
