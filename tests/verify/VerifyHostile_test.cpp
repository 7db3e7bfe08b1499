// The checker on discs made to hurt it: IFOs with a few bytes changed, counts no disc
// can hold, and a library that crashes or hangs on what it is given. It must always
// come back with findings, in bounded time and with a bounded list.
#include "cli/U_Cli.h"
#include "ifo/U_IfoLayout.h"
#include "support/TestSupport.h"
#include "verify/U_IfoParse.h"
#include "verify/U_Isolated.h"
#include "verify/U_Verify.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace vidoria {
namespace {
namespace fs = std::filesystem;
namespace L = layout;

using test::Bytes;
const auto Read = test::ReadBytes;
const auto Write = test::WriteBytes;
const auto U32 = test::BigEndian32;

std::string Listing(const TVerifyReport& r) {
  std::string s;
  for (const TFinding& f : r.Findings()) s += TVerifyReport::Line(f) + "\n";
  return s;
}

// A small DVD of ours with a menu and one short title, built once.
class VerifyHostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    const test::TempDir& d = *dir_;
    test::ScopedEnv config{"XDG_CONFIG_HOME", (d / "config").string()};
    test::ScopedEnv state{"XDG_STATE_HOME", (d / "state").string()};
    ASSERT_TRUE(test::MakeMedia(d / "tv.mpg", "-f lavfi -i testsrc=size=720x576:rate=25:duration=1 -f lavfi -i "
                                              "sine=f=880:d=1:sample_rate=48000 -c:v mpeg2video -c:a ac3 -f vob"));
    const std::string args[] = {"vidoria-cli", "build", (d / "tv.mpg").string(), "-o", (d / "work").string()};
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    std::atomic<bool> interrupted{false};
    ASSERT_EQ(cli::Run(static_cast<int>(argv.size()), argv.data(), out, err, interrupted), cli::kExitOk) << err.str();
    folder_ = d / "work" / "tv";
    ASSERT_TRUE(fs::exists(folder_ / "VIDEO_TS" / "VTS_01_0.IFO"));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Places worth changing in an IFO: every field of its management table's first 256
  // bytes (counts, sizes, the tables' sectors) and the start of each table it names.
  static std::vector<size_t> Targets(const Bytes& ifo, bool manager) {
    std::set<size_t> at;
    for (size_t f = 0; f < 256; f += 4) at.insert(f);
    const size_t first = manager ? L::vmgi_mat::tt_srpt : L::vtsi_mat::vts_ptt_srpt;
    const size_t last = manager ? L::vmgi_mat::vmgm_vobu_admap : L::vtsi_mat::vts_vobu_admap;
    for (size_t field = first; field <= last; field += 4) {
      const size_t table = static_cast<size_t>(U32(ifo, field)) * 2048;
      for (size_t f = 0; table && f < 96; f += 4)
        if (table + f + 4 <= ifo.size()) at.insert(table + f);
    }
    if (manager && U32(ifo, L::vmgi_mat::first_play_pgc))
      for (size_t f = 0; f < 96; f += 4) at.insert(U32(ifo, L::vmgi_mat::first_play_pgc) + f);
    return {at.begin(), at.end()};
  }

  static std::unique_ptr<test::TempDir> dir_;
  static fs::path folder_;
};
std::unique_ptr<test::TempDir> VerifyHostile::dir_;
fs::path VerifyHostile::folder_;

// Each IFO with four bytes inverted at one place after another (its backup left as
// it was): the checker comes back every time, with at least the differing backup
// among its findings. libdvdread, which the checker asks for its opinion, crashes on
// some of these; that must cost a finding, not the checker.
TEST_F(VerifyHostile, ComesBackWithFindingsFromEveryIfoWithFourBytesChanged) {
  test::TempDir d;
  fs::copy(folder_, d.path(), fs::copy_options::recursive);
  size_t runs = 0, readerCrashes = 0;
  for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO"}) {
    const fs::path file = d / "VIDEO_TS" / name;
    const Bytes original = Read(file);
    for (size_t at : Targets(original, std::string(name) == "VIDEO_TS.IFO")) {
      SCOPED_TRACE(std::string(name) + " byte " + std::to_string(at));
      Bytes b = original;
      for (size_t k = 0; k < 4; ++k) b[at + k] ^= 0xFF;
      Write(file, b);
      TVerifyReport report;
      std::string error;
      ASSERT_TRUE(VerifyDvd(d.path(), report, error)) << error;
      EXPECT_TRUE(report.Has("bup-differs")) << Listing(report);
      EXPECT_LE(report.Findings().size(), 2000u);
      for (const TFinding& f : report.Findings())
        if (f.Check == "libdvdread" && f.Text.find("crashes") != std::string::npos) ++readerCrashes;
      ++runs;
    }
    Write(file, original);
  }
  EXPECT_GT(runs, 100u);
  std::printf("%zu changed IFOs checked; libdvdread crashed on %zu of them\n", runs, readerCrashes);
}

void Put16(Bytes& b, size_t at, size_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes& b, size_t at, size_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

// Sets a 16-bit count, given the IFO, to 65535.
std::function<void(Bytes&)> CountToMax(std::function<size_t(const Bytes&)> field) {
  return [field](Bytes& b) { Put16(b, field(b), 0xFFFF); };
}

// A program chain with `cells` cells (all naming VOB 1 cell 1) and these pre commands.
Bytes Chain(size_t cells, const std::vector<TRawCommand>& pre) {
  namespace P = L::pgc;
  const size_t cmdAt = P::size, mapAt = cmdAt + L::pgc_command_tbl::size + pre.size() * L::pgc_command_tbl::command_size,
               playAt = mapAt + 2, posAt = playAt + cells * L::cell_playback::size;
  Bytes chain(posAt + cells * L::cell_position::size);
  if (!pre.empty()) {
    Put16(chain, P::command_tbl_offset, cmdAt);
    Put16(chain, cmdAt + L::pgc_command_tbl::nr_of_pre, pre.size());
    Put16(chain, cmdAt + L::pgc_command_tbl::last_byte, mapAt - cmdAt - 1);
    for (size_t i = 0; i < pre.size(); ++i)
      std::copy(pre[i].begin(), pre[i].end(),
                chain.begin() + static_cast<std::ptrdiff_t>(cmdAt + L::pgc_command_tbl::size + 8 * i));
  }
  if (cells) {
    chain[P::nr_of_programs] = 1;
    chain[P::nr_of_cells] = static_cast<uint8_t>(cells);
    Put16(chain, P::program_map_offset, mapAt);
    Put16(chain, P::cell_playback_offset, playAt);
    Put16(chain, P::cell_position_offset, posAt);
    chain[mapAt] = 1;
  }
  for (size_t i = 0; i < cells; ++i) {
    Put16(chain, posAt + i * L::cell_position::size + L::cell_position::vob_id_nr, 1);
    chain[posAt + i * L::cell_position::size + L::cell_position::cell_nr] = 1;
  }
  return chain;
}

// A chain table of `pointers` search pointers with entry byte `entryId`, pointer i
// leading to chain i modulo their number.
Bytes ChainTable(const std::vector<Bytes>& chains, size_t pointers, uint8_t entryId) {
  const size_t first = L::table_header::size + pointers * L::pgci_srp::size;
  Bytes table(first);
  std::vector<size_t> at;
  for (const Bytes& c : chains) {
    at.push_back(table.size());
    table.insert(table.end(), c.begin(), c.end());
  }
  Put16(table, L::table_header::nr_of_entries, pointers);
  Put32(table, L::table_header::last_byte, table.size() - 1);
  for (size_t i = 0; i < pointers; ++i) {
    table[L::table_header::size + i * L::pgci_srp::size + L::pgci_srp::entry_id] = entryId;
    Put32(table, L::table_header::size + i * L::pgci_srp::size + L::pgci_srp::pgc_start_byte, at[i % at.size()]);
  }
  return table;
}

// Appends a table to a title set's IFO in sectors of its own, points `field` at it and
// makes the IFO's length say so.
void AppendTable(Bytes& ifo, size_t field, const Bytes& table) {
  Put32(ifo, field, ifo.size() / 2048);
  ifo.insert(ifo.end(), table.begin(), table.end());
  ifo.resize((ifo.size() + 2047) / 2048 * 2048);
  Put32(ifo, L::vtsi_mat::vtsi_last_sector, ifo.size() / 2048 - 1);
}

// 65535 title search pointers all leading to one chain of 255 cells and 128 commands:
// 540 KB that a careless reader blows up into 16 million cells.
void PointEveryTitleChainAtOneLargeChain(Bytes& ifo) {
  const std::vector<TRawCommand> linkPgc1(128, TRawCommand{0x20, 0x04, 0, 0, 0, 0, 0, 1});
  AppendTable(ifo, L::vtsi_mat::vts_pgcit, ChainTable({Chain(255, linkPgc1)}, 65535, 0x81));
}

// 12800 jumps to the root menu (id 3), which the title set lacks, each looked for among 65535 menu chains:
// a billion look-ups, twice.
void JumpToAMissingMenuAmong65535(Bytes& ifo) {
  const std::vector<TRawCommand> jumpToMenu3(128, TRawCommand{0x30, 0x06, 0, 0, 1, 0x83, 0, 0});
  std::vector<Bytes> titles;
  for (int i = 0; i < 100; ++i) titles.push_back(Chain(0, jumpToMenu3));
  AppendTable(ifo, L::vtsi_mat::vts_pgcit, ChainTable(titles, titles.size(), 0x81));
  // The menu table: one language unit, whose chains all are title menus (id 2).
  const Bytes menus = ChainTable({Chain(0, {})}, 65535, 0x82);
  constexpr size_t unitAt = L::table_header::size + L::pgci_lu::size;
  Bytes unit(unitAt);
  Put16(unit, L::table_header::nr_of_entries, 1);
  Put32(unit, L::table_header::last_byte, unitAt + menus.size() - 1);
  unit[L::table_header::size + L::pgci_lu::lang_code] = 'e';
  unit[L::table_header::size + L::pgci_lu::lang_code + 1] = 'n';
  unit[L::table_header::size + L::pgci_lu::exists] = 0x80;
  Put32(unit, L::table_header::size + L::pgci_lu::lang_start_byte, unitAt);
  unit.insert(unit.end(), menus.begin(), menus.end());
  AppendTable(ifo, L::vtsi_mat::vtsm_pgci_ut, unit);
}

// A manager that names 65535 title sets or titles, a title set whose chain table claims
// 65535 chains or points them all at one, or whose commands would each search 65535
// menus: the checker reads no more than a disc can
// hold, says so, and lists a bounded number of findings with a line for the rest.
TEST_F(VerifyHostile, AbsurdCountsEndInABoundedListOfFindings) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(Bytes&)> spoil;
    const char* says;
  } cases[] = {
      {"65535 title sets", "VIDEO_TS", CountToMax([](const Bytes&) { return L::vmgi_mat::vmg_nr_of_title_sets; }),
       "names 65535 title sets; a disc holds at most 99"},
      {"65535 title chains", "VTS_01_0", CountToMax([](const Bytes& b) {
         return static_cast<size_t>(U32(b, L::vtsi_mat::vts_pgcit)) * 2048 + L::table_header::nr_of_entries;
       }),
       "lists 65535 entries"},
      {"65535 titles", "VIDEO_TS", CountToMax([](const Bytes& b) {
         return static_cast<size_t>(U32(b, L::vmgi_mat::tt_srpt)) * 2048 + L::table_header::nr_of_entries;
       }),
       "title search table lists 65535 entries"},
      {"65535 title chains sharing one of 255 cells", "VTS_01_0", PointEveryTitleChainAtOneLargeChain,
       "65435 search pointers from this one on share a chain with more than 99 others"},
      {"12800 jumps to a menu missing among 65535", "VTS_01_0", JumpToAMissingMenuAmong65535,
       "commands against tables of up to 65535 entries, far more than any disc holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    fs::copy(folder_, d.path(), fs::copy_options::recursive);
    for (const char* ext : {".IFO", ".BUP"}) {
      const fs::path file = d / "VIDEO_TS" / (std::string(c.file) + ext);
      Bytes b = Read(file);
      c.spoil(b);
      Write(file, b);
    }
    TVerifyReport report;
    std::string error;
    ASSERT_TRUE(VerifyDvd(d.path(), report, error)) << error;
    const std::string listing = Listing(report);
    EXPECT_NE(listing.find(c.says), std::string::npos) << listing;
    EXPECT_LE(report.Findings().size(), 300u) << listing;
  }
}

// Whatever a step does in its child, the caller hears how it ended, and the steps
// after it still run.
TEST(Isolated, ReportsEachStepsEndAndGoesOnAfterACrashOrAHang) {
  const auto steps = RunIsolated(
      5,
      [](size_t i, const TSay& say) {
        say("step " + std::to_string(i) + "\nsecond line");
        if (i == 1) ::raise(SIGSEGV);
        if (i == 2) std::abort();
        if (i == 3)
          for (;;) ::pause();
        return i == 4;
      },
      std::chrono::milliseconds(500), std::chrono::minutes(10));
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].End, TIsolatedEnd::Done);
  EXPECT_FALSE(steps[0].Result);
  EXPECT_EQ(steps[0].Said, std::vector<std::string>{"step 0 second line"});
  for (size_t i : {1, 2}) {
    EXPECT_EQ(steps[i].End, TIsolatedEnd::Crashed) << i;
    EXPECT_TRUE(steps[i].Signal != 0 || steps[i].ExitCode != 0) << i;
    EXPECT_EQ(steps[i].Said.size(), 1u) << i;
  }
  EXPECT_EQ(steps[3].End, TIsolatedEnd::TimedOut);
  EXPECT_EQ(steps[4].End, TIsolatedEnd::Done);
  EXPECT_TRUE(steps[4].Result);
  EXPECT_EQ(steps[4].Said, std::vector<std::string>{"step 4 second line"});

  // Steps that all hang end at the limit each, and within the total all together.
  const auto hung = RunIsolated(
      5,
      [](size_t, const TSay&) {
        for (;;) ::pause();
        return true;
      },
      std::chrono::milliseconds(300), std::chrono::milliseconds(700));
  EXPECT_EQ(hung[0].End, TIsolatedEnd::TimedOut);
  EXPECT_EQ(hung[4].End, TIsolatedEnd::NotRun);

  // A step that talks without end is heard up to a point, and the rest counted.
  const auto talkative = RunIsolated(
      1,
      [](size_t, const TSay& say) {
        for (int i = 0; i < 1500; ++i) say("zero check failed");
        return true;
      },
      std::chrono::minutes(1), std::chrono::minutes(1));
  EXPECT_EQ(talkative[0].End, TIsolatedEnd::Done);
  EXPECT_EQ(talkative[0].Said.size(), 1000u);
  EXPECT_EQ(talkative[0].Unsaid, 500u);
}

// Findings of one kind beyond the first ones, in one file or in all of them, are
// counted in one line after the last one listed; the totals count them all.
TEST(VerifyReportCaps, ListsTheFirstFindingsOfAKindAndCountsTheRest) {
  TVerifyReport report;
  for (int i = 0; i < 50; ++i) report.Error("scr", "VTS_01_1.VOB sector " + std::to_string(i), "backwards");
  for (int ts = 1; ts <= 1000; ++ts) report.Error("file-missing", "VTS_" + std::to_string(ts) + "_0.IFO", "missing");
  report.Warning("libdvdread", "VIDEO_TS.IFO", "one");
  const auto& f = report.Findings();
  ASSERT_EQ(f.size(), 20u + 1 + 100 + 1 + 1);
  EXPECT_EQ(TVerifyReport::Line(f[19]), "error   scr  VTS_01_1.VOB sector 19: backwards");
  EXPECT_EQ(TVerifyReport::Line(f[20]), "error   scr  VTS_01_1.VOB: … and 30 more like this");
  EXPECT_EQ(TVerifyReport::Line(f[120]), "error   file-missing  VTS_100_0.IFO: missing");
  EXPECT_EQ(TVerifyReport::Line(f[121]), "error   file-missing  … and 900 more like this in other places");
  EXPECT_EQ(TVerifyReport::Line(f[122]), "warning libdvdread  VIDEO_TS.IFO: one");
  EXPECT_EQ(report.Summary(), "1050 errors, 1 warning (930 repeated findings not listed)");
}

}  // namespace
}  // namespace vidoria
