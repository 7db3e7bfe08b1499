// A whole DVD folder end to end: clips made by the ffmpeg command are converted into
// title VOBs, the IFO builder authors them, and independent readers and players check
// the result: libdvdread (tables and blocks), lsdvd, libdvdnav (navigation from first
// play), mpv (playback) and dvdunauthor (decompiling).

#include "engine/U_BuildSetup.h"
#include "engine/U_DvdMuxSink.h"
#include "engine/U_TitleConversion.h"
#include "engine/U_TitleSetup.h"
#include "ifo/U_IfoBuilder.h"
#include "mux/U_DVDMux_50.h"
#include "mux/U_VobuCollection.h"
#include "platform/MessageFormat.h"
#include "support/DvdNav.h"
#include "support/DvdRead.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace vidoria {
namespace {
namespace fs = std::filesystem;
using test::TDvdRead;

// One sub-picture unit, half a second into the title: a 6 x 3 picture shown 1.5 s.
class TOneSubPicture : public ISubPictureSource {
 public:
  // Gives the stream's language tag to the muxer.
  std::string Language() const override { return "fr"; }
  // Times here are in microseconds, so 500000 is 0.5 s; kNoTime after the one unit tells the
  // caller nothing more is coming.
  int64_t NextEventTime() const override { return done_ ? kNoTime : 500000; }
  bool NextUnit(int64_t until90, bool, TUnit& unit) override {
    // `until90` is on the 90 kHz clock; 45000 is 0.5 s, so the unit is withheld until the mux has
    // got that far.
    if (done_ || until90 < 45000) return false;
    // Marking done first means the unit is handed out only once.
    done_ = true;
    // The same bytes serve as the menu page's highlight sub-picture in MakeMenuVob.
    unit.data = {0x00, 0x28, 0x00, 0x09, 0x11, 0x80, 0x74, 0x7C, 0x1A, 0x00, 0x00, 0x00, 0x21, 0x01,
                 0x03, 0x20, 0x10, 0x04, 0x7F, 0xF0, 0x05, 0x00, 0xA0, 0x0F, 0x01, 0x40, 0x16, 0x06,
                 0x00, 0x04, 0x00, 0x08, 0xFF, 0x00, 0x81, 0x00, 0x21, 0x02, 0xFF, 0xFF};
    unit.pts90 = 45000;
    // On the 90 kHz clock, 135000 is 1.5 s of display from the 0.5 s start.
    unit.duration90 = 135000;
    return true;
  }

 private:
  bool done_ = false;
};

struct TClip {
  int seconds;
  // Chapter starts in milliseconds; a title always has a chapter at 0 too, so lsdvd reports size()
  // + 1 chapters.
  std::vector<int64_t> chaptersMs;  // besides the one at 0
  bool subtitle;
};

// Titles converted once per standard and shared by the tests, which author them
// again with different play options.
struct TDisc {
  // The temporary folder owns the whole tree and removes it when the disc is deleted.
  test::TempDir tmp;
  fs::path root = tmp / "DISC";
  fs::path dir = root / "VIDEO_TS";
  bool pal = true;
  std::vector<TClip> clips;
  // The VOBU collections from conversion are kept so each test can author the same titles again
  // without converting them again.
  std::vector<std::shared_ptr<TVobuCollection>> titles;
  std::vector<std::string> log;

  TIfoJob Job(size_t count, bool loop) const {
    TIfoJob job;
    job.video_ts = dir;
    job.titles.assign(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(count));
    job.loop_playback = loop;
    // Defaults of no auto start and sequential play; the menu test overrides both.
    job.auto_start = false;
    job.sequential_playback = true;
    return job;
  }
  // Authors the first `count` titles; only they are left in the folder.
  bool Author(size_t count, bool loop) {
    // Removes the IFO and BUP of title sets beyond `count` left by earlier authoring. For example,
    // Author(1) on the three-title PAL disc removes VTS_02_0 and VTS_03_0, so readers see a single
    // title set.
    for (size_t i = count + 1; i <= titles.size(); ++i)
      for (const char* ext : {"IFO", "BUP"}) fs::remove(dir / SafeFormat("VTS_%.2d_0.%s", i, std::string(ext)));
    TLoggingObject sink;
    // All severities are kept, so a failed authoring can print every message.
    sink.LogCallback = [this](const void*, TSeverity, const std::string& t) { log.push_back(t); };
    return MakeIfoStage()->WriteIfos(Job(count, loop), sink);
  }
};

std::unique_ptr<TDisc> Convert(bool pal, std::vector<TClip> clips) {
  auto disc = std::make_unique<TDisc>();
  disc->pal = pal;
  disc->clips = clips;
  fs::create_directories(disc->dir);
  fs::create_directories(disc->root / "AUDIO_TS");
  TLoggingObject log;
  log.LogCallback = [&](const void*, TSeverity s, const std::string& t) {
    // Only errors are kept from conversion; a null return lets SetUp show them.
    if (s == EVT_ERROR) disc->log.push_back(t);
  };
  for (size_t i = 0; i < clips.size(); ++i) {
    const fs::path in = disc->tmp / SafeFormat("clip%d.avi", i + 1);
    // Small MPEG-4 and MP2 clips in the disc's frame rate, so the title conversion must encode
    // both video and audio.
    const std::string rate = pal ? "25" : "30000/1001", size = pal ? "352x288" : "352x240";
    if (!test::MakeMedia(in, SafeFormat("-f lavfi -i testsrc=size=%s:rate=%s:duration=%d -f lavfi -i sine=d=%d "
                                        "-c:v mpeg4 -c:a mp2",
                                        size, rate, clips[i].seconds, clips[i].seconds)))
      return nullptr;
    auto set = std::make_unique<Tav_titleset>();
    set->LogCallback = log.LogCallback;
    TFileCluster c;
    c.LoadSpannedSet(in);
    TAv_input_file* f = set->AddFile(c);
    if (!f) return nullptr;
    f->AnalyseSync();
    // Clearing Discard on every stream keeps all of them in the title instead of the conversion's
    // default choice.
    for (size_t s = 0; s < set->StreamCount(); ++s) set->Stream(s).Discard = false;
    if (clips[i].subtitle) set->AddSubtitleStream(std::make_shared<TOneSubPicture>(), f, false, true);
    TUserChapterList chapters;
    for (int64_t ms : clips[i].chaptersMs) chapters.AddMs(ms);
    TTitleConversion title(std::move(set), std::move(chapters), {}, DvdMuxSinkFactory(log));
    TTitleDecisions d;
    d.title_number = static_cast<int>(i) + 1;
    d.pal = pal;
    d.height = pal ? 576 : 480;
    d.frame_rate = pal ? DecideFrameRate(true, 25, 1) : DecideFrameRate(false, 30000, 1001);
    // The cluster is sized at 2^30 bytes.
    TFileCluster out(1 << 30);
    out.SetPath(disc->dir.string());
    // Sets up the output as title set d.title_number's VOB; `false` here and `true` in MakeMenuVob
    // choose between a title VOB and a menu VOB.
    out.PrepareVobOutput(d.title_number, false);
    TJobControl control;
    // Progress and status go to no-op callbacks; only errors reach `log`.
    TTitleContext ctx{control, log, [](int64_t) {}, [](const std::string&) {}};
    TTitleReport r = title.Convert(d, out, ctx);
    title.Close();
    // A failed title or one with no VOBU collection makes the whole disc null, and SetUp reports
    // it.
    if (!r.ok || !r.vobus) return nullptr;
    disc->titles.push_back(r.vobus);
  }
  return disc;
}

class DvdFolder : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // PAL: a 6 s title with a chapter at 5.2 s and a subtitle, then 2 s and 3 s titles; NTSC: a 2
    // s title with a subtitle and a 3 s one. Converting once per suite keeps the encoding out of
    // each test.
    pal_ = Convert(true, {{6, {5200}, true}, {2, {}, false}, {3, {}, false}}).release();
    ntsc_ = Convert(false, {{2, {}, true}, {3, {}, false}}).release();
  }
  static void TearDownTestSuite() {
    delete pal_;
    delete ntsc_;
  }
  void SetUp() override {
    // Each test stops at once if either disc could not be built, instead of following a null
    // pointer.
    ASSERT_NE(pal_, nullptr) << "the PAL titles could not be converted";
    ASSERT_NE(ntsc_, nullptr) << "the NTSC titles could not be converted";
  }
  static TDisc* pal_;
  static TDisc* ntsc_;
};
TDisc* DvdFolder::pal_ = nullptr;
TDisc* DvdFolder::ntsc_ = nullptr;

// Every cell of every title read block by block; every VOBU the map names begins with
// a navigation pack (pack header, system header, PCI packet).
void ReadEveryCell(TDvdRead& dvd, ifo_handle_t* vts, int titleSet) {
  dvd_file_t* file = DVDOpenFile(dvd.Reader(), titleSet, DVD_READ_TITLE_VOBS);
  ASSERT_NE(file, nullptr);
  // Only the first program chain's cells are read, the one each title here has.
  const pgc_t& pgc = *vts->vts_pgcit->pgci_srp[0].pgc;
  std::vector<unsigned char> block(DVD_VIDEO_LB_LEN);
  size_t blocks = 0;
  for (int c = 0; c < pgc.nr_of_cells; ++c)
    for (uint32_t s = pgc.cell_playback[c].first_sector; s <= pgc.cell_playback[c].last_sector; ++s) {
      ASSERT_EQ(DVDReadBlocks(file, static_cast<int>(s), 1, block.data()), 1) << "sector " << s;
      ++blocks;
    }
  const vobu_admap_t& map = *vts->vts_vobu_admap;
  // Each VOBU start sector is a 4-byte entry after the map's header, so the count is the bytes
  // after the header divided by 4.
  const size_t vobus = (map.last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
  EXPECT_GT(vobus, 1u);
  for (size_t v = 0; v < vobus; ++v) {
    ASSERT_EQ(DVDReadBlocks(file, static_cast<int>(map.vobu_start_sectors[v]), 1, block.data()), 1);
    // Every navigation pack begins with the MPEG pack start code, then a system header at offset
    // 14 and the PCI packet (private stream 2) at offset 38.
    EXPECT_EQ(0, std::memcmp(block.data(), "\x00\x00\x01\xBA", 4)) << "VOBU " << v;
    EXPECT_EQ(0, std::memcmp(block.data() + 14, "\x00\x00\x01\xBB", 4)) << "VOBU " << v;
    EXPECT_EQ(0, std::memcmp(block.data() + 38, "\x00\x00\x01\xBF", 4)) << "VOBU " << v;
  }
  // The cells cover the whole VOB: the title set's last sector + 1, less the IFO and the BUP, each
  // vtsi_last_sector + 1 sectors long.
  EXPECT_EQ(blocks, vts->vtsi_mat->vts_last_sector + 1 - 2 * (vts->vtsi_mat->vtsi_last_sector + 1));
  DVDCloseFile(file);
}

TEST_F(DvdFolder, LibdvdreadReadsEveryTableAndBlock) {
  for (TDisc* disc : {pal_, ntsc_}) {
    SCOPED_TRACE(disc->pal ? "PAL" : "NTSC");
    const size_t n = disc->titles.size();
    ASSERT_TRUE(disc->Author(n, false)) << ::testing::PrintToString(disc->log);
    EXPECT_TRUE(fs::is_directory(disc->root / "AUDIO_TS"));
    for (const auto& entry : fs::directory_iterator(disc->dir)) {
      // Every file in VIDEO_TS must fill whole 2048-byte sectors.
      EXPECT_EQ(fs::file_size(entry.path()) % 2048, 0u) << entry.path();
      if (entry.path().extension() == ".IFO") {
        fs::path bup = entry.path();
        // Each BUP must match its IFO byte for byte.
        EXPECT_EQ(test::ReadFile(entry.path()), test::ReadFile(bup.replace_extension(".BUP"))) << entry.path();
      }
    }
    TDvdRead dvd(disc->root);
    ifo_handle_t* vmg = dvd.Open(0);
    ASSERT_NE(vmg, nullptr) << dvd.Reports();
    ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, n);
    for (size_t i = 1; i <= n; ++i) {
      ifo_handle_t* vts = dvd.Open(static_cast<int>(i));
      ASSERT_NE(vts, nullptr) << dvd.Reports();
      // libdvdread reads video_format 1 as PAL and 0 as NTSC.
      EXPECT_EQ(vts->vtsi_mat->vts_video_attr.video_format, disc->pal ? 1 : 0);
      ReadEveryCell(dvd, vts, static_cast<int>(i));
    }
    // An empty report string means the reader found nothing to complain about in any table or
    // block.
    EXPECT_EQ(dvd.Reports(), "");
  }
}

// lsdvd's summary of each title: length, chapters, audio and sub-picture streams.
TEST_F(DvdFolder, LsdvdListsTheTitles) {
  for (TDisc* disc : {pal_, ntsc_}) {
    SCOPED_TRACE(disc->pal ? "PAL" : "NTSC");
    ASSERT_TRUE(disc->Author(disc->titles.size(), true)) << ::testing::PrintToString(disc->log);
    std::string out;
    // -x prints each title's extended summary; a non-zero exit fails the test with lsdvd's output.
    ASSERT_EQ(test::RunCommand("lsdvd -x '" + disc->root.string() + "'", &out), 0) << out;
    for (size_t i = 0; i < disc->clips.size(); ++i) {
      const TClip& clip = disc->clips[i];
      // The length fits the seconds field because every clip is shorter than a minute.
      const std::string line = SafeFormat("Title: %.2d, Length: 00:00:%.2d", i + 1, clip.seconds);
      const size_t at = out.find(line);
      ASSERT_NE(at, std::string::npos) << line << "\n" << out;
      const std::string rest = out.substr(at, out.find('\n', at) - at);
      // One chapter more than listed, for the chapter at 0.
      EXPECT_NE(rest.find(SafeFormat("Chapters: %.2d", clip.chaptersMs.size() + 1)), std::string::npos) << rest;
      EXPECT_NE(rest.find("Audio streams: 01"), std::string::npos) << rest;
      EXPECT_NE(rest.find(SafeFormat("Subpictures: %.2d", clip.subtitle ? 1 : 0)), std::string::npos) << rest;
    }
    EXPECT_NE(out.find("Longest track:"), std::string::npos) << out;
    EXPECT_NE(out.find(disc->pal ? "Format: PAL" : "Format: NTSC"), std::string::npos) << out;
  }
}

// Without a menu, PlayDvd follows navigation from first play and lists the titles played, ending
// with "stop" when playback ends.
TEST_F(DvdFolder, LibdvdnavFollowsThePlayOptionsWithoutMenu) {
  using V = std::vector<std::string>;
  struct Case {
    size_t titles;
    bool loop;
    V expected;
  } cases[] = {
      {3, false, {"1", "2", "3", "stop"}},
      {3, true, {"1", "2", "3", "1"}},
      {1, false, {"1", "stop"}},
      {1, true, {"1", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.titles << " titles, loop " << c.loop);
    ASSERT_TRUE(pal_->Author(c.titles, c.loop)) << ::testing::PrintToString(pal_->log);
    EXPECT_EQ(test::PlayDvd(pal_->root, c.expected.size()), c.expected);
  }
  ASSERT_TRUE(ntsc_->Author(2, false));
  // The NTSC disc, authored with its two titles, stops after the second.
  EXPECT_EQ(test::PlayDvd(ntsc_->root, 3), (V{"1", "2", "stop"}));
}

// What mpv says beyond the DVD libraries' notes about a folder that is no drive (no
// device name, no decryption).
std::vector<std::string> PlayerComplaints(const std::string& out) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < out.size()) {
    size_t end = out.find('\n', from);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(from, end - from);
    from = end + 1;
    // Lines from the DVD libraries, and lines starting with "*", are the expected notes about a
    // folder that is not a drive.
    if (line.rfind("libdvdread:", 0) == 0 || line.rfind("libdvdnav:", 0) == 0 || line.rfind("*", 0) == 0) continue;
    // The stems match "Error"/"error", "fail"/"Fail"/"failed" and "Warning"/"warning" whatever the
    // case of the first letter.
    if (line.find("rror") != std::string::npos || line.find("ail") != std::string::npos ||
        line.find("arning") != std::string::npos)
      lines.push_back(line);
  }
  return lines;
}

TEST_F(DvdFolder, MpvPlaysEveryTitle) {
  for (TDisc* disc : {pal_, ntsc_}) {
    SCOPED_TRACE(disc->pal ? "PAL" : "NTSC");
    ASSERT_TRUE(disc->Author(disc->titles.size(), false));
    for (size_t i = 1; i <= disc->titles.size(); ++i) {
      std::string out;
      // mpv counts titles from 0. Titles this short end while its demuxer still probes,
      // so it reads on into the titles that follow (and warns that the requested title
      // is "not found" when the next one starts): only the first title set counts.
      const int rc = test::RunCommand(SafeFormat("mpv --no-config --msg-level=all=warn,cplayer=info,dvdnav=info 'dvd://%d' "
                                                 "--dvd-device='%s' --vo=null --ao=null --length=2",
                                                 i - 1, disc->root.string()),
                                      &out);
      EXPECT_EQ(rc, 0) << "title " << i << "\n" << out;
      const size_t first = out.find("switched to title: ");
      ASSERT_NE(first, std::string::npos) << out;
      // 19 is the length of "switched to title: ", so this extracts the number mpv printed and
      // compares it with i.
      EXPECT_EQ(out.substr(first + 19, out.find('\n', first) - first - 19), std::to_string(i)) << out;
      // Whatever size the clip had, the title plays at the full 720-pixel width of its standard.
      EXPECT_NE(out.find(disc->pal ? "VO: [null] 720x576" : "VO: [null] 720x480"), std::string::npos) << out;
      // The MP2 track of the clip reaches the disc as AC-3.
      EXPECT_NE(out.find("Audio --aid=1 (ac3"), std::string::npos) << out;
      EXPECT_EQ(PlayerComplaints(out), std::vector<std::string>{}) << "title " << i << "\n" << out;
    }
  }
}

// A menu VOB of one page whose entry buttons start the titles (menu chains 3.. with
// one page), followed by a closing still: one encoded picture per cell and the page's
// highlight sub-picture.
std::shared_ptr<TVobuCollection> MakeMenuVob(const TDisc& disc, size_t titles) {
  // One navy picture as an MPEG-2 elementary stream, in the disc's size and rate, serves as the
  // page for both cells.
  const fs::path picture = disc.tmp / "menu.m2v";
  if (!test::MakeMedia(picture, SafeFormat("-f lavfi -i color=c=navy:s=%s:r=%s -frames:v 1 -c:v mpeg2video "
                                           "-f mpeg2video",
                                           std::string(disc.pal ? "720x576" : "720x480"),
                                           std::string(disc.pal ? "25" : "30000/1001"))))
    return nullptr;
  const std::string data = test::ReadFile(picture);
  const std::vector<uint8_t> frame(data.begin(), data.end());
  // Removes the previous standard's menu VOB so the new one starts from an empty file.
  fs::remove(disc.dir / "VIDEO_TS.VOB");
  TFileCluster cluster;
  cluster.SetPath(disc.dir.string());
  // Title set 0 with the menu flag sets up VIDEO_TS.VOB.
  cluster.PrepareVobOutput(0, true);
  auto out = cluster.OpenWrite();
  auto collection = std::make_shared<TVobuCollection>();
  TDvdMux mux;
  TDvdMuxParams params;
  params.Standard = disc.pal ? "pal" : "ntsc";
  params.Collection = collection;
  params.Output = out.get();
  params.TotalDurationUs = 1000000;
  params.Streams = {{MPK_VIDEO, AV_CODEC_ID_MPEG2VIDEO, 0, ""}, {MPK_SUBPICTURE, AV_CODEC_ID_DVD_SUBTITLE, 0, ""}};
  if (!mux.Open(params)) return nullptr;

  auto page = std::make_shared<TNavHighlight>();
  for (size_t b = 1; b <= titles; ++b) {
    TNavButton button;
    button.XStart = 100;
    button.XEnd = 300;
    // Buttons 200 by 40 pixels, stacked 60 lines apart starting at y = 60.
    button.YStart = static_cast<uint16_t>(60 * b);
    button.YEnd = static_cast<uint16_t>(60 * b + 40);
    // Up and down wrap around: with three titles, button 1 goes up to 3 and button 3 goes down to
    // 1; left and right stay on the same button.
    button.Up = static_cast<uint8_t>(b == 1 ? titles : b - 1);
    button.Down = static_cast<uint8_t>(b == titles ? 1 : b + 1);
    button.Left = button.Right = static_cast<uint8_t>(b);
    // Button b links to program chain 2 + b, so button 1 opens chain 3, the first of the menu
    // chains that start a title.
    LinkPgcIf(button.Command, 0, CMP_NONE, 0, static_cast<uint16_t>(2 + b));
    page->Buttons.push_back(button);
  }
  const std::vector<uint8_t> spu = {0x00, 0x28, 0x00, 0x09, 0x11, 0x80, 0x74, 0x7C, 0x1A, 0x00, 0x00, 0x00, 0x21, 0x01,
                                    0x03, 0x20, 0x10, 0x04, 0x7F, 0xF0, 0x05, 0x00, 0xA0, 0x0F, 0x01, 0x40, 0x16, 0x06,
                                    0x00, 0x04, 0x00, 0x08, 0xFF, 0x00, 0x81, 0x00, 0x21, 0x02, 0xFF, 0xFF};
  // One frame on the 90 kHz clock: 3600 is 1/25 s and 3003 is 1001/30000 s.
  const int64_t frame90 = disc.pal ? 3600 : 3003;
  for (uint8_t cell = 1; cell <= 2; ++cell) {
    const int64_t dts = (cell - 1) * 45000;
    TMuxPacketDescriptor video;
    video.Kind = MPK_VIDEO;
    video.StreamId = 0xE0;
    video.CellId = cell;
    video.PictureType = PICT_I;
    video.GopTime = cell == 1 ? 0 : 45000;
    // The highlight sub-picture goes only into the first cell, before that cell's picture; the
    // second cell is the closing still.
    if (cell == 1) {
      TMuxPacketDescriptor sub;
      sub.Kind = MPK_SUBPICTURE;
      sub.StreamId = 0x20;
      sub.CellId = cell;
      sub.Highlight = page;
      TMuxPacketIn in;
      in.Pts = in.Dts = dts;
      in.Data = spu;
      in.StreamIndex = 1;
      in.Descriptor = &sub;
      if (!mux.Write(in)) return nullptr;
    }
    TMuxPacketIn in;
    in.Pts = dts + frame90;
    in.Dts = dts;
    in.Duration = frame90;
    in.Data = frame;
    in.StreamIndex = 0;
    in.Descriptor = &video;
    if (!mux.Write(in)) return nullptr;
  }
  // Finish completes the VOB and the collection's VOBU records; a failure here gives null, which
  // the test asserts against.
  if (!mux.Finish()) return nullptr;
  return collection;
}

TEST_F(DvdFolder, WithAMenuEveryButtonReachesItsTitle) {
  using V = std::vector<std::string>;
  struct Case {
    bool sequential, loop, autoStart;
    V expected;
  } cases[] = {
      // Back to the menu after each title, with the next title's entry highlighted.
      {false, false, false, {"menu 1", "1", "menu 2", "2", "menu 3", "3", "menu 1", "1"}},
      // Sequential: the titles in turn, then the menu (or title 1 again when looping).
      {true, false, false, {"menu 1", "1", "2", "3", "menu 1"}},
      {true, true, true, {"1", "2", "3", "1"}},
  };
  for (TDisc* disc : {pal_, ntsc_}) {
    SCOPED_TRACE(disc->pal ? "PAL" : "NTSC");
    const size_t n = disc->titles.size();
    auto menu = MakeMenuVob(*disc, n);
    ASSERT_NE(menu, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "sequential " << c.sequential << ", loop " << c.loop);
      TIfoJob job = disc->Job(n, c.loop);
      job.with_menu = true;
      job.menu = menu;
      // All of the disc's titles fit on one menu page.
      job.entries_per_page = {static_cast<int>(n)};
      job.sequential_playback = c.sequential;
      job.auto_start = c.autoStart;
      TLoggingObject sink;
      sink.LogCallback = [&](const void*, TSeverity, const std::string& t) { disc->log.push_back(t); };
      ASSERT_TRUE(MakeIfoStage()->WriteIfos(job, sink)) << ::testing::PrintToString(disc->log);
      TDvdRead dvd(disc->root);
      ASSERT_NE(dvd.Open(0), nullptr) << dvd.Reports();
      EXPECT_EQ(dvd.Reports(), "");
      V expected = c.expected;
      // The expected sequences are written for three titles; with two, title 3 and its menu stop
      // are removed.
      if (n == 2) {  // the NTSC disc: drop title 3 and its menu stop
        V two;
        for (const std::string& e : expected)
          if (e != "3" && e != "menu 3") two.push_back(e);
        expected = two;
      }
      // PressHighlighted presses whichever button is highlighted at each menu, and the entries
      // "menu k" record which button that was.
      EXPECT_EQ(test::PlayDvd(disc->root, expected.size(), test::TMenuAction::PressHighlighted), expected);
    }
    // Removes the menu VOB so later tests author the folder without a menu.
    fs::remove(disc->dir / "VIDEO_TS.VOB");
  }
}

TEST_F(DvdFolder, DvdunauthorDecompilesTheFolder) {
  ASSERT_TRUE(pal_->Author(pal_->titles.size(), true));
  test::TempDir work;
  std::string out;
  // dvdunauthor writes dvdauthor.xml into the current directory, so it runs from a temporary
  // folder.
  ASSERT_EQ(test::RunCommand("cd '" + work.path().string() + "' && dvdunauthor '" + pal_->dir.string() + "'", &out),
            0)
      << out;
  const std::string xml = test::ReadFile(work / "dvdauthor.xml");
  EXPECT_NE(xml.find("<titleset>"), std::string::npos) << xml;
  // Looping makes the end of the last title jump back to title 1, which shows up in the XML as
  // "jump title 1".
  EXPECT_NE(xml.find("jump title 1"), std::string::npos) << xml;
}

}  // namespace
}  // namespace vidoria

namespace vidoria {
namespace {

// The build as the front ends run it: the project's files through PrepareDvdBuild, the
// real title opener and multiplexer, and the IFO stage, end with a folder a DVD reader
// accepts.
TEST(DvdBuild, ABuildOfRealFilesEndsWithACompleteFolder) {
  test::TempDir tmp;
  for (const char* name : {"first", "second"})
    ASSERT_TRUE(test::MakeMedia(tmp / (std::string(name) + ".avi"),
                                "-f lavfi -i testsrc=size=352x288:rate=25:duration=2 -f lavfi -i sine=d=2 "
                                "-c:v mpeg4 -c:a mp2"));
  TMainThreadDispatcher dispatcher;
  AvConverter engine(dispatcher);
  std::vector<std::string> errors;
  engine.LogCallback = [&](const void*, TSeverity s, const std::string& t) {
    if (s == EVT_ERROR) errors.push_back(t);
  };
  TAuteurSettings settings;
  settings.Set_Gen_Workingfolder((tmp / "work").string());
  // A small target size for two 2-second clips.
  settings.Set_Enc_target_size(100);
  TVideo_segments_collection project;
  TMenuStorage menu;
  for (const char* name : {"first", "second"})
    ASSERT_NE(MakeSegment(tmp / (std::string(name) + ".avi"), settings, project, menu, engine), nullptr);
  // No menu, so the build's only stage after the titles is the IFO stage passed below.
  menu.Set_present(false);
  menu.loop_playback = false;
  engine.SetStages(nullptr, MakeIfoStage());
  // PrepareDvdBuild turns the settings, the project and the menu into the engine's jobs and says
  // where the DVD folder and the staging folder are.
  const TBuildSetup setup = PrepareDvdBuild(engine, settings, project, menu, MakeTitleOpener(DvdMuxSinkFactory(engine)));
  ASSERT_EQ(setup.result, TSetupResult::Ready) << setup.message;
  ASSERT_TRUE(engine.Start());
  // Without a menu, the test waits on the worker directly instead of pumping the dispatcher.
  engine.WaitUntilFinished();
  ASSERT_TRUE(engine.Succeeded()) << ::testing::PrintToString(errors);

  EXPECT_TRUE(fs::is_directory(setup.dvd_folder / "AUDIO_TS"));
  // AUDIO_TS must exist but stay empty.
  EXPECT_TRUE(fs::is_empty(setup.dvd_folder / "AUDIO_TS"));
  for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.BUP", "VTS_01_1.VOB",
                           "VTS_02_0.IFO", "VTS_02_0.BUP", "VTS_02_1.VOB"})
    EXPECT_TRUE(fs::is_regular_file(setup.dvd_folder / "VIDEO_TS" / name)) << name;
  EXPECT_FALSE(fs::exists(setup.staging)) << "the build's own folder became the DVD folder";
  TDvdRead dvd(setup.dvd_folder);
  ifo_handle_t* vmg = dvd.Open(0);
  ASSERT_NE(vmg, nullptr) << dvd.Reports();
  EXPECT_EQ(vmg->tt_srpt->nr_of_srpts, 2);
  for (int i = 1; i <= 2; ++i) {
    ifo_handle_t* vts = dvd.Open(i);
    ASSERT_NE(vts, nullptr) << dvd.Reports();
    ReadEveryCell(dvd, vts, i);
  }
  EXPECT_EQ(dvd.Reports(), "");
  // Two titles without a menu play in turn and then stop.
  EXPECT_EQ(test::PlayDvd(setup.dvd_folder, 3), (std::vector<std::string>{"1", "2", "stop"}));
}

// What each track is for, as the file marks it, reaches the disc's attribute records:
// a commentary (marked, or only titled so) is the director's comments, a second one
// the alternate comments, audio description is for the visually impaired, and subtitles
// for the hearing impaired are captions.
TEST(DvdBuild, TrackPurposesBecomeCodeExtensions) {
  test::TempDir tmp;
  test::WriteFile(tmp / "subs.srt", "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n");
  const fs::path film = tmp / "film.mkv";
  // One video, four audio copies of the sine (maps of input 1) and two subtitle copies of the SRT
  // (maps of input 2). Audio 1 is marked as a commentary and titled so, audio 2 only has a
  // commentary title, audio 3 is marked for the visually impaired; subtitle 0 is for the hearing
  // impaired and subtitle 1 is forced.
  ASSERT_TRUE(test::MakeMedia(
      film, "-f lavfi -i testsrc=size=352x288:rate=25:duration=2 -f lavfi -i sine=d=2 -i '" +
                (tmp / "subs.srt").string() +
                "' -map 0 -map 1 -map 1 -map 1 -map 1 -map 2 -map 2 -c:v mpeg4 -c:a mp2 -c:s srt "
                "-disposition:a:1 comment -metadata:s:a:1 title=Commentary "
                "-metadata:s:a:2 'title=Audio commentary by the director' -disposition:a:3 visual_impaired "
                "-disposition:s:0 hearing_impaired -disposition:s:1 forced"));
  TMainThreadDispatcher dispatcher;
  AvConverter engine(dispatcher);
  std::vector<std::string> errors;
  engine.LogCallback = [&](const void*, TSeverity s, const std::string& t) {
    if (s == EVT_ERROR) errors.push_back(t);
  };
  TAuteurSettings settings;
  settings.Set_Gen_Workingfolder((tmp / "work").string());
  settings.Set_Enc_target_size(100);
  TVideo_segments_collection project;
  TMenuStorage menu;
  // MakeSegment adds the file to the project and returns its segment, or null when the file cannot
  // be used.
  TVideoSegmentstorage* segment = MakeSegment(film, settings, project, menu, engine);
  ASSERT_NE(segment, nullptr);
  menu.Set_present(false);
  engine.SetStages(nullptr, MakeIfoStage());
  const TBuildSetup setup = PrepareDvdBuild(engine, settings, project, menu, MakeTitleOpener(DvdMuxSinkFactory(engine)));
  ASSERT_EQ(setup.result, TSetupResult::Ready) << setup.message;
  ASSERT_TRUE(engine.Start());
  engine.WaitUntilFinished();
  ASSERT_TRUE(engine.Succeeded()) << ::testing::PrintToString(errors);

  TDvdRead dvd(setup.dvd_folder);
  ifo_handle_t* vts = dvd.Open(1);
  ASSERT_NE(vts, nullptr) << dvd.Reports();
  const vtsi_mat_t& mat = *vts->vtsi_mat;
  // All four audio tracks reach the title set.
  ASSERT_EQ(mat.nr_of_vts_audio_streams, 4);
  EXPECT_EQ(mat.vts_audio_attr[0].code_extension, 0) << "nothing said: unspecified";
  EXPECT_EQ(mat.vts_audio_attr[1].code_extension, 3) << "director's comments";
  EXPECT_EQ(mat.vts_audio_attr[2].code_extension, 4) << "alternate director's comments";
  EXPECT_EQ(mat.vts_audio_attr[3].code_extension, 2) << "for the visually impaired";
  ASSERT_EQ(mat.nr_of_vts_subp_streams, 2);
  EXPECT_EQ(mat.vts_subp_attr[0].code_extension, 5) << "captions";
  EXPECT_EQ(mat.vts_subp_attr[1].code_extension, 9) << "forced";
}

}  // namespace
}  // namespace vidoria
