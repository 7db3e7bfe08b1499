// Chapters on the built disc, against the subtitles that run over them: a project with
// user chapters and a subtitle file is built the way the desktop builds it (through the
// session), and the disc is read back with libdvdread: where each chapter's cell starts
// (the presentation time in the navigation pack of its first VOBU), and which
// sub-picture units each cell carries and how long they show.

#include "engine/U_Session.h"
#include "platform/MessageFormat.h"
#include "subtitles/U_SpuTiming.h"
#include "support/DvdRead.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace vidoria {
namespace {
namespace fs = std::filesystem;
using test::TDvdRead;

constexpr int64_t kTitleSeconds = 30;
// An event under the chapter at 20 s, then events one after another with the shortest
// gap the reader keeps: no I picture falls between two of them.
constexpr const char* kSubtitles =
    "1\n00:00:18,000 --> 00:00:23,000\nUnder the chapter\n\n"
    "2\n00:00:23,050 --> 00:00:25,000\nSecond\n\n"
    "3\n00:00:25,050 --> 00:00:27,000\nUnder the last chapter\n\n"
    "4\n00:00:27,050 --> 00:00:29,000\nFourth\n\n";
const std::vector<int64_t> kChaptersMs = {10000, 20000, 26000};

struct TSpu {
  int64_t pts = 0;   // 90 kHz, the disc's presentation clock
  int64_t stop = 0;  // ticks after pts; 0 when it has no stop
  int cell = -1;     // index of the cell holding its first pack
};

struct TBuiltTitle {
  std::vector<int64_t> cellStarts;  // 90 kHz, the disc's presentation clock
  int programs = 0;
  std::vector<TSpu> units;
  std::vector<std::string> warnings;
};

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
int64_t Pts(const uint8_t* p) {
  return (int64_t{p[0] & 0x0E} << 29) | (int64_t{p[1]} << 22) | (int64_t{p[2] & 0xFE} << 14) | (int64_t{p[3]} << 7) |
         (p[4] >> 1);
}

// Reads title 1 of `folder`: its cells and the sub-picture units of stream 0x20.
void ReadTitle(const fs::path& folder, TBuiltTitle& t) {
  TDvdRead dvd(folder);
  ifo_handle_t* vts = dvd.Open(1);
  ASSERT_NE(vts, nullptr) << dvd.Reports();
  const pgc_t& pgc = *vts->vts_pgcit->pgci_srp[0].pgc;
  t.programs = pgc.nr_of_programs;
  dvd_file_t* file = DVDOpenFile(dvd.Reader(), 1, DVD_READ_TITLE_VOBS);
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
  for (int c = 0; c < pgc.nr_of_cells; ++c) {
    ASSERT_EQ(DVDReadBlocks(file, static_cast<int>(pgc.cell_playback[c].first_sector), 1, block.data()), 1);
    pci_t pci{};
    dsi_t dsi{};
    test::ParseNavPack(block.data(), pci, dsi);
    t.cellStarts.push_back(pci.pci_gi.vobu_s_ptm);
  }
  std::vector<uint8_t> unit;
  TSpu current;
  for (int c = 0; c < pgc.nr_of_cells; ++c)
    for (uint32_t s = pgc.cell_playback[c].first_sector; s <= pgc.cell_playback[c].last_sector; ++s) {
      ASSERT_EQ(DVDReadBlocks(file, static_cast<int>(s), 1, block.data()), 1);
      const uint8_t* pes = block.data() + 14;  // after the pack header
      if (Be16(pes) != 0 || pes[2] != 1 || pes[3] != 0xBD) continue;
      const size_t length = Be16(pes + 4);
      const size_t header = pes[8];
      const uint8_t* payload = pes + 9 + header;
      const uint8_t* end = pes + 6 + length;
      if (payload >= end || *payload != 0x20) continue;
      if (unit.empty()) {
        ASSERT_TRUE(pes[7] & 0x80) << "the first pack of a unit carries its time";
        current = {Pts(pes + 9), 0, c};
      }
      unit.insert(unit.end(), payload + 1, end);
      if (unit.size() >= 2 && unit.size() >= Be16(unit.data())) {
        unit.resize(Be16(unit.data()));
        current.stop = SpuStopTicks(unit).value_or(0);
        t.units.push_back(current);
        unit.clear();
      }
    }
  DVDCloseFile(file);
}

struct TCase {
  const char* name;
  const char* rate;  // of the source
  const char* size;
  int64_t gopMs;     // longest wait for an I picture that may start a cell
};

// Builds a 30 s clip with the chapters and subtitles above through the session, as the
// desktop does: files added, a subtitle file attached, chapters added to the segment.
bool BuildThroughSession(const TCase& c, const test::TempDir& dir, TBuiltTitle& t) {
  test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  const fs::path clip = dir / "clip.avi";
  if (!test::MakeMedia(clip, SafeFormat("-f lavfi -i testsrc=size=%s:rate=%s:duration=%d -f lavfi -i sine=d=%d "
                                        "-c:v mpeg4 -q:v 5 -c:a mp2",
                                        std::string(c.size), std::string(c.rate), kTitleSeconds, kTitleSeconds)))
    return false;
  test::WriteFile(dir / "clip.en.srt", kSubtitles);
  TMainThreadDispatcher dispatcher;
  TAuteurSettings settings;
  TLoggingObject log;
  log.LogCallback = [&](const void*, TSeverity s, const std::string& text) {
    if (s == EVT_WARNING || s == EVT_ERROR) t.warnings.push_back(text);
  };
  TSession session(dispatcher, settings, log);
  settings.Set_Gen_Workingfolder((dir / "work").string());
  settings.Set_Chap_AutoInsertChapter(false);
  const TAddSummary added = session.AddFiles({clip});
  EXPECT_EQ(added.Added(), 1);
  if (added.Added() != 1) return false;
  TVideoSegmentstorage& segment = session.Project()[0];
  // The subtitle file next to the clip is attached when the clip is added; otherwise
  // attach it as a user would.
  if (segment.External_Subts.Count() == 0) {
    EXPECT_TRUE(session.AttachSubtitle(segment, dir / "clip.en.srt", "en"));
  }
  EXPECT_EQ(segment.External_Subts.Count(), 1u);
  for (int64_t ms : kChaptersMs) segment.Chapters.AddChapter(ms);
  session.Menu().Set_present(false);
  const TBuildSetup setup = session.StartBuild({}, nullptr);
  EXPECT_EQ(setup.result, TSetupResult::Ready);
  if (setup.result != TSetupResult::Ready) return false;
  while (session.Busy()) dispatcher.WaitAndDrain(std::chrono::milliseconds(50));
  dispatcher.Drain();
  EXPECT_TRUE(session.Succeeded());
  if (!session.Succeeded()) return false;
  ReadTitle(setup.dvd_folder, t);
  return !testing::Test::HasFatalFailure();
}

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class ChapterPlacement : public testing::TestWithParam<TCase> {};

TEST_P(ChapterPlacement, EveryChapterStartsAtItsTimeAndItsSubtitlesStayShown) {
  const TCase& c = GetParam();
  test::TempDir dir;
  TBuiltTitle t;
  ASSERT_TRUE(BuildThroughSession(c, dir, t));
  ASSERT_FALSE(t.cellStarts.empty());
  std::string cells;
  for (int64_t start : t.cellStarts) cells += SafeFormat(" %d ms", (start - t.cellStarts[0]) / 90);
  std::printf("%s: cells start at%s\n", c.name, cells.c_str());
  ASSERT_EQ(t.cellStarts.size(), kChaptersMs.size() + 1) << "cells start at" << cells;
  EXPECT_EQ(t.programs, static_cast<int>(kChaptersMs.size() + 1)) << "one chapter per cell";
  for (const std::string& w : t.warnings) EXPECT_EQ(w.find("Chapter #"), std::string::npos) << w;

  const int64_t origin = t.cellStarts[0];
  for (size_t k = 0; k < kChaptersMs.size(); ++k) {
    const int64_t at = (t.cellStarts[k + 1] - origin) / 90;
    EXPECT_GE(at, kChaptersMs[k]) << "chapter " << k + 2;
    EXPECT_LE(at, kChaptersMs[k] + c.gopMs) << "chapter " << k + 2;
  }

  // No unit shows past the end of the cell that carries it: a player that jumps to a
  // chapter starts with that chapter's units.
  auto cellEnd = [&](int cell) {
    return cell + 1 < static_cast<int>(t.cellStarts.size()) ? t.cellStarts[static_cast<size_t>(cell) + 1] : INT64_MAX;
  };
  for (const TSpu& u : t.units) {
    ASSERT_GT(u.stop, 0) << "every text unit stops";
    EXPECT_LE(u.pts + u.stop, cellEnd(u.cell)) << "unit at " << (u.pts - origin) / 90 << " ms";
    EXPECT_GE(u.pts, t.cellStarts[static_cast<size_t>(u.cell)]) << "unit at " << (u.pts - origin) / 90 << " ms";
  }
  // The events under the chapters at 20 s and 26 s: shown up to the chapter in the cell
  // before, and again from the chapter's start in its own cell until the event ends.
  const std::map<size_t, std::pair<int64_t, int64_t>> covering = {{1, {18000, 23000}}, {2, {25050, 27000}}};
  for (const auto& [k, event] : covering) {
    const int cell = static_cast<int>(k) + 1;
    const int64_t chapter = t.cellStarts[k + 1];
    const int64_t eventEnd = origin + event.second * 90;
    bool before = false, after = false;
    for (const TSpu& u : t.units) {
      if (u.cell == cell - 1 && std::llabs(u.pts - (origin + event.first * 90)) <= 9000 &&
          u.pts + u.stop >= origin + kChaptersMs[k] * 90 - 9000)
        before = true;
      if (u.cell == cell && std::llabs(u.pts - chapter) <= 3600 && std::llabs(u.pts + u.stop - eventEnd) <= 9000)
        after = true;
    }
    EXPECT_TRUE(before) << "the event under chapter " << cell + 1 << " shows until the chapter's time";
    EXPECT_TRUE(after) << "the event under chapter " << cell + 1 << " shows again in the chapter's cell";
  }
}

// GOPs of 15 pictures at 25 (PAL) and 18 at 29.97 (NTSC); film at 23.976 is coded in
// GOPs of 14 pictures (35 fields with pulldown), and only every second one begins on a
// top field, which a cell must.
INSTANTIATE_TEST_SUITE_P(Standards, ChapterPlacement,
                         testing::Values(TCase{"PAL", "25", "352x288", 600},
                                         TCase{"NTSC", "30000/1001", "352x240", 601},
                                         TCase{"NTSC film with pulldown", "24000/1001", "352x240", 1169}),
                         [](const testing::TestParamInfo<TCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace vidoria
