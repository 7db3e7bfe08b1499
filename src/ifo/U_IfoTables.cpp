/*
 * Serialises the simple IFO tables and time fields into a TByteWriter. Each Write function checks
 * its counts, appends a header whose end address starts as zero, then offsets and records, and
 * patches the end address once the writer has passed the table's last byte. Failures are reported
 * through the optional error string and a false result. Fields too wide for the writer are checked
 * once per table, at the end, through Finish. PatchStreamAttributes only overwrites bytes in
 * place, so its caller must first append the zeroed block it fills.
 */
#include "ifo/U_IfoTables.h"

#include "common/U_DvdTime.h"
#include "ifo/U_IfoLayout.h"
#include "platform/MessageFormat.h"

#include <algorithm>
#include <cctype>

namespace vidoria {

namespace {

// Stores the message only when the caller gave a slot for it, and always returns false so callers
// can write `return Fail(...)`.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The writer refuses values wider than their fields; this names the table that did.
bool Finish(const TByteWriter& w, std::string* error, const char* table) {
  if (w.Ok()) return true;
  return Fail(error, SafeFormat("%s: a value does not fit its field", table));
}

}  // namespace

bool PatchEndAddress(TByteWriter& w, size_t field, size_t start) {
  // The end address is the length minus one. Example: a table begun at 1000 with the writer now at
  // 1032 is 32 bytes long, so 31 is stored.
  return w.PatchU32(field, w.Size() - start - 1);
}

bool CheckFrameRate(unsigned frameRate, std::string* error) {
  if (frameRate == 25 || frameRate == 30) return true;
  return Fail(error, SafeFormat("Invalid Frame Per Second value %d - Only 25 or 30 allowed", frameRate));
}

int64_t FramesOf(int64_t ticks90k, unsigned frameRate) {
  if (ticks90k <= 0) return 0;
  // Whole seconds and the remainder are scaled separately, and each truncates. Example: 135000
  // ticks at 25 gives 1 * 25 + 45000 * 25 / 90000 = 25 + 12 = 37 frames, which is 1.5 s with the
  // half frame dropped. Durations of zero or less give 0.
  return ticks90k / 90000 * frameRate + ticks90k % 90000 * frameRate / 90000;
}

bool PutDvdTime(TByteWriter& w, int64_t frames, unsigned frameRate, std::string* error) {
  if (!CheckFrameRate(frameRate, error)) return false;
  // A negative frame count is written as zero rather than refused.
  if (frames < 0) frames = 0;
  if (frames > MaxDvdTimeFrames(frameRate))
    return Fail(error, SafeFormat("Playback time of %d frames exceeds 99 hours", frames));
  w.U32(DvdTimeBcd(frames, frameRate));
  return Finish(w, error, "Playback time");
}

std::array<uint8_t, 2> LanguageCode(std::string_view text) {
  // Longer texts keep only their first two characters.
  if (text.size() < 2) return {0, 0};
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  return {static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(text[0]))),
          static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(text[1])))};
}

bool PatchStreamAttributes(TByteWriter& w, size_t at, const TStreamAttributes& attr, TAttributeBlock kind,
                           std::string* error) {
  static_assert(86 + 6 <= kMenuAttributeBlockSize, "a menu block with one sub-picture stream ends before 512");
  static_assert(512 + kAttributeBlockSize <= 1024, "a title block at 512 ends inside the header");
  const bool menu = kind == TAttributeBlock::Menu;
  // A menu block takes at most one audio and one sub-picture stream, and a title block 8 and 32,
  // so records never run past the block's room.
  const size_t maxAudio = menu ? 1 : 8, maxSub = menu ? 1 : 32;
  if (attr.Audio.size() > maxAudio)
    return Fail(error, SafeFormat("%d audio streams where at most %d are allowed", attr.Audio.size(), maxAudio));
  if (attr.Subpictures.size() > maxSub)
    return Fail(error,
                SafeFormat("%d sub-picture streams where at most %d are allowed", attr.Subpictures.size(), maxSub));
  const TVideoAttributes& v = attr.Video;
  // MPEG-2 (01), TV system, display aspect (11 = 16:9), permitted display formats.
  const uint8_t video0 = 0x40 | (v.Pal ? 0x10 : 0x00) | (v.Widescreen ? 0x0C : 0x00) | PermittedDisplayBits(v);
  namespace f = layout::attr_block;
  w.PatchU8(at + f::video_attr, video0);
  w.PatchU8(at + f::video_attr + 1, v.FilmMode ? 1 : 0);
  // The counts were bounded above, so a single byte holds them.
  w.PatchU8(at + f::nr_of_audio_streams, attr.Audio.size());
  for (size_t i = 0; i < attr.Audio.size(); ++i)
    w.PatchBytes(at + f::audio_attr + f::audio_attr_size * i, attr.Audio[i]);
  w.PatchU8(at + f::nr_of_subp_streams, attr.Subpictures.size());
  for (size_t i = 0; i < attr.Subpictures.size(); ++i)
    w.PatchBytes(at + f::subp_attr + f::subp_attr_size * i, attr.Subpictures[i]);
  return Finish(w, error, "Attribute block");
}

bool WriteTitleSearchTable(TByteWriter& w, const TTitleSearchTable& t, std::string* error) {
  if (t.Titles.empty() || t.Titles.size() > 99)
    return Fail(error, SafeFormat("Title search table: %d titles (1 to 99 allowed)", t.Titles.size()));
  const size_t start = w.Size();
  w.U16(t.Titles.size());
  w.U16(0);
  w.U32(0);
  for (const TTitleInfo& title : t.Titles) {
    w.U8(title.PlaybackType);
    w.U8(title.Angles);
    w.U16(title.Chapters);
    w.U16(title.ParentalMask);
    w.U8(title.TitleSet);
    w.U8(title.TitleInSet);
    // Each title takes 1 + 1 + 2 + 2 + 1 + 1 + 4 = 12 bytes.
    w.U32(title.TitleSetSector);
  }
  PatchEndAddress(w, start + layout::table_header::last_byte, start);
  return Finish(w, error, "Title search table");
}

bool WriteTitleSetAttributeTable(TByteWriter& w, const TTitleSetAttributeTable& t, std::string* error) {
  const size_t n = t.TitleSets.size();
  if (n == 0 || n > 99)
    return Fail(error, SafeFormat("Title set attribute table: %d title sets (1 to 99 allowed)", n));
  const size_t start = w.Size();
  w.U16(n);
  w.U16(0);
  w.U32(0);
  // Offsets count from the table start: 8 header bytes, n pointers, then fixed-size records.
  // Example: n = 2 gives 16 and 792.
  for (size_t i = 0; i < n; ++i) w.U32(8 + 4 * n + kTitleSetAttributesSize * i);
  for (const TTitleSetAttributes& ts : t.TitleSets) {
    const size_t record = w.Size();
    w.U32(kTitleSetAttributesSize - 1);
    w.U32(ts.Category);
    // Zero-fills the rest of the record, so the attribute patches below only set the fields they
    // own.
    w.Zeros(kTitleSetAttributesSize - 8);
    // The record copies the title set's header from byte 256 on: menu block at 256,
    // title block at 512.
    namespace h = layout::vtsi_mat;
    const size_t copy = record + layout::vts_attributes::vtsm_vobs_attr;
    // The title block sits at the same distance past the menu block as in the title set's own
    // header. A refused block stops the table with that block's message.
    if (!PatchStreamAttributes(w, copy, ts.Menu, TAttributeBlock::Menu, error) ||
        !PatchStreamAttributes(w, copy + (h::vts_video_attr - h::vtsm_video_attr), ts.Title, TAttributeBlock::Title,
                               error))
      return false;
  }
  PatchEndAddress(w, start + layout::table_header::last_byte, start);
  return Finish(w, error, "Title set attribute table");
}

bool WritePartOfTitleTable(TByteWriter& w, const TPartOfTitleTable& t, std::string* error) {
  const size_t n = t.Titles.size();
  if (n == 0 || n > 99) return Fail(error, SafeFormat("Part-of-title table: %d titles (1 to 99 allowed)", n));
  const size_t start = w.Size();
  w.U16(n);
  w.U16(0);
  w.U32(0);
  // The first title's chapters follow the pointers, and each title moves the next offset by 4 per
  // chapter. Example: titles with 3 and 2 chapters give 16 and 28.
  size_t offset = 8 + 4 * n;
  for (const auto& chapters : t.Titles) {
    w.U32(offset);
    offset += 4 * chapters.size();
  }
  for (const auto& chapters : t.Titles)
    for (const TPartOfTitle& c : chapters) {
      w.U16(c.Pgc);
      w.U16(c.Program);
    }
  PatchEndAddress(w, start + layout::table_header::last_byte, start);
  return Finish(w, error, "Part-of-title table");
}

bool WriteCellAddressTable(TByteWriter& w, const TCellAddressTable& t, std::string* error) {
  // Readers check every cell's VOB id against the count, so the count is the
  // highest id rather than whichever cell happens to come last.
  uint16_t vobs = 0;
  // With no cells the count stays 0.
  for (const TCellAddress& c : t.Cells) vobs = std::max(vobs, c.VobId);
  const size_t start = w.Size();
  w.U16(vobs);
  w.U16(0);
  w.U32(0);
  for (const TCellAddress& c : t.Cells) {
    w.U16(c.VobId);
    w.U8(c.CellId);
    w.U8(0);
    w.U32(c.FirstSector);
    w.U32(c.LastSector);
  }
  PatchEndAddress(w, start + layout::table_header::last_byte, start);
  return Finish(w, error, "Cell address table");
}

bool WriteVobuAddressMap(TByteWriter& w, const TVobuAddressMap& t, std::string* error) {
  const size_t start = w.Size();
  w.U32(0);
  for (uint32_t s : t.VobuSectors) w.U32(s);
  // This map has no count field: its end address is its first four bytes. Example: 3 VOBUs make 16
  // bytes, so 15 is stored.
  PatchEndAddress(w, start, start);
  return Finish(w, error, "VOBU address map");
}

bool WriteTimeMapTable(TByteWriter& w, const TTimeMapTable& t, std::string* error) {
  // Every map is checked before anything is appended, so a refused table leaves the writer as it
  // was.
  for (const TIfoTimeMap& m : t.Maps) {
    if (m.Unit == 0) return Fail(error, "Time map: a unit of 0 seconds");
    if (m.Entries.size() > kMaxTimeMapEntries)
      return Fail(error, SafeFormat("Time map: %d entries (at most %d allowed)", m.Entries.size(),
                                    kMaxTimeMapEntries));
  }
  const size_t start = w.Size();
  w.U16(t.Maps.size());
  w.U16(0);
  w.U32(0);
  // Each map takes 4 header bytes plus 4 per entry. Example: maps of 10 and 5 entries sit at 16
  // and 60.
  size_t offset = 8 + 4 * t.Maps.size();
  for (const TIfoTimeMap& m : t.Maps) {
    w.U32(offset);
    offset += 4 + 4 * m.Entries.size();
  }
  for (const TIfoTimeMap& m : t.Maps) {
    w.U8(m.Unit);
    w.U8(0);
    w.U16(m.Entries.size());
    for (uint32_t e : m.Entries) w.U32(e);
  }
  PatchEndAddress(w, start + layout::table_header::last_byte, start);
  return Finish(w, error, "Time map table");
}

uint8_t TimeMapUnit(int64_t durationMs) {
  constexpr int64_t kSpan = static_cast<int64_t>(kMaxTimeMapEntries) * 1000;
  // Rounds up. Example: 3 hours (10,800,000 ms) over a span of 2,048,000 gives 6 seconds, while 90
  // minutes gives 3, which is raised to 4. A duration of zero or less also ends at 4.
  const int64_t unit = durationMs <= 0 ? 0 : (durationMs + kSpan - 1) / kSpan;
  return static_cast<uint8_t>(std::clamp<int64_t>(unit, 4, 255));
}

}  // namespace vidoria
