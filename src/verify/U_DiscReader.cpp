/*
 * Wraps one libdvdread reader handle. Open must succeed first; without it Size gives -1, ReadWhole
 * and OpensIfo give false, and OpenVobs gives a TVobs whose Ok() is false. Open hands libdvdread
 * the address of logSink_ as its logger's private pointer. Messages therefore reach whatever sink
 * is installed at that moment, and OpensIfo installs one only around ifoOpen. The file kinds map
 * to libdvdread domains through Domain.
 */
#include "verify/U_DiscReader.h"

#include "platform/MessageFormat.h"

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include <cstdarg>
#include <cstdio>

namespace vidoria {

namespace {

// priv is the address of logSink_ given to DVDOpen2. Levels numbered above DVD_LOGGER_LEVEL_WARN
// are dropped, and so is everything while the sink is empty.
void CollectLog(void* priv, dvd_logger_level_t level, const char* format, va_list args) {
  const auto& sink = *static_cast<const std::function<void(std::string_view)>*>(priv);
  if (level > DVD_LOGGER_LEVEL_WARN || !sink) return;
  // vsnprintf cuts a longer message to 1023 characters and always ends it with a terminator.
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  sink(text);
}
// A namespace-scope constant, so the callback table outlives every reader handle that refers to
// it.
const dvd_logger_cb kLogger{&CollectLog};

// Any value not listed also falls through to title VOBs.
dvd_read_domain_t Domain(TDiscFile f) {
  switch (f) {
    case TDiscFile::Ifo: return DVD_READ_INFO_FILE;
    case TDiscFile::Bup: return DVD_READ_INFO_BACKUP_FILE;
    case TDiscFile::MenuVobs: return DVD_READ_MENU_VOBS;
    case TDiscFile::TitleVobs: break;
  }
  return DVD_READ_TITLE_VOBS;
}

}  // namespace

TDiscReader::~TDiscReader() {
  if (dvd_) DVDClose(dvd_);
}

bool TDiscReader::Open(const std::filesystem::path& where, std::string& error) {
  std::error_code ec;
  // The error_code overload does not throw, so an unreadable path is reported as not existing.
  if (!std::filesystem::exists(where, ec)) {
    error = SafeFormat("\"%s\" does not exist", where.string());
    return false;
  }
  // Opening reports what it cannot do with real discs (no decryption); only what the
  // files make libdvdread say later counts, so the log has no sink yet.
  dvd_ = DVDOpen2(&logSink_, &kLogger, where.c_str());
  if (!dvd_) {
    error = SafeFormat("\"%s\" is neither a DVD-Video folder nor a disc image", where.string());
    return false;
  }
  return true;
}

std::string TDiscReader::Name(unsigned titleSet, TDiscFile file) {
  const char* ext = file == TDiscFile::Bup ? "BUP" : file == TDiscFile::Ifo ? "IFO" : "VOB";
  if (titleSet == 0) return SafeFormat("VIDEO_TS.%s", ext);
  // %.2d pads to two digits: (1, Bup) gives "VTS_01_0.BUP" and (3, TitleVobs) gives
  // "VTS_03_1.VOB".
  return SafeFormat("VTS_%.2d_%d.%s", titleSet, file == TDiscFile::TitleVobs ? 1 : 0, ext);
}

int64_t TDiscReader::Size(unsigned titleSet, TDiscFile file, std::vector<int64_t>* parts) const {
  // Title set 0 (VIDEO_TS) has no title VOBs, so libdvdread is not asked.
  if (!dvd_ || (titleSet == 0 && file == TDiscFile::TitleVobs)) return -1;
  dvd_stat_t st{};
  if (DVDFileStat(dvd_, static_cast<int>(titleSet), Domain(file), &st) != 0) return -1;
  // At most nine part sizes are copied, because the count is clamped to 9.
  if (parts) parts->assign(st.parts_size, st.parts_size + std::min(st.nr_parts, 9));
  return st.size;
}

bool TDiscReader::ReadWhole(unsigned titleSet, TDiscFile file, std::vector<uint8_t>& bytes) const {
  const int64_t size = Size(titleSet, file);
  // Empty files and files above 64 MiB (67,108,864 bytes) are refused before the buffer is
  // allocated.
  if (size <= 0 || size > (64 << 20)) return false;
  dvd_file_t* f = DVDOpenFile(dvd_, static_cast<int>(titleSet), Domain(file));
  if (!f) return false;
  bytes.assign(static_cast<size_t>(size), 0);
  const ssize_t got = DVDReadBytes(f, bytes.data(), bytes.size());
  DVDCloseFile(f);
  if (got < 0) return false;
  // A short read shrinks the buffer to what arrived and still counts as success.
  bytes.resize(static_cast<size_t>(got));
  return true;
}

bool TDiscReader::OpensIfo(unsigned titleSet, const std::function<void(std::string_view)>& said) {
  if (!dvd_) return false;
  logSink_ = said;
  ifo_handle_t* ifo = ifoOpen(dvd_, static_cast<int>(titleSet));
  if (ifo) ifoClose(ifo);
  // Clearing the sink drops later messages, and libdvdread no longer reaches the caller's function
  // after this returns.
  logSink_ = nullptr;
  return ifo != nullptr;
}

TDiscReader::TVobs::~TVobs() {
  if (file_) DVDCloseFile(file_);
}

bool TDiscReader::TVobs::Read(uint32_t first, uint32_t count, uint8_t* out) {
  // The limit is checked as count against the sectors left, so first + count cannot overflow. With
  // 100 sectors, first 90 and count 10 pass; count 11 fails.
  if (!file_ || first > sectors_ || count > sectors_ - first) return false;
  return DVDReadBlocks(file_, static_cast<int>(first), count, out) == static_cast<ssize_t>(count);
}

std::unique_ptr<TDiscReader::TVobs> TDiscReader::OpenVobs(unsigned titleSet, TDiscFile file) const {
  auto vobs = std::make_unique<TVobs>();
  if (!dvd_) return vobs;
  vobs->file_ = DVDOpenFile(dvd_, static_cast<int>(titleSet), Domain(file));
  // DVDFileSize counts 2048-byte blocks, which is the unit Read takes.
  if (vobs->file_) vobs->sectors_ = static_cast<uint32_t>(DVDFileSize(vobs->file_));
  return vobs;
}

}  // namespace vidoria
