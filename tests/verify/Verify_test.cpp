// The disc checker on real folders: ours (every kind of input file), one made by
// ffmpeg and dvdauthor, a disc image, and copies of ours with one fault each.
#include "cli/U_Cli.h"
#include "support/TestSupport.h"
#include "verify/U_Verify.h"
#include "verify/U_VerifyParts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

using test::Bytes;
const auto Read = test::ReadBytes;
const auto Write = test::WriteBytes;
const auto U32 = test::BigEndian32;

// Sectors of a VOB that hold a navigation pack (its PCI packet behind the system header).
std::vector<size_t> NavSectors(const Bytes& vob) {
  std::vector<size_t> out;
  // Looks only at whole 2048-byte sectors, each at fixed offsets: bytes 38 to 41 must be the
  // packet prefix 00 00 01 followed by stream id 0xBF, and byte 44 must be 0.
  for (size_t s = 0; s + 2048 <= vob.size(); s += 2048)
    if (vob[s + 38] == 0 && vob[s + 39] == 0 && vob[s + 40] == 1 && vob[s + 41] == 0xBF && vob[s + 44] == 0)
      out.push_back(s);
  return out;
}

// The offset of the first AC-3 packet's payload (its sub-stream byte) with a frame in it.
size_t FirstAc3Payload(const Bytes& vob) {
  for (size_t s = 0; s + 2048 <= vob.size(); s += 2048) {
    // The low three bits of byte 13 count stuffing bytes after the 14-byte pack header; with a
    // value of 0xF8 there, the first packet starts at s + 14.
    size_t at = s + 14 + (vob[s + 13] & 7);
    // Walks packets while each starts with the 00 00 01 prefix and its 9-byte fixed header lies
    // inside the sector; each step skips 6 bytes plus the packet's stated length.
    while (at + 9 < s + 2048 && vob[at] == 0 && vob[at + 1] == 0 && vob[at + 2] == 1) {
      const size_t length = static_cast<size_t>(vob[at + 4] << 8 | vob[at + 5]);
      if (vob[at + 3] == 0xBD) {
        // The sub-stream byte follows the 9 fixed header bytes and the number of header-data bytes
        // given in byte 8.
        const size_t payload = at + 9 + vob[at + 8];
        // Sub-stream bytes 0x80 to 0x87 are taken as AC-3, and the next byte must be non-zero for
        // the packet to count as holding a frame.
        if (vob[payload] >= 0x80 && vob[payload] <= 0x87 && vob[payload + 1] > 0) return payload;
      }
      at += 6 + length;
    }
  }
  // 0 means nothing was found; a real payload is never at 0, since it lies at least 23 bytes into
  // its sector.
  return 0;
}

// Empty when there are no findings, which the clean-disc test compares against directly.
std::string Listing(const TVerifyReport& r) {
  std::string s;
  for (const TFinding& f : r.Findings()) s += TVerifyReport::Line(f) + "\n";
  return s;
}

// Runs the CLI in-process with the program name as argv[0], fresh streams and an interrupt flag
// that is never set; out and err are replaced on every call.
int RunCli(std::vector<std::string> args, std::string& out, std::string& err) {
  args.insert(args.begin(), "vidoria-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  std::atomic<bool> interrupted{false};
  const int rc = cli::Run(static_cast<int>(argv.size()), argv.data(), o, e, interrupted);
  out = o.str();
  err = e.str();
  return rc;
}

// One small DVD of ours, built once: a menu, three titles from the three kinds of file
// the acceptance test uses (H.264/AAC MKV with a SubRip file, MPEG-4/MP3 AVI, MPEG-2/AC-3
// program stream), chapters.
class VerifyDisc : public ::testing::Test {
 protected:
  // Runs once for all tests of the fixture; the disc stays under dir_ until TearDownTestSuite, so
  // tests copy folder_ before changing anything in it.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    const test::TempDir& d = *dir_;
    // Both variables point into the scratch folder only while the build runs and are restored when
    // this function returns.
    test::ScopedEnv config{"XDG_CONFIG_HOME", (d / "config").string()};
    test::ScopedEnv state{"XDG_STATE_HOME", (d / "state").string()};
    // A failed ASSERT here only returns from this function; folder_ then stays empty and each test
    // fails at its own checks.
    ASSERT_TRUE(test::MakeMedia(d / "holiday.mkv",
                                "-f lavfi -i testsrc2=size=640x360:rate=25:duration=3 -f lavfi -i sine=f=440:d=3 "
                                "-c:v libx264 -preset ultrafast -c:a aac"));
    test::WriteFile(d / "holiday.srt", "1\n00:00:00,500 --> 00:00:02,000\n<i>Bonjour</i>\n");
    ASSERT_TRUE(test::MakeMedia(d / "party.avi", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i "
                                                 "sine=f=660:d=2:sample_rate=44100 -c:v mpeg4 -c:a libmp3lame"));
    ASSERT_TRUE(test::MakeMedia(d / "tv.mpg", "-f lavfi -i testsrc=size=720x576:rate=25:duration=2 -f lavfi -i "
                                              "sine=f=880:d=2:sample_rate=48000 -c:v mpeg2video -c:a ac3 -f vob"));
    std::string out, err;
    ASSERT_EQ(RunCli({"build", (d / "holiday.mkv").string(), "--sub", (d / "holiday.srt").string() + ":fr",
                      (d / "party.avi").string(), (d / "tv.mpg").string(), "--chapters", "0.02", "-o",
                      (d / "work").string()},
                     out, err),
              cli::kExitOk)
        << err;
    // The tests expect the built disc under work/holiday, with holiday.mkv as the first input.
    folder_ = d / "work" / "holiday";
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<test::TempDir> dir_;
  static fs::path folder_;
};
std::unique_ptr<test::TempDir> VerifyDisc::dir_;
fs::path VerifyDisc::folder_;

TEST_F(VerifyDisc, FindsNothingWrongWithOurFolderItsImageOrAFolderMadeByDvdauthor) {
  ASSERT_TRUE(fs::exists(folder_ / "VIDEO_TS" / "VIDEO_TS.IFO"));
  test::TempDir d;
  std::string log;
  // Makes a DVD-video image of our folder, so the checker also reads the same disc from an ISO
  // file.
  ASSERT_EQ(test::RunCommand("genisoimage -quiet -dvd-video -o '" + (d / "disc.iso").string() + "' '" +
                                 folder_.string() + "' 2>&1",
                             &log),
            0)
      << log;
  ASSERT_TRUE(test::MakeMedia(d / "pal.mpg", "-f lavfi -i testsrc=size=720x576:rate=25:duration=3 -f lavfi -i "
                                             "sine=f=440:d=3:sample_rate=48000 -target pal-dvd"));
  // dvdauthor is run twice into the same folder: -t adds the title, and -T then writes the disc's
  // manager.
  ASSERT_EQ(test::RunCommand("VIDEO_FORMAT=PAL dvdauthor -o '" + (d / "other").string() + "' -t '" +
                                 (d / "pal.mpg").string() + "' 2>&1 && VIDEO_FORMAT=PAL dvdauthor -o '" +
                                 (d / "other").string() + "' -T 2>&1",
                             &log),
            0)
      << log;
  // Four forms of input: the disc folder, its VIDEO_TS folder, the image and dvdauthor's folder;
  // each must give an empty listing and a zero summary.
  for (const fs::path& where : {folder_, folder_ / "VIDEO_TS", d / "disc.iso", d / "other"}) {
    SCOPED_TRACE(where.string());
    TVerifyReport report;
    std::string error;
    ASSERT_TRUE(VerifyDvd(where, report, error)) << error;
    EXPECT_EQ(Listing(report), "");
    EXPECT_EQ(report.Summary(), "0 errors, 0 warnings");
  }
}

// Each fault, made in a fresh copy of the folder, is found and named, in its file.
TEST_F(VerifyDisc, FindsAndNamesEachFault) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& videoTs)> spoil;
    const char* check;
    const char* where;
  } cases[] = {
      {"truncated VOB",
       [](const fs::path& v) { fs::resize_file(v / "VTS_01_1.VOB", fs::file_size(v / "VTS_01_1.VOB") / 2 + 100); },
       "vob-truncated", "VTS_01_1.VOB"},
      {"flipped byte in a PGC",
       [](const fs::path& v) {
         // The first title chain's cell count, in the IFO and its backup alike.
         for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
           Bytes b = Read(v / name);
           // The four bytes at 204 give the title chain table's sector; the four at table + 12
           // give the first chain's start within the table, and byte 3 from there is flipped.
           const size_t table = static_cast<size_t>(U32(b, 204)) * 2048;
           b[table + U32(b, table + 12) + 3] ^= 0xFF;
           Write(v / name, b);
         }
       },
       "pgc", "VTS_01_0.IFO title PGC 1"},
      {"missing BUP", [](const fs::path& v) { fs::remove(v / "VTS_02_0.BUP"); }, "bup-missing", "VTS_02_0.BUP"},
      {"wrong VOBU end address",
       [](const fs::path& v) {
         Bytes b = Read(v / "VTS_01_1.VOB");
         // at(1) throws unless the VOB has at least two navigation packs; byte 3 of the four-byte
         // field is its lowest, so XOR 1 moves the address by exactly one.
         b[NavSectors(b).at(1) + 0x407 + 8 + 3] ^= 0x01;
         Write(v / "VTS_01_1.VOB", b);
       },
       "vobu-end-address", "VTS_01_1.VOB sector"},
      {"SCR going backwards",
       [](const fs::path& v) {
         // A pack of the second VOBU takes the clock of the very first pack.
         Bytes b = Read(v / "VTS_01_1.VOB");
         // Three sectors past the second navigation pack lies inside the second VOBU; bytes 4 to 9
         // are a pack's clock, and the very first pack's is the earliest on the disc.
         const size_t s = NavSectors(b).at(1) + 3 * 2048;
         std::copy(b.begin() + 4, b.begin() + 10, b.begin() + static_cast<std::ptrdiff_t>(s + 4));
         Write(v / "VTS_01_1.VOB", b);
       },
       "scr", "VTS_01_1.VOB sector"},
      {"button to a title that does not exist",
       [](const fs::path& v) {
         Bytes b = Read(v / "VIDEO_TS.VOB");
         const size_t command = NavSectors(b).at(0) + 0x2D + 96 + 46 + 10;  // the first button's command
         // The disc has three titles, so a jump to 42 names none of them.
         const uint8_t jumpTitle42[8] = {0x30, 0x02, 0, 0, 0, 42, 0, 0};
         std::copy(jumpTitle42, jumpTitle42 + 8, b.begin() + static_cast<std::ptrdiff_t>(command));
         Write(v / "VIDEO_TS.VOB", b);
       },
       "jump-target", "VIDEO_TS.IFO menu PGC"},
      {"button highlighting a button its page lacks",
       [](const fs::path& v) {
         Bytes b = Read(v / "VIDEO_TS.VOB");
         const size_t command = NavSectors(b).at(0) + 0x2D + 96 + 46 + 10;  // the first button's command
         const uint8_t highlight9AndLinkPage1[8] = {0x56, 0x04, 0, 0, 0x24, 0x00, 0, 2};
         std::copy(highlight9AndLinkPage1, highlight9AndLinkPage1 + 8, b.begin() + static_cast<std::ptrdiff_t>(command));
         Write(v / "VIDEO_TS.VOB", b);
       },
       "menu-highlight", "VIDEO_TS.IFO menu PGC 2"},
      {"AC-3 pointer off its sync word",
       [](const fs::path& v) {
         Bytes b = Read(v / "VTS_03_1.VOB");
         const size_t payload = FirstAc3Payload(b);
         // An ASSERT inside the lambda returns from the lambda only; the case then checks an
         // unchanged copy and fails at its own expectation.
         ASSERT_NE(payload, 0u);
         // Bytes 2 and 3 after the sub-stream byte hold the pointer; adding one to its low byte
         // moves it one byte past where it pointed.
         ++b[payload + 3];
         Write(v / "VTS_03_1.VOB", b);
       },
       "ac3-pointer", "VTS_03_1.VOB sector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    // Every case gets a fresh copy, so only its own fault is present.
    fs::copy(folder_, d.path(), fs::copy_options::recursive);
    c.spoil(d / "VIDEO_TS");
    TVerifyReport report;
    std::string error;
    ASSERT_TRUE(VerifyDvd(d.path(), report, error)) << error;
    bool named = false;
    // Other findings may appear alongside; the one sought must be an error of the named check
    // whose place starts with `where`, e.g. any "VTS_01_1.VOB sector N".
    for (const TFinding& f : report.Findings())
      named = named || (f.Check == c.check && f.Severity == TFindingSeverity::Error &&
                        f.Where.rfind(c.where, 0) == 0);
    EXPECT_TRUE(named) << "expected " << c.check << " in " << c.where << ", found:\n" << Listing(report);
  }
}

// The command: one line per finding and a summary, or JSON; exit 1 on errors, 2 when
// there is nothing to check.
TEST_F(VerifyDisc, CommandPrintsFindingsAndExitsByTheirSeverity) {
  std::string out, err;
  // The clean folder prints only its summary line and exits OK.
  EXPECT_EQ(RunCli({"verify", folder_.string()}, out, err), cli::kExitOk) << err;
  EXPECT_EQ(out, folder_.string() + ": 0 errors, 0 warnings\n");

  test::TempDir d;
  fs::copy(folder_, d.path(), fs::copy_options::recursive);
  fs::remove(d / "VIDEO_TS" / "VIDEO_TS.BUP");
  // One error is enough for the failure exit code, and the listing comes before the summary line.
  EXPECT_EQ(RunCli({"verify", d.path().string()}, out, err), cli::kExitFailed);
  EXPECT_EQ(out, "error   bup-missing  VIDEO_TS.BUP: the backup of the IFO is missing\n" + d.path().string() +
                     ": 1 error, 0 warnings\n");
  // JSON mode prints the counts and the findings on one line instead of the text lines.
  EXPECT_EQ(RunCli({"verify", "--json", d.path().string()}, out, err), cli::kExitFailed);
  EXPECT_EQ(out,
            "{\"errors\":1,\"warnings\":0,\"suppressed\":0,\"findings\":[{\"severity\":\"error\",\"check\":\"bup-"
            "missing\",\"where\":\"VIDEO_TS.BUP\",\"text\":\"the backup of the IFO is missing\"}]}\n");
  // A path that does not exist is a usage error and is reported on err, not out.
  EXPECT_EQ(RunCli({"verify", (d / "nothing-here").string()}, out, err), cli::kExitUsage);
  EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
}

// The walk from first play on a disc model: a title only a missing button would reach,
// and two menu chains without cells that send the player to each other for ever.
TEST(VerifyNavigation, ReportsUnreachableTitlesAndLoopsThatNeverPlayVideo) {
  const TRawCommand jumpTitle1 = {0x30, 0x02, 0, 0, 0, 1, 0, 0};
  const TRawCommand jumpMenuPgc2 = {0x30, 0x06, 0, 2, 0, 0xC0, 0, 0};
  const TRawCommand linkPgc1 = {0x20, 0x04, 0, 0, 0, 0, 0, 1};
  const TRawCommand linkPgc2IfGprm0Is1 = {0x20, 0xA4, 0, 0, 0, 1, 0, 2};
  // A title chain with one cell that is also its program's entry cell, so reaching the title plays
  // video.
  TReadPgc title;
  title.ProgramEntryCells = {1};
  title.Cells = {TReadCell{}};
  struct Case {
    const char* name;
    std::vector<TRawCommand> firstPlay, menu1, menu2;
    std::vector<std::string> checks;
  } cases[] = {
      {"first play jumps to the title", {jumpTitle1}, {}, {}, {}},
      {"a menu without cells that links to itself",
       {jumpMenuPgc2},
       {linkPgc1},
       {linkPgc2IfGprm0Is1, linkPgc1},
       {"title-unreachable", "loop-without-video"}},
      {"a loop of menus with a way out", {jumpMenuPgc2}, {linkPgc2IfGprm0Is1, jumpTitle1}, {linkPgc1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDiscModel disc;
    disc.Ifos.resize(2);
    TReadIfo& vmg = disc.Ifos[0];
    vmg.Name = "VIDEO_TS.IFO";
    // The chained assignment sets all three flags to true.
    vmg.Manager = vmg.Valid = disc.Ifos[1].Valid = true;
    vmg.TitleSetCount = 1;
    vmg.Titles = {{1, 1, 1, 0}};
    // FirstPlay is given a value before -> is used on it.
    vmg.FirstPlay = TReadPgc{};
    vmg.FirstPlay->Pre = c.firstPlay;
    for (const auto* cmds : {&c.menu1, &c.menu2}) {
      TReadPgcEntry menu;
      menu.Pgc = TReadPgc{};
      menu.Pgc->Pre = *cmds;
      vmg.MenuPgcs.push_back(menu);
    }
    disc.Ifos[1].PartsOfTitle = {{{1, 1}}};
    disc.Ifos[1].TitlePgcs = {{0x81, title}};
    TVerifyReport report;
    // Both checks write into one report, and the expected checks are compared in the order they
    // were reported.
    CheckCommands(disc, report);
    CheckNavigation(disc, report);
    std::vector<std::string> found;
    for (const TFinding& f : report.Findings()) found.push_back(f.Check);
    EXPECT_EQ(found, c.checks) << Listing(report);
  }
}

}  // namespace
}  // namespace vidoria

namespace vidoria {
namespace {

// A menu of two pages on a disc model: page 1 (menu PGC 2) has 6 buttons, page 2 (menu
// PGC 3) has 3. First play opens page 1 through the title menu chain, which chooses
// button 1; page 1's last button turns to page 2. A player keeps the number highlighted
// across the turn unless a command chooses one.
TEST(VerifyNavigation, EveryWayIntoAMenuPageLeavesAButtonItHas) {
  // Page 1 is menu PGC 2 and page 2 is menu PGC 3, as the header comment numbers them.
  const TRawCommand jumpMenuPgc1 = {0x30, 0x06, 0, 1, 0, 0xC0, 0, 0};
  const TRawCommand highlight1AndLinkPage1 = {0x56, 0x04, 0, 0, 0x04, 0x00, 0, 2};
  const TRawCommand jumpPage2 = {0x30, 0x06, 0, 3, 0, 0xC0, 0, 0};
  const TRawCommand highlight1AndLinkPage2 = {0x56, 0x04, 0, 0, 0x04, 0x00, 0, 3};
  const TRawCommand highlight5AndLinkPage2 = {0x56, 0x04, 0, 0, 0x14, 0x00, 0, 3};
  const TRawCommand highlight1 = {0x56, 0x00, 0, 0, 0x04, 0x00, 0, 0};
  const TRawCommand highlight4 = {0x56, 0x00, 0, 0, 0x10, 0x00, 0, 0};
  const TRawCommand jumpTitle1 = {0x30, 0x02, 0, 0, 0, 1, 0, 0};
  struct Case {
    const char* name;
    TRawCommand turn;                     // page 1's button 6
    std::vector<TRawCommand> page2Pre;    // page 2's pre-commands
    std::vector<std::string> findings;    // "where: text"
  } cases[] = {
      {"the turn chooses the first button", highlight1AndLinkPage2, {}, {}},
      {"the turn keeps button 6",
       jumpPage2,
       {},
       {"VIDEO_TS.IFO menu PGC 2: button command 6 of cell 1/1 opens menu PGC 3 without choosing a button: button 6 "
        "stays highlighted, and the page has 3 buttons"}},
      {"the page chooses its own button", jumpPage2, {highlight1}, {}},
      {"the turn chooses a button the page lacks",
       highlight5AndLinkPage2,
       {},
       {"VIDEO_TS.IFO menu PGC 2: button command 6 of cell 1/1 highlights button 5 of menu PGC 3, which has 3 buttons"}},
      {"the page chooses a button it lacks",
       highlight1AndLinkPage2,
       {highlight4},
       {"VIDEO_TS.IFO menu PGC 3: pre command 1 highlights button 4 of menu PGC 3, which has 3 buttons"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDiscModel disc;
    disc.Ifos.resize(2);
    TReadIfo& vmg = disc.Ifos[0];
    vmg.Name = "VIDEO_TS.IFO";
    vmg.Manager = vmg.Valid = disc.Ifos[1].Valid = true;
    vmg.TitleSetCount = 1;
    vmg.Titles = {{1, 1, 1, 0}};
    vmg.FirstPlay = TReadPgc{};
    vmg.FirstPlay->Pre = {jumpMenuPgc1};
    TReadPgcEntry titleMenu;
    titleMenu.Pgc = TReadPgc{};
    // The title menu chain chooses button 1 on the way to page 1, so entering page 1 itself yields
    // no finding.
    titleMenu.Pgc->Pre = {highlight1AndLinkPage1};
    vmg.MenuPgcs.push_back(titleMenu);
    for (uint16_t vob : {1, 2}) {
      TReadPgcEntry page;
      page.Pgc = TReadPgc{};
      TReadCell cell;
      cell.VobId = vob;
      cell.CellId = 1;
      page.Pgc->Cells = {cell};
      page.Pgc->ProgramEntryCells = {1};
      // Only page 2 gets the case's pre commands; page 1 has none.
      if (vob == 2) page.Pgc->Pre = c.page2Pre;
      vmg.MenuPgcs.push_back(page);
    }
    // Buttons 1 to 5 jump to title 1; the sixth is the case's turn to page 2.
    TCellButtons page1{6, std::vector<TRawCommand>(5, jumpTitle1)};
    page1.Commands.push_back(c.turn);
    disc.NumberedButtons[{0, 1, 1}] = page1;
    // Page 2's buttons 2 and 3 go back to page 1 choosing button 1, which page 1 has, so they add
    // nothing to the findings.
    disc.NumberedButtons[{0, 2, 1}] = {3, {jumpTitle1, highlight1AndLinkPage1, highlight1AndLinkPage1}};
    disc.Ifos[1].PartsOfTitle = {{{1, 1}}};
    TReadPgc title;
    title.ProgramEntryCells = {1};
    title.Cells = {TReadCell{}};
    disc.Ifos[1].TitlePgcs = {{0x81, title}};
    TVerifyReport report;
    // Only CheckCommands runs here, so every finding must come from the menu highlight check, as
    // the loop below requires.
    CheckCommands(disc, report);
    std::vector<std::string> found;
    for (const TFinding& f : report.Findings()) {
      EXPECT_EQ(f.Check, "menu-highlight");
      EXPECT_EQ(f.Severity, TFindingSeverity::Error);
      found.push_back(f.Where + ": " + f.Text);
    }
    EXPECT_EQ(found, c.findings) << Listing(report);
  }
}

}  // namespace
}  // namespace vidoria
