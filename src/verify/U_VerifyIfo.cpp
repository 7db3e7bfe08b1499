// The IFOs against each other: the manager's copies of each title set's attributes and
// titles, and every chain's cells against the cell address table.
#include "ifo/U_IfoLayout.h"
#include "platform/MessageFormat.h"
#include "verify/U_VerifyParts.h"

#include <algorithm>
#include <map>

namespace vidoria {

namespace {

// The address table may split one cell into several entries, so its extent is the lowest start and
// highest last over them. Entries for VOB 1 cell 1 at 0–99 and 200–299 give 0–299. A chain cell
// listing 0–299 then passes and one listing 0–99 is reported.
void CheckCells(const std::vector<TReadPgcEntry>& table, const std::vector<TReadCellAddress>& cadt,
                TVerifyReport& report) {
  // Each cell's extent over all its parts, looked up once: a damaged table can hold
  // tens of thousands of chains and cell addresses.
  std::map<std::pair<uint16_t, uint8_t>, std::pair<uint32_t, uint32_t>> extent;
  for (const TReadCellAddress& a : cadt) {
    auto [it, first] = extent.try_emplace({a.VobId, a.CellId}, a.Start, a.Last);
    if (!first) {
      it->second.first = std::min(it->second.first, a.Start);
      it->second.second = std::max(it->second.second, a.Last);
    }
  }
  for (const TReadPgcEntry& e : table) {
    // Entries without a chain have no cells to check.
    if (!e.Pgc) continue;
    for (size_t i = 0; i < e.Pgc->Cells.size(); ++i) {
      const TReadCell& c = e.Pgc->Cells[i];
      const auto it = extent.find({c.VobId, c.CellId});
      if (it == extent.end()) {
        report.Error("pgc", e.Pgc->Where, SafeFormat("cell %d names VOB %d cell %d, which the cell address table lacks",
                                                     i + 1, c.VobId, c.CellId));
        continue;
      }
      const auto [first, last] = it->second;
      if (c.FirstSector != first || c.LastSector != last)
        report.Error("pgc", e.Pgc->Where,
                     SafeFormat("cell %d covers sectors %d to %d; the cell address table has %d to %d", i + 1,
                                c.FirstSector, c.LastSector, first, last));
    }
  }
}

}  // namespace

void CheckIfoConsistency(const TDiscModel& disc, TVerifyReport& report) {
  if (disc.Ifos.empty() || !disc.Ifos[0].Valid) return;
  const TReadIfo& vmg = disc.Ifos[0];
  // TitleSets() counts the title sets VerifyDvd read in. Those stop short of the manager's count
  // when it exceeds 99 or when trailing title sets have no files.
  if (vmg.TitleSetCount != disc.TitleSets())
    report.Error("ifo-table", vmg.Name, SafeFormat("names %d title sets; %d were read", vmg.TitleSetCount,
                                                   disc.TitleSets()));
  CheckCells(vmg.MenuPgcs, vmg.MenuCells, report);

  // The title entries and the title sets' own tables.
  for (size_t t = 0; t < vmg.Titles.size(); ++t) {
    const TReadTitle& title = vmg.Titles[t];
    const std::string where = vmg.Name + SafeFormat(" title %d", t + 1);
    // The range check comes before disc.Ifos is indexed with it.
    if (title.TitleSet < 1 || title.TitleSet > disc.TitleSets()) {
      report.Error("ifo-table", where, SafeFormat("lies in title set %d; the disc has %d", title.TitleSet,
                                                  disc.TitleSets()));
      continue;
    }
    const TReadIfo& vts = disc.Ifos[title.TitleSet];
    // TitleInSet is 1-based. It is checked against PartsOfTitle's size before the index is used
    // below.
    if (title.TitleInSet < 1 || title.TitleInSet > vts.PartsOfTitle.size()) {
      report.Error("ifo-table", where, SafeFormat("is title %d of title set %d, which has %d", title.TitleInSet,
                                                  title.TitleSet, vts.PartsOfTitle.size()));
      continue;
    }
    const auto& chapters = vts.PartsOfTitle[title.TitleInSet - 1];
    // A differing chapter count is reported, yet the chapters the title set does list are still
    // checked.
    if (chapters.size() != title.Chapters)
      report.Error("ifo-table", where, SafeFormat("has %d chapters; its title set lists %d", title.Chapters,
                                                  chapters.size()));
    for (size_t c = 0; c < chapters.size(); ++c) {
      const TPtt& ptt = chapters[c];
      // The short-circuit keeps TitlePgcs from being indexed out of range. In the next line `||`
      // reads ProgramEntryCells only when pgcOk holds.
      const bool pgcOk = ptt.Pgc >= 1 && ptt.Pgc <= vts.TitlePgcs.size() && vts.TitlePgcs[ptt.Pgc - 1].Pgc;
      if (!pgcOk || ptt.Program < 1 || ptt.Program > vts.TitlePgcs[ptt.Pgc - 1].Pgc->ProgramEntryCells.size())
        report.Error("ifo-table", vts.Name, SafeFormat("title %d chapter %d points to PGC %d program %d, which does "
                                                       "not exist", title.TitleInSet, c + 1, ptt.Pgc, ptt.Program));
    }
  }

  // The manager keeps a copy of each title set's attributes (its header from byte 256).
  for (unsigned ts = 1; ts <= disc.TitleSets(); ++ts) {
    const TReadIfo& vts = disc.Ifos[ts];
    // Title sets that did not parse are skipped for cells, attributes and category alike.
    if (!vts.Valid) continue;
    CheckCells(vts.MenuPgcs, vts.MenuCells, report);
    CheckCells(vts.TitlePgcs, vts.TitleCells, report);
    // The manager's attribute table lists fewer title sets than were read. Nothing can be compared
    // for this one.
    if (ts > vmg.TitleSetAttributes.size()) {
      report.Error("attributes", vmg.Name, SafeFormat("the title set attribute table has no entry for title set %d", ts));
      continue;
    }
    const auto& copy = vmg.TitleSetAttributes[ts - 1];
    namespace h = layout::vtsi_mat;
    // Only as many bytes as both the copy and the header's attribute span hold are compared. The
    // reported byte adds vtsm_video_attr back, so it is an offset into the title set's header.
    const size_t n = std::min(copy.size(), h::attributes_end - h::vtsm_video_attr);
    const auto own = std::span<const uint8_t>(vts.Header).subspan(h::vtsm_video_attr, n);
    size_t diff = 0;
    while (diff < n && copy[diff] == own[diff]) ++diff;
    if (diff < n)
      report.Error("attributes", vmg.Name,
                   SafeFormat("its copy of title set %d's attributes differs from %s at byte %d", ts, vts.Name,
                              h::vtsm_video_attr + diff));
    // The category is stored big-endian: bytes 00 01 00 00 give 0x00010000.
    const uint32_t category = (static_cast<uint32_t>(vts.Header[h::vts_category]) << 24) |
                              (static_cast<uint32_t>(vts.Header[h::vts_category + 1]) << 16) |
                              (static_cast<uint32_t>(vts.Header[h::vts_category + 2]) << 8) |
                              vts.Header[h::vts_category + 3];
    if (vmg.TitleSetCategories[ts - 1] != category)
      report.Error("attributes", vmg.Name, SafeFormat("its copy of title set %d's category is %08X; %s has %08X", ts,
                                                      vmg.TitleSetCategories[ts - 1], vts.Name, category));
  }
}

}  // namespace vidoria
