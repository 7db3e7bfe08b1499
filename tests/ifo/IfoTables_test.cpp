/*
 * Checks the byte-level IFO table writers against hand-written hex: BCD playback times, two-letter
 * language fields, time-map units and limits, stream attribute blocks patched into a buffer, and
 * small tables whose end addresses and offsets count from the table's own start. Each writer
 * appends to a TByteWriter and returns false, with a message in the error string, when its input
 * exceeds what the table holds. The tests check both the bytes and the exact messages.
 */
#include "ifo/U_IfoTables.h"

#include "IfoTestBytes.h"

#include <gtest/gtest.h>

using namespace vidoria;
using namespace vidoria::test;

namespace {
// Runs PutDvdTime on a fresh writer and returns whatever bytes it appended, even on failure; the
// success flag reaches ok only when the caller passes a pointer.
std::vector<uint8_t> Time(int64_t frames, unsigned rate, bool* ok = nullptr) {
  TByteWriter w;
  std::string error;
  const bool done = PutDvdTime(w, frames, rate, &error);
  if (ok) *ok = done;
  return w.Take();
}
}  // namespace

TEST(IfoTables, PlaybackTimesAreBcdWithTheFrameRateInTheTopBits) {
  EXPECT_EQ(Time(0, 25), Hex("00 00 00 40"));
  // One hour, 23 minutes, 59 seconds and 24 frames at 25 fps: the first three bytes are BCD 01 23
  // 59, and the last is 0x64, the top bits 01 above BCD 24 in the low six bits.
  EXPECT_EQ(Time((3600 + 23 * 60 + 59) * 25 + 24, 25), Hex("01 23 59 64"));
  // At 30 fps the top bits become 11, so frame 29 gives 0xE9.
  EXPECT_EQ(Time((10 * 3600 + 5) * 30 + 29, 30), Hex("10 00 05 E9"));
  bool ok = true;
  // 100 hours cannot be written as two BCD hour digits, so the call must report failure.
  Time(100LL * 3600 * 25, 25, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(FramesOf(3003 * 1000, 30), 1001);  // 1000 NTSC frames last 1001 nominal frames of 1/30 s
  // Negative durations clamp to zero frames.
  EXPECT_EQ(FramesOf(-5, 25), 0);
}

TEST(IfoTables, LanguageFieldIsTwoLowerCaseLettersOrZeros) {
  EXPECT_EQ(LanguageCode("EN"), (std::array<uint8_t, 2>{'e', 'n'}));
  // Longer codes keep only their first two letters, and upper case is lowered as in the first
  // case; a single letter yields zeros.
  EXPECT_EQ(LanguageCode("deu"), (std::array<uint8_t, 2>{'d', 'e'}));
  EXPECT_EQ(LanguageCode("x"), (std::array<uint8_t, 2>{0, 0}));
}

TEST(IfoTables, TimeMapUnitKeepsAnyTitleWithin2048Entries) {
  // Boundaries in milliseconds: 8192 s is exactly 2048 entries of 4 s, one millisecond more needs
  // unit 5, 3 h needs ceil(10800 / 2048) = 6, and 1000 h saturates at unit 255.
  struct {
    int64_t ms;
    uint8_t unit;
  } cases[] = {{0, 4}, {2 * 3600 * 1000, 4}, {8192 * 1000, 4}, {8192 * 1000 + 1, 5}, {3 * 3600 * 1000, 6},
               {INT64_C(1000) * 3600 * 1000, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(TimeMapUnit(c.ms), c.unit) << c.ms;
    if (c.unit < 255) {
      // Rounds to the nearest entry count. The saturated case is skipped because 1000 h in 255 s
      // units is still about 14117 entries.
      EXPECT_LE((c.ms + c.unit * 500) / (c.unit * 1000), 2048) << c.ms;
    }
  }
  TTimeMapTable t;
  // The writer enforces the 2048-entry limit itself, whatever unit produced the map.
  t.Maps.push_back({4, std::vector<uint32_t>(2049, 1)});
  TByteWriter w;
  std::string error;
  EXPECT_FALSE(WriteTimeMapTable(w, t, &error));
  EXPECT_EQ(error, "Time map: 2049 entries (at most 2048 allowed)");
}

// A title block holds 8 audio and 32 sub-picture records; a menu block at most one of
// each, and writing it must leave the title block behind it alone.
TEST(IfoTables, AttributeBlocksKeepTheirRecordsInPlace) {
  TStreamAttributes title;
  title.Video = {true, true, true};
  for (uint8_t i = 0; i < 8; ++i) title.Audio.push_back({uint8_t(0xA0 + i), 1, 2, 3, 4, 5, 6, 7});
  for (uint8_t i = 0; i < 32; ++i) title.Subpictures.push_back({uint8_t(0xC0 + i), 1, 2, 3, 4, 5});
  TStreamAttributes menu;
  menu.Video = {false, false, false};
  menu.Audio.push_back({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  menu.Subpictures.push_back({0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD});

  TByteWriter w;
  // The menu block goes at 256 and the title block at 512. The title block is written first, so
  // spill-over from the later menu write would show.
  w.Zeros(1024);
  std::string error;
  ASSERT_TRUE(PatchStreamAttributes(w, 512, title, TAttributeBlock::Title, &error)) << error;
  ASSERT_TRUE(PatchStreamAttributes(w, 256, menu, TAttributeBlock::Menu, &error)) << error;
  const std::vector<uint8_t>& b = w.Data();
  auto at = [&](size_t from, size_t n) { return std::vector<uint8_t>(b.begin() + from, b.begin() + from + n); };

  EXPECT_EQ(at(256, 4), Hex("43 00 00 01"));  // MPEG-2 NTSC 4:3 (no pan-scan or letterbox), one audio stream
  EXPECT_EQ(at(260, 8), Hex("EE EE EE EE EE EE EE EE"));
  // Unused audio slots stay zero up to the sub-picture count at 340.
  EXPECT_EQ(at(268, 72), Zeros(72));
  EXPECT_EQ(at(340, 8), Hex("00 01 DD DD DD DD DD DD"));
  // Zeros run exactly to byte 512, so the menu write ends where the title block begins.
  EXPECT_EQ(at(348, 164), Zeros(164));

  EXPECT_EQ(at(512, 4), Hex("5C 01 00 08"));  // MPEG-2 PAL 16:9, film mode, 8 audio streams
  EXPECT_EQ(at(516, 8), Hex("A0 01 02 03 04 05 06 07"));
  EXPECT_EQ(at(572, 8), Hex("A7 01 02 03 04 05 06 07"));
  // The 16 bytes after the eighth audio record stay zero up to the sub-picture count at 596.
  EXPECT_EQ(at(580, 16), Zeros(16));
  // 00 20 is the count 32; records follow at 598, 6 bytes each, so the last starts at 598 + 31 × 6
  // = 784.
  EXPECT_EQ(at(596, 8), Hex("00 20 C0 01 02 03 04 05"));
  EXPECT_EQ(at(784, 6), Hex("DF 01 02 03 04 05"));
  // 790 + 234 reaches the buffer's end at 1024.
  EXPECT_EQ(at(790, 234), Zeros(234));

  // A second menu sub-picture record exceeds the menu block's single slot.
  menu.Subpictures.push_back(menu.Subpictures[0]);
  EXPECT_FALSE(PatchStreamAttributes(w, 256, menu, TAttributeBlock::Menu, &error));
  EXPECT_EQ(error, "2 sub-picture streams where at most 1 are allowed");
  // A ninth audio record is refused for a title block in the same way.
  title.Audio.push_back(title.Audio[0]);
  EXPECT_FALSE(PatchStreamAttributes(w, 512, title, TAttributeBlock::Title, &error));
}

// End addresses count the table's own bytes; readers derive entry counts from them.
TEST(IfoTables, SimpleTablesLayOutTheirEntriesAndEndAddresses) {
  struct Case {
    const char* name;
    bool (*write)(TByteWriter&, std::string*);
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"title search",
       [](TByteWriter& w, std::string* e) {
         // Two 12-byte entries after an 8-byte header: the end address 0x1F is 8 + 24 − 1.
         return WriteTitleSearchTable(w, {{{0x3C, 1, 12, 0, 1, 1, 0x1234}, {0x14, 1, 3, 0, 2, 1, 0x20000}}}, e);
       },
       Hex("00 02 00 00 00 00 00 1F 3C 01 00 0C 00 00 01 01 00 00 12 34 14 01 00 03 00 00 02 01 00 02 00 00")},
      {"part of title",
       [](TByteWriter& w, std::string* e) { return WritePartOfTitleTable(w, {{{{1, 1}, {1, 2}}, {{2, 1}}}}, e); },
       Hex("00 02 00 00 00 00 00 1B 00 00 00 10 00 00 00 18 00 01 00 01 00 01 00 02 00 02 00 01")},
      {"cell addresses",
       [](TByteWriter& w, std::string* e) { return WriteCellAddressTable(w, {{{2, 1, 0, 9}, {1, 2, 10, 0x1FF}}}, e); },
       Hex("00 02 00 00 00 00 00 1F 00 02 01 00 00 00 00 00 00 00 00 09 00 01 02 00 00 00 00 0A 00 00 01 FF")},
      {"VOBU map", [](TByteWriter& w, std::string* e) { return WriteVobuAddressMap(w, {{0, 5, 0x10000}}, e); },
       Hex("00 00 00 0F 00 00 00 00 00 00 00 05 00 01 00 00")},
      {"time maps",
       [](TByteWriter& w, std::string* e) {
         // The entry 20 with kTimeMapDiscontinuity set shows as 80 00 00 14. The empty map of unit
         // 6 still takes its 4-byte header, so the offsets are 0x10 and 0x1C and the end is 31.
         return WriteTimeMapTable(w, {{{4, {7, kTimeMapDiscontinuity | 20}}, {6, {}}}}, e);
       },
       Hex("00 02 00 00 00 00 00 1F 00 00 00 10 00 00 00 1C 04 00 00 02 00 00 00 07 80 00 00 14 06 00 00 00")},
  };
  for (const Case& c : cases) {
    TByteWriter w;
    w.Zeros(3);  // offsets count from the table's start, not the file's
    std::string error;
    ASSERT_TRUE(c.write(w, &error)) << c.name << ": " << error;
    // Compares only what follows the three padding bytes.
    EXPECT_EQ(std::vector<uint8_t>(w.Data().begin() + 3, w.Data().end()), c.bytes) << c.name;
  }
}

TEST(IfoTables, TitleSetAttributeRecordsCopyTheHeaderBlocks) {
  TTitleSetAttributes ts;
  ts.Category = 0x01020304;
  ts.Menu.Video = {true, true, false};
  ts.Title.Video = {true, false, true};
  ts.Title.Audio.push_back({0x04, 0x05, 'e', 'n', 0, 0, 0, 0});
  TTitleSetAttributeTable table{{ts, ts}};
  TByteWriter w;
  std::string error;
  ASSERT_TRUE(WriteTitleSetAttributeTable(w, table, &error)) << error;
  const std::vector<uint8_t>& b = w.Data();
  // An 8-byte header and a 4-byte offset per title set, then 776 bytes per record: 16 + 2 × 776
  // equals 8 + 2 × 780.
  ASSERT_EQ(b.size(), 8u + 780 * 2);
  auto at = [&](size_t from, size_t n) { return std::vector<uint8_t>(b.begin() + from, b.begin() + from + n); };
  // Count 2 and end address 0x61F = 1567, then offsets 0x10 and 0x318 = 16 + 776.
  EXPECT_EQ(at(0, 16), Hex("00 02 00 00 00 00 06 1F 00 00 00 10 00 00 03 18"));
  const size_t second = 16 + 776;
  EXPECT_EQ(at(second, 10), Hex("00 00 03 07 01 02 03 04 5C 00"));   // end 775, category, menu video
  // title block: PAL 4:3, which permits neither pan-scan nor letterbox
  EXPECT_EQ(at(second + 8 + 256, 12), Hex("53 01 00 01 04 05 65 6E 00 00 00 00"));
}
