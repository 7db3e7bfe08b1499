#include "verify/U_Verify.h"

#include "platform/MessageFormat.h"
#include "verify/U_ReaderCrossCheck.h"
#include "verify/U_VerifyParts.h"

#include <algorithm>

namespace vidoria {

namespace {

// A disc names its title sets VTS_01 to VTS_99.
constexpr unsigned kMaxTitleSets = 99;

// The title sets to read: those the manager names, as far as a disc can hold them and
// as far as their files are there. A damaged count is reported once, and the work stays
// bounded by the files present instead of the number the manager claims.
unsigned TitleSetsToRead(const TDiscReader& reader, const TReadIfo& vmg, TVerifyReport& report) {
  if (!vmg.Valid) return 0;
  if (vmg.TitleSetCount > kMaxTitleSets)
    report.Error("ifo-table", vmg.Name,
                 SafeFormat("names %d title sets; a disc holds at most %d", vmg.TitleSetCount, kMaxTitleSets));
  const unsigned named = std::min<unsigned>(vmg.TitleSetCount, kMaxTitleSets);
  unsigned last = named;
  auto anyFile = [&](unsigned ts) {
    for (TDiscFile f : {TDiscFile::Ifo, TDiscFile::Bup, TDiscFile::MenuVobs, TDiscFile::TitleVobs})
      if (reader.Size(ts, f) >= 0) return true;
    return false;
  };
  while (last > 0 && !anyFile(last)) --last;
  if (last + 1 < named)
    report.Error("file-missing", TDiscReader::Name(last + 1, TDiscFile::Ifo),
                 SafeFormat("title sets %d to %d, which %s names, have no files", last + 1, named, vmg.Name));
  // One missing title set is reported file by file, as any missing file is.
  return last + 1 == named ? named : last;
}

// Following the commands looks each one's target up in its tables (menus by id, parts
// of titles), so the work grows with commands times table entries. A real disc, even
// a large one, stays far below this; a damaged one can hold millions of commands
// against 65535-entry tables, which would keep the checker busy for hours.
constexpr double kMaxNavigationWork = 2e8;

bool NavigationWithinReach(const TDiscModel& disc, TVerifyReport& report) {
  size_t commands = 0, widest = 1;
  auto count = [&](const TReadPgc& pgc) { commands += pgc.Pre.size() + pgc.Post.size() + pgc.CellCommands.size(); };
  for (const TReadIfo& ifo : disc.Ifos) {
    if (ifo.FirstPlay) count(*ifo.FirstPlay);
    for (const auto* table : {&ifo.MenuPgcs, &ifo.TitlePgcs})
      for (const TReadPgcEntry& e : *table)
        if (e.Pgc) count(*e.Pgc);
    size_t parts = 0;
    for (const auto& chapters : ifo.PartsOfTitle) parts += chapters.size();
    widest = std::max({widest, ifo.MenuPgcs.size(), ifo.TitlePgcs.size(), parts});
  }
  for (const auto& [cell, buttons] : disc.Buttons) commands += buttons.size();
  if (static_cast<double>(commands) * static_cast<double>(widest) <= kMaxNavigationWork) return true;
  report.Error("navigation-size", disc.Ifos[0].Name,
               SafeFormat("%d commands against tables of up to %d entries, far more than any disc holds: the commands "
                          "and the navigation are not followed", commands, widest));
  return false;
}

}  // namespace

bool VerifyDvd(const std::filesystem::path& where, TVerifyReport& report, std::string& error) {
  TDiscReader reader;
  if (!reader.Open(where, error)) return false;
  TDiscModel disc;
  std::vector<uint8_t> bytes;
  // Without its IFO the manager's backup stands in, as it does for a player.
  const bool haveVmg = reader.ReadWhole(0, TDiscFile::Ifo, bytes) || reader.ReadWhole(0, TDiscFile::Bup, bytes);
  if (!haveVmg) {
    error = SafeFormat("\"%s\" holds no readable VIDEO_TS.IFO", where.string());
    return false;
  }
  disc.Ifos.push_back(ParseIfo(bytes, TDiscReader::Name(0, TDiscFile::Ifo), report));
  const unsigned titleSets = TitleSetsToRead(reader, disc.Ifos[0], report);
  for (unsigned ts = 1; ts <= titleSets; ++ts) {
    bytes.clear();
    if (reader.ReadWhole(ts, TDiscFile::Ifo, bytes) || reader.ReadWhole(ts, TDiscFile::Bup, bytes))
      disc.Ifos.push_back(ParseIfo(bytes, TDiscReader::Name(ts, TDiscFile::Ifo), report));
    else
      disc.Ifos.emplace_back().Name = TDiscReader::Name(ts, TDiscFile::Ifo);
  }
  CheckFiles(reader, titleSets, report);
  // libdvdread's own reading is what most players on this platform rely on.
  std::vector<unsigned> present;
  for (unsigned ts = 0; ts <= titleSets; ++ts)
    if (reader.Size(ts, TDiscFile::Ifo) >= 0 || reader.Size(ts, TDiscFile::Bup) >= 0) present.push_back(ts);
  CrossCheckWithLibdvdread(reader, present, report);
  CheckIfoConsistency(disc, report);
  for (unsigned ts = 0; ts <= titleSets; ++ts) {
    if (!disc.Ifos[ts].Valid) continue;
    CheckVobSet(reader, ts, true, disc, report);
    if (ts > 0) CheckVobSet(reader, ts, false, disc, report);
  }
  if (NavigationWithinReach(disc, report)) {
    CheckCommands(disc, report);
    CheckNavigation(disc, report);
  }
  return true;
}

}  // namespace vidoria
