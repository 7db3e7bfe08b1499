/*
 * Reads VobSub subtitles, an .idx text index plus a .sub file of 2048-byte MPEG packs. ParseIdx
 * turns the index into picture size, palette, per-stream languages and a list of (time, pack
 * offset, stream) entries. TVobSubReader::Read checks that both files exist, parses the index and
 * keeps only entries whose first pack lies inside the .sub. ReadSubPictureUnit later walks the
 * packs from an entry's offset through a TPackSource, using either memory or a file read with
 * pread. ParsePack extracts the private-stream-1 payloads of one sub-stream, and these are joined
 * until the unit's own size field is satisfied.
 */
#include "subtitles/U_VobSubReader.h"

#include "platform/MessageFormat.h"
#include "subtitles/U_SttParsing.h"
#include "subtitles/U_SttReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vidoria {
// Accepts only the listed widths and heights, combined freely, so 352x576 also passes.
bool IsDvdPictureSize(int64_t w, int64_t h) {
  return (w == 720 || w == 704 || w == 352) && (h == 480 || h == 576 || h == 240 || h == 288);
}

namespace {

// Sub-picture coordinates have 12 bits.
constexpr int64_t kMaxSpuCoordinate = 4096;

using stt::ReadNumber;
using stt::TrimView;

// Returns the value of one hexadecimal digit in either case, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole of `s` as 1 to maxDigits hexadecimal digits.
bool ParseHex(std::string_view s, size_t maxDigits, uint64_t& value) {
  // The length limit caps the result: 15 digits give at most 60 bits. Any non-hex character,
  // including a space or sign, makes the whole parse fail.
  if (s.empty() || s.size() > maxDigits) return false;
  value = 0;
  for (char ch : s) {
    int d = HexDigit(ch);
    if (d < 0) return false;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

// Reads two bytes big-endian, which is how MPEG fields are stored.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

// ---- VobSub index --------------------------------------------------------------------

namespace {

// "hh:mm:ss:zzz"
bool ParseIdxTime(std::string_view s, int64_t& ms) {
  size_t pos = 0;
  int64_t f[4];
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && (pos >= s.size() || s[pos++] != ':')) return false;
    // Hours take up to 9 digits, minutes and seconds up to 2, and milliseconds up to 3. For
    // example, "01:02:03:004" gives 3600000 + 120000 + 3000 + 4 = 3723004.
    if (!ReadNumber(s, pos, k == 0 ? 9 : (k == 3 ? 3 : 2), f[k])) return false;
  }
  if (f[1] > 59 || f[2] > 59) return false;
  ms = f[0] * 3600000 + f[1] * 60000 + f[2] * 1000 + f[3];
  return true;
}

}  // namespace

// Processes one line at a time. `stream` is the stream named by the latest valid "id" line, and
// `streamValid` turns false after a bad one so that its timestamps are dropped. Only a bad "size"
// line aborts; every other problem becomes a warning.
bool ParseIdx(std::string_view text, TIdxContents& idx, std::vector<std::string>& warnings, std::string& error) {
  idx = TIdxContents{};
  int stream = 0;
  bool streamValid = true, sawId = false;
  size_t lineNo = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimView(text.substr(start, end - start));
    start = end + 1;
    // A CR immediately followed by LF counts as one line end, so CRLF files do not produce blank
    // extra lines and the line numbers stay correct.
    if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    // The value is everything after the first colon. Keys are matched by prefix on the whole line.
    std::string_view value = colon == std::string_view::npos ? std::string_view() : TrimView(line.substr(colon + 1));
    auto warn = [&](const char* what) {
      warnings.push_back(SafeFormat("Index line %d: %s: %s", static_cast<int>(lineNo), what, std::string(line)));
    };

    if (line.starts_with("size")) {
      size_t x = value.find('x');
      int64_t w = 0, h = 0;
      size_t p = 0, q = x + 1;
      // For example, "720x576" reads w up to the 'x' and h up to the end, and both must end
      // exactly there. Each side must be between 1 and 4096.
      if (x == std::string_view::npos || !ReadNumber(value, p, 5, w) || p != x || !ReadNumber(value, q, 5, h) ||
          q != value.size() || w < 1 || h < 1 || w > kMaxSpuCoordinate || h > kMaxSpuCoordinate) {
        error = SafeFormat("picture size \"%s\" does not read as a picture size", std::string(value));
        return false;
      }
      idx.Width = static_cast<int32_t>(w);
      idx.Height = static_cast<int32_t>(h);
    } else if (line.starts_with("palette")) {
      std::array<uint32_t, 16> palette{};
      size_t count = 0, p = 0;
      bool ok = true;
      // Using <= lets an empty item after a trailing comma be read, and that item then fails the
      // six-digit test. Exactly 16 items of six hex digits each are required, otherwise the
      // palette line is ignored with a warning.
      while (ok && p <= value.size()) {
        size_t comma = value.find(',', p);
        std::string_view item =
            TrimView(value.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p));
        uint64_t c = 0;
        ok = item.size() == 6 && count < 16 && ParseHex(item, 6, c);
        if (ok) palette[count++] = static_cast<uint32_t>(c);
        if (comma == std::string_view::npos) break;
        p = comma + 1;
      }
      if (ok && count == 16) {
        idx.Palette = palette;
        idx.HasPalette = true;
      } else {
        warn("palette ignored");
      }
    } else if (line.starts_with("id")) {
      // "id: en, index: 0"
      std::string lang(value.substr(0, 2));
      size_t at = value.find("index:");
      int64_t index = 0;
      size_t p = at == std::string_view::npos ? 0 : at + 6;
      while (p < value.size() && value[p] == ' ') ++p;
      sawId = true;
      // A missing or out-of-range index marks the stream invalid. Its timestamps are skipped until
      // the next valid "id" line.
      if (at == std::string_view::npos || !ReadNumber(value, p, 3, index) || index >= kMaxSttStreams) {
        warn("stream declaration ignored, its events are skipped");
        streamValid = false;
        continue;
      }
      stream = static_cast<int>(index);
      streamValid = true;
      idx.StreamPresent[static_cast<size_t>(stream)] = true;
      bool letters = lang.size() == 2 && std::all_of(lang.begin(), lang.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                     });
      if (letters) {
        // Setting bit 0x20 lower-cases ASCII letters. It is applied only after the check that both
        // characters are letters.
        for (char& c : lang) c = static_cast<char>(c | 0x20);
        idx.Language[static_cast<size_t>(stream)] = lang;
      }
    } else if (line.starts_with("timestamp")) {
      // "timestamp: 00:00:01:000, filepos: 000000000"
      if (!streamValid) continue;
      size_t comma = value.find(',');
      size_t at = value.find("filepos:");
      int64_t ms = 0;
      if (comma == std::string_view::npos || at == std::string_view::npos ||
          !ParseIdxTime(TrimView(value.substr(0, comma)), ms)) {
        warn("event skipped");
        continue;
      }
      std::string_view hex = TrimView(value.substr(at + 8));
      uint64_t pos = 0;
      // 15 digits keep the position a positive 64-bit number.
      if (!ParseHex(hex, 15, pos)) {
        warn("event skipped");
        continue;
      }
      // Before any "id" line, entries go to stream 0, which is then marked present.
      if (!sawId) idx.StreamPresent[0] = true;  // files without "id" lines hold one stream
      idx.Entries.push_back({ms, static_cast<int64_t>(pos), static_cast<uint8_t>(stream)});
    }
    // Other keys (org, scale, alpha, smooth, fadein/out, align, time offset, forced
    // subs, custom colors, langidx, delay) change nothing we write.
  }
  return true;
}

// ---- VobSub sub-picture packs ---------------------------------------------------------

bool TMemoryPackSource::ReadAt(int64_t pos, uint8_t* data, size_t n) {
  // Comparing `n` against the bytes left after `pos`, rather than adding pos + n, avoids overflow
  // near the end of the buffer.
  if (pos < 0 || static_cast<uint64_t>(pos) > size_ || n > size_ - static_cast<size_t>(pos)) return false;
  std::memcpy(data, data_ + pos, n);
  return true;
}

// Any earlier descriptor is closed first. The size comes from fstat at open time. On failure the
// errno text is captured before Close, and the source is left closed with size 0.
bool TFilePackSource::Open(const std::filesystem::path& file, std::string* error) {
  Close();
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    if (error) *error = std::strerror(errno);
    Close();
    return false;
  }
  size_ = st.st_size;
  return true;
}

void TFilePackSource::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool TFilePackSource::ReadAt(int64_t pos, uint8_t* data, size_t n) {
  if (fd_ < 0 || pos < 0) return false;
  while (n > 0) {
    // pread is retried after EINTR and continued after partial reads. Returning 0 at end of file
    // makes a short read fail.
    ssize_t r = ::pread(fd_, data, n, pos);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    data += r;
    n -= static_cast<size_t>(r);
    pos += r;
  }
  return true;
}

namespace {

// Data points into the pack buffer passed to ParsePack and is valid only until that buffer is
// reused. HasPts records whether the packet carried a PTS.
struct TSpuPayload {
  const uint8_t* Data;
  size_t Size;
  bool HasPts;
};

// Finds the payloads of private-stream-1 sub-stream `id` in one 2048-byte pack.
bool ParsePack(const uint8_t* pack, uint8_t id, std::vector<TSpuPayload>& out, std::string& error) {
  out.clear();
  if (Be16(pack) != 0 || pack[2] != 1 || pack[3] != 0xBA) {
    error = "no pack start code";
    return false;
  }
  size_t pos;
  if ((pack[4] & 0xC0) == 0x40)
    pos = 14 + (pack[13] & 7);  // MPEG-2 pack header
  else if ((pack[4] & 0xF0) == 0x20)
    pos = 12;  // MPEG-1
  else {
    error = "unknown pack header";
    return false;
  }
  // Packets are walked until fewer than 6 bytes remain, so a pack may hold several packets for
  // different streams.
  while (pos + 6 <= kSubPackSize) {
    const uint8_t* p = pack + pos;
    if (Be16(p) != 0 || p[2] != 1) {
      // Some writers fill the rest of a pack with 0xFF instead of a padding packet.
      if (p[0] == 0xFF) break;
      error = "no packet start code";
      return false;
    }
    size_t end = pos + 6 + Be16(p + 4);
    if (end > kSubPackSize) {
      error = "packet runs past its pack";
      return false;
    }
    if (p[3] == 0xBD && end >= pos + 9 && (p[6] & 0xC0) == 0x80) {
      size_t payload = pos + 9 + p[8];
      if (payload + 1 > end) {
        error = "packet header runs past its packet";
        return false;
      }
      if (pack[payload] == id) out.push_back({pack + payload + 1, end - payload - 1, (p[7] & 0x80) != 0});
    }
    pos = end;
  }
  return true;
}

}  // namespace

// Reads consecutive packs, failing if the first pack holds nothing of the stream. The unit's size
// is taken from its first two bytes once they have arrived, and later payloads are cut to fit it.
// For example, with a size of 3000 and a first payload of 2000 bytes, only 1000 bytes are taken
// from the next one. A payload carrying a PTS after data has been gathered means a new unit began
// first.
bool ReadSubPictureUnit(TPackSource& source, int64_t filePos, uint8_t subStreamId, std::vector<uint8_t>& unit,
                        std::string& error) {
  unit.clear();
  std::vector<uint8_t> pack(kSubPackSize);
  std::vector<TSpuPayload> payloads;
  size_t total = 0;  // the unit's size, once its first two bytes are in
  int64_t pos = filePos;
  for (int packs = 0; packs < kMaxPacksPerUnit; ++packs, pos += static_cast<int64_t>(kSubPackSize)) {
    // Each pack must fit whole in the source. A position beyond Size() - 2048 cannot supply 2048
    // bytes.
    if (pos < 0 || pos > source.Size() - static_cast<int64_t>(kSubPackSize)) {
      error = SafeFormat("the unit at %lld runs past the end of the file", static_cast<long long>(filePos));
      return false;
    }
    if (!source.ReadAt(pos, pack.data(), kSubPackSize)) {
      error = SafeFormat("cannot read the pack at %lld", static_cast<long long>(pos));
      return false;
    }
    std::string packError;
    if (!ParsePack(pack.data(), subStreamId, payloads, packError)) {
      error = SafeFormat("bad pack at %lld: %s", static_cast<long long>(pos), packError);
      return false;
    }
    if (packs == 0 && payloads.empty()) {
      error = SafeFormat("the pack at %lld holds nothing of sub-stream 0x%x", static_cast<long long>(pos),
                         static_cast<int>(subStreamId));
      return false;
    }
    for (const auto& payload : payloads) {
      if (!unit.empty() && payload.HasPts) {
        error = SafeFormat("the unit at %lld is cut short by the next one", static_cast<long long>(filePos));
        return false;
      }
      size_t take = payload.Size;
      if (total) take = std::min(take, total - unit.size());
      unit.insert(unit.end(), payload.Data, payload.Data + take);
      if (!total && unit.size() >= 2) {
        total = Be16(unit.data());
        if (total < 4) {
          error = SafeFormat("the unit at %lld has the impossible size %d", static_cast<long long>(filePos),
                             static_cast<int>(total));
          return false;
        }
        // When the size field arrives in the middle of a payload, any bytes beyond it are dropped.
        if (unit.size() > total) unit.resize(total);
      }
      if (total && unit.size() == total) {
        size_t control = Be16(unit.data() + 2);
        // Bytes 2..3 give the control sequence offset. It must lie after the 4-byte header and
        // inside the unit.
        if (control < 4 || control >= total) {
          error = SafeFormat("the unit at %lld has its control sequence outside it", static_cast<long long>(filePos));
          return false;
        }
        return true;
      }
    }
  }
  error =
      SafeFormat("the unit at %lld does not end within %d packs", static_cast<long long>(filePos), kMaxPacksPerUnit);
  return false;
}
namespace {

// Checks both files before reading anything. Index warnings are logged even when parsing fails.
// Only entries whose first pack fits in the .sub are copied into `contents.Units`.
class TVobSubReader : public ISttReader {
 public:
  bool Read(const TSttSource& source, const TLoggingObject& log, TSttContents& contents) override {
    contents = TSttContents{};
    const std::string idxName = source.IdxFile.filename().string();
    if (!std::filesystem::exists(source.IdxFile) || !std::filesystem::exists(source.File)) {
      std::filesystem::path stem = source.IdxFile;
      // replace_extension() with no argument strips the extension, so the message names the shared
      // stem.
      log.LogFmt(EVT_ERROR, "subtitle file (%s.sub or .idx) is missing", stem.replace_extension().string());
      return false;
    }
    std::string text;
    if (!ReadSmallSttFile(source.IdxFile, log, text)) return false;
    TIdxContents idx;
    std::vector<std::string> warnings;
    std::string error;
    const bool ok = ParseIdx(text, idx, warnings, error);
    for (const auto& w : warnings) log.LogFmt(EVT_WARNING, "%s: %s", idxName, w);
    if (!ok) {
      log.LogFmt(EVT_ERROR, "%s: %s", idxName, error);
      return false;
    }
    contents.Width = idx.Width;
    contents.Height = idx.Height;
    contents.HasPalette = idx.HasPalette;
    contents.Palette = idx.Palette;
    contents.StreamPresent = idx.StreamPresent;
    contents.Language = idx.Language;
    std::error_code ec;
    const int64_t subSize = static_cast<int64_t>(std::filesystem::file_size(source.File, ec));
    int pastEnd = 0;
    for (const auto& e : idx.Entries) {
      // When the size of the .sub cannot be read, `ec` is set and every entry is skipped through
      // this same path.
      if (ec || e.FilePos > subSize - static_cast<int64_t>(kSubPackSize)) {
        // One line for the first, one for how many: a damaged index can list thousands.
        if (pastEnd++ == 0)
          log.LogFmt(EVT_WARNING, "%s: event at %d ms skipped: its position %llX lies past the end of the .sub file",
                     idxName, e.Start, static_cast<unsigned long long>(e.FilePos));
        continue;
      }
      contents.Units.push_back(e);
    }
    if (pastEnd > 1)
      log.LogFmt(EVT_WARNING, "%s: %d events skipped in all, their positions lie past the end of the .sub file",
                 idxName, pastEnd);
    return true;
  }
};

}  // namespace

std::unique_ptr<ISttReader> MakeVobSubReader() { return std::make_unique<TVobSubReader>(); }

}  // namespace vidoria
