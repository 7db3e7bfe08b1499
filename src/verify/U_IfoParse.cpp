/*
 * Turns the bytes of a VMG or VTS IFO into a TReadIfo and reports every inconsistency to the
 * TVerifyReport instead of stopping. ParseIfo checks the size and identifier, then hands off to
 * ParseManager or ParseTitleSet. Those find each table from its sector field through LocateTable;
 * chain tables go through ParsePgcTable (via ParseMenuTable for menus) into ParsePgc. All reads go
 * through TByteView, so a field past the end reads as 0, and explicit Has checks guard the places
 * where such a zero would mislead. A table that fails leaves its part of the result empty or
 * partial, and parsing goes on with the next table.
 */
#include "verify/U_IfoParse.h"

#include "ifo/U_IfoLayout.h"
#include "platform/MessageFormat.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace vidoria {

namespace {

namespace L = layout;
// Sector fields count 2048-byte units from the start of the file.
constexpr size_t kSector = 2048;
// More search pointers to one chain than a disc has titles or menus is no real disc's.
constexpr size_t kMaxSharers = 99;

// Holds references to ParseIfo's name and report and lives only inside that call.
struct TContext {
  TByteView file;
  const std::string& name;
  TVerifyReport& report;
};

// A table given by its sector field: its start, and its length from its last-byte
// field; false (with a finding) when it does not lie inside the file.
bool LocateTable(const TContext& c, uint32_t sector, size_t lastByteField, const char* table, size_t& start,
                 size_t& length) {
  // For example, sector 3 starts at byte 6144.
  start = static_cast<size_t>(sector) * kSector;
  // The table's four-byte last-byte field must be inside the file before it is read.
  if (!c.file.Has(start, lastByteField + 4)) {
    c.report.Error("ifo-table", c.name, SafeFormat("the %s at sector %d lies beyond the file's %d bytes", table, sector,
                                                    c.file.Size()));
    return false;
  }
  // The field holds the offset of the table's final byte, so the length is one more: 0x7FF gives
  // 2048 bytes.
  length = static_cast<size_t>(c.file.U32(start + lastByteField)) + 1;
  if (!c.file.Has(start, length)) {
    c.report.Error("ifo-table", c.name,
                   SafeFormat("the %s at sector %d claims %d bytes and runs past the end of the file", table, sector,
                              length));
    return false;
  }
  return true;
}

// Entries of `entrySize` bytes from `at` inside a table of `length` bytes.
bool EntriesFit(const TContext& c, const char* table, size_t count, size_t at, size_t entrySize, size_t length) {
  // Offsets are relative to the table start. Three entries of 8 bytes at offset 8 need a length of
  // at least 32.
  if (at + count * entrySize <= length) return true;
  c.report.Error("ifo-table", c.name,
                 SafeFormat("the %s lists %d entries that do not fit its %d bytes", table, count, length));
  return false;
}

// `at` and `limit` are absolute; limit is the end of the enclosing table. The view v starts at the
// chain, so the chain's own offsets are read relative to it. The first structural problem gives a
// finding and nullopt.
std::optional<TReadPgc> ParsePgc(const TContext& c, size_t at, size_t limit, std::string where) {
  auto bad = [&](std::string text) -> std::optional<TReadPgc> {
    c.report.Error("pgc", where, std::move(text));
    return std::nullopt;
  };
  // Clamping to the file size keeps the Sub below inside the bytes.
  limit = std::min(limit, c.file.Size());
  if (at + L::pgc::size > limit || !c.file.Has(at, L::pgc::size))
    return bad("the chain's header runs past the end of its table");
  TByteView v(c.file.Sub(at, limit - at));
  TReadPgc p;
  p.Where = where;
  const unsigned programs = v.U8(L::pgc::nr_of_programs), cells = v.U8(L::pgc::nr_of_cells);
  p.Next = v.U16(L::pgc::next_pgc_nr);
  p.Prev = v.U16(L::pgc::prev_pgc_nr);
  p.GoUp = v.U16(L::pgc::goup_pgc_nr);
  const size_t cmdAt = v.U16(L::pgc::command_tbl_offset), mapAt = v.U16(L::pgc::program_map_offset),
               playAt = v.U16(L::pgc::cell_playback_offset), posAt = v.U16(L::pgc::cell_position_offset);
  // A chain may have no cells and no programs; otherwise there must be at least one program and no
  // more programs than cells.
  if (programs > cells) return bad(SafeFormat("%d programs for %d cells", programs, cells));
  if (cells > 0 && programs == 0) return bad(SafeFormat("%d cells but no program", cells));
  if (cells > 0 && (playAt == 0 || posAt == 0)) return bad("cells without a cell playback or position table");
  if (programs > 0 && mapAt == 0) return bad("programs without a program map");
  // An offset of 0 means the part is absent; a nonzero offset may not point into the fixed header.
  for (size_t off : {cmdAt, mapAt, playAt, posAt})
    if (off != 0 && off < L::pgc::size) return bad(SafeFormat("a part at offset %d overlaps the chain's header", off));

  if (cmdAt) {
    const unsigned pre = v.U16(cmdAt + L::pgc_command_tbl::nr_of_pre),
                   post = v.U16(cmdAt + L::pgc_command_tbl::nr_of_post),
                   cell = v.U16(cmdAt + L::pgc_command_tbl::nr_of_cell);
    const size_t total = static_cast<size_t>(pre) + post + cell;
    if (total > 128) return bad(SafeFormat("%d commands (at most 128)", total));
    // Each command takes 8 bytes after the table's header.
    const size_t end = cmdAt + L::pgc_command_tbl::size + 8 * total;
    if (!v.Has(cmdAt, end - cmdAt)) return bad("the command table runs past the end of its table");
    // The 16-bit last-byte field is relative to cmdAt. With three commands it must be at least the
    // header size plus 23.
    if (v.U16(cmdAt + L::pgc_command_tbl::last_byte) + 1u < end - cmdAt)
      return bad("the command table's last byte comes before its commands end");
    // Pre, post and cell commands lie back to back, and take advances the shared cursor `next`, so
    // the three calls must stay in this order.
    size_t next = cmdAt + L::pgc_command_tbl::size;
    auto take = [&](std::vector<TRawCommand>& list, unsigned n) {
      for (unsigned i = 0; i < n; ++i, next += 8) {
        TRawCommand cmd{};
        // The Has check above guarantees that this Sub returns all 8 bytes.
        std::memcpy(cmd.data(), v.Sub(next, 8).data(), 8);
        list.push_back(cmd);
      }
    };
    take(p.Pre, pre);
    take(p.Post, post);
    take(p.CellCommands, cell);
  }
  if (programs) {
    if (!v.Has(mapAt, programs)) return bad("the program map runs past the end of its table");
    for (unsigned i = 0; i < programs; ++i) {
      const uint8_t entry = v.U8(mapAt + i);
      // Entry cells must lie in 1..cells and rise strictly: with 5 cells, the map {1,3,3} fails at
      // program 3.
      if (entry < 1 || entry > cells || (i > 0 && entry <= p.ProgramEntryCells.back()))
        return bad(SafeFormat("program %d starts at cell %d", i + 1, entry));
      p.ProgramEntryCells.push_back(entry);
    }
  }
  if (cells) {
    if (!v.Has(playAt, cells * L::cell_playback::size) || !v.Has(posAt, cells * L::cell_position::size))
      return bad("the cell tables run past the end of its table");
    for (unsigned i = 0; i < cells; ++i) {
      const size_t e = playAt + i * L::cell_playback::size, q = posAt + i * L::cell_position::size;
      TReadCell cell;
      cell.Category = v.U8(e + L::cell_playback::category);
      cell.StillTime = v.U8(e + L::cell_playback::still_time);
      cell.CellCommand = v.U8(e + L::cell_playback::cell_cmd_nr);
      cell.FirstSector = v.U32(e + L::cell_playback::first_sector);
      cell.LastVobuSector = v.U32(e + L::cell_playback::last_vobu_start_sector);
      cell.LastSector = v.U32(e + L::cell_playback::last_sector);
      cell.VobId = v.U16(q + L::cell_position::vob_id_nr);
      cell.CellId = v.U8(q + L::cell_position::cell_nr);
      // The sectors must run first ≤ last VOBU start ≤ last.
      if (cell.FirstSector > cell.LastVobuSector || cell.LastVobuSector > cell.LastSector)
        return bad(SafeFormat("cell %d has sectors %d, %d, %d out of order", i + 1, cell.FirstSector,
                              cell.LastVobuSector, cell.LastSector));
      // The check lets 0 through; any number beyond the cell-command list fails.
      if (cell.CellCommand > p.CellCommands.size())
        return bad(SafeFormat("cell %d runs cell command %d of %d", i + 1, cell.CellCommand, p.CellCommands.size()));
      p.Cells.push_back(cell);
    }
  }
  return p;
}

// A table of program chain search pointers (title table, or one menu language unit).
std::vector<TReadPgcEntry> ParsePgcTable(const TContext& c, size_t start, size_t length, const std::string& what) {
  std::vector<TReadPgcEntry> out;
  // Entries of this table that do not fit give a finding and an empty result.
  const unsigned n = c.file.U16(start + L::table_header::nr_of_entries);
  if (!EntriesFit(c, what.c_str(), n, L::table_header::size, L::pgci_srp::size, length)) return out;
  // Search pointers may share a chain (players and libdvdread allow it). A shared chain
  // is read once; a damaged table can point all its 65535 entries at one large chain,
  // so only so many sharers get a copy of it and the rest are reported in one finding.
  std::map<size_t, std::pair<size_t, size_t>> shared;  // offset -> (first entry, sharers)
  size_t dropped = 0, droppedFirst = 0;
  for (unsigned i = 0; i < n; ++i) {
    const size_t e = start + L::table_header::size + i * L::pgci_srp::size;
    TReadPgcEntry entry;
    entry.EntryId = c.file.U8(e + L::pgci_srp::entry_id);
    const size_t offset = c.file.U32(e + L::pgci_srp::pgc_start_byte);
    const std::string where = c.name + " " + what + " PGC " + std::to_string(i + 1);
    // Records the index of the first entry that uses this offset, with no sharers yet. `first` is
    // true only for the first occurrence, and even an offset out of range gets a slot.
    auto [it, first] = shared.try_emplace(offset, out.size(), 0);
    // The offset is relative to the table start and must lie past its header and inside it.
    if (offset < L::table_header::size || offset >= length) {
      c.report.Error("pgc", where, SafeFormat("starts at byte %d, outside its table of %d bytes", offset, length));
    } else if (first) {
      entry.Pgc = ParsePgc(c, start + offset, start + length, where);
    } else if (++it->second.second <= kMaxSharers) {
      entry.Pgc = out[it->second.first].Pgc;
      if (entry.Pgc) entry.Pgc->Where = where;
    } else if (dropped++ == 0) {
      droppedFirst = i + 1;
    }
    // Every pointer is pushed, even without a chain, so out[i] stays search pointer i + 1.
    out.push_back(std::move(entry));
  }
  if (dropped)
    c.report.Error("pgc", c.name + " " + what + " PGC " + std::to_string(droppedFirst),
                   SafeFormat("%d search pointers from this one on share a chain with more than %d others; they are "
                              "not followed", dropped, kMaxSharers));
  return out;
}

std::vector<TReadPgcEntry> ParseMenuTable(const TContext& c, uint32_t sector, const char* what) {
  size_t start = 0, length = 0;
  if (!LocateTable(c, sector, L::table_header::last_byte, what, start, length)) return {};
  const unsigned units = c.file.U16(start + L::table_header::nr_of_entries);
  // A table with no language units gives nothing and no finding.
  if (units == 0 || !EntriesFit(c, what, units, L::table_header::size, L::pgci_lu::size, length)) return {};
  // Players use the first language unit unless told otherwise; the checker follows it.
  const size_t offset = c.file.U32(start + L::table_header::size + L::pgci_lu::lang_start_byte);
  // The unit offset is relative to the menu table and must leave room for the unit's own header.
  if (offset < L::table_header::size || offset + L::table_header::size > length) {
    c.report.Error("ifo-table", c.name, SafeFormat("the %s's first language unit lies outside it", what));
    return {};
  }
  const size_t unitLength = static_cast<size_t>(c.file.U32(start + offset + L::table_header::last_byte)) + 1;
  if (offset + unitLength > length) {
    c.report.Error("ifo-table", c.name, SafeFormat("the %s's first language unit runs past its end", what));
    return {};
  }
  // Chain offsets inside a language unit are relative to the unit, so the unit's start is passed
  // as the table start.
  return ParsePgcTable(c, start + offset, unitLength, "menu");
}

std::vector<TReadCellAddress> ParseCellAddresses(const TContext& c, uint32_t sector, const char* what) {
  std::vector<TReadCellAddress> out;
  size_t start = 0, length = 0;
  if (!LocateTable(c, sector, L::table_header::last_byte, what, start, length)) return out;
  if (length < L::table_header::size) return out;
  // The number of entries comes from the table's length, and a partial entry at the end is
  // ignored. The header's count field is read as the number of VOBs instead.
  const size_t n = (length - L::table_header::size) / L::cell_adr::size;
  const unsigned vobs = c.file.U16(start + L::table_header::nr_of_entries);
  for (size_t i = 0; i < n; ++i) {
    const size_t e = start + L::table_header::size + i * L::cell_adr::size;
    TReadCellAddress a{c.file.U16(e + L::cell_adr::vob_id), c.file.U8(e + L::cell_adr::cell_id),
                       c.file.U32(e + L::cell_adr::start_sector), c.file.U32(e + L::cell_adr::last_sector)};
    // A bad entry is reported but kept, so positions in `out` still match the table.
    if (a.VobId == 0 || a.VobId > vobs || a.CellId == 0 || a.Start > a.Last)
      c.report.Error("ifo-table", c.name,
                     SafeFormat("%s entry %d: VOB %d of %d, cell %d, sectors %d to %d", what, i + 1, a.VobId, vobs,
                                a.CellId, a.Start, a.Last));
    out.push_back(a);
  }
  return out;
}

bool ParseVobuMap(const TContext& c, uint32_t sector, const char* what, std::vector<uint32_t>& out) {
  size_t start = 0, length = 0;
  if (!LocateTable(c, sector, L::vobu_admap::last_byte, what, start, length)) return false;
  // After the header come 4-byte sector numbers up to the table's end; fewer than 4 trailing bytes
  // are ignored.
  for (size_t at = L::vobu_admap::size; at + 4 <= length; at += 4) {
    const uint32_t s = c.file.U32(start + at);
    // Sectors must rise strictly. A break is reported, but the value is still kept.
    if (!out.empty() && s <= out.back())
      c.report.Error("ifo-table", c.name, SafeFormat("%s: VOBU %d at sector %d does not follow %d", what,
                                                      out.size() + 1, s, out.back()));
    out.push_back(s);
  }
  // A located but empty map still returns true.
  return true;
}

// The menu domain's tables, each optional (sector 0: absent).
void ParseMenus(const TContext& c, TReadIfo& ifo, uint32_t pgcs, uint32_t cells, uint32_t vobus) {
  if (pgcs) ifo.MenuPgcs = ParseMenuTable(c, pgcs, "menu chain table");
  if (cells) ifo.MenuCells = ParseCellAddresses(c, cells, "menu cell address table");
  if (vobus) ifo.HasMenuVobus = ParseVobuMap(c, vobus, "menu VOBU address map", ifo.MenuVobus);
}

void ParseManager(const TContext& c, TReadIfo& ifo) {
  namespace f = L::vmgi_mat;
  const TByteView& v = c.file;
  ifo.LastSector = v.U32(f::vmg_last_sector);
  ifo.IfoLastSector = v.U32(f::vmgi_last_sector);
  ifo.TitleSetCount = v.U16(f::vmg_nr_of_title_sets);
  ifo.MenuVobs = v.U32(f::vmgm_vobs);
  const uint32_t lastByte = v.U32(f::vmgi_last_byte), fp = v.U32(f::first_play_pgc);
  // A first-play offset of 0 means there is none. Otherwise it is a byte offset within the
  // management table, and the chain is read up to the table's last byte or the file's end,
  // whichever comes first.
  if (fp) {
    if (fp < L::pgc::size || fp > lastByte)
      c.report.Error("ifo-table", c.name, SafeFormat("the first-play chain at byte %d lies outside the table", fp));
    else
      ifo.FirstPlay = ParsePgc(c, fp, std::min<size_t>(lastByte + 1, v.Size()), c.name + " first-play PGC");
  }
  size_t start = 0, length = 0;
  if (LocateTable(c, v.U32(f::tt_srpt), L::table_header::last_byte, "title search table", start, length)) {
    const unsigned n = v.U16(start + L::table_header::nr_of_entries);
    if (EntriesFit(c, "title search table", n, L::table_header::size, L::title_info::size, length))
      for (unsigned i = 0; i < n; ++i) {
        const size_t e = start + L::table_header::size + i * L::title_info::size;
        // The fields are the number of parts, the title set, the title's number within that set,
        // and the set's start sector.
        ifo.Titles.push_back({v.U16(e + L::title_info::nr_of_ptts), v.U8(e + L::title_info::title_set_nr),
                              v.U8(e + L::title_info::vts_ttn), v.U32(e + L::title_info::title_set_sector)});
      }
  } else {
    c.report.Error("ifo-table", c.name, "no readable title search table");
  }
  if (LocateTable(c, v.U32(f::vts_atrt), L::table_header::last_byte, "title set attribute table", start, length)) {
    const unsigned n = v.U16(start + L::table_header::nr_of_entries);
    // The table lists one 4-byte offset per title set, each relative to the table start.
    if (EntriesFit(c, "title set attribute table", n, L::table_header::size, 4, length))
      for (unsigned i = 0; i < n; ++i) {
        const size_t offset = v.U32(start + L::table_header::size + 4 * i);
        const size_t rec = start + offset;
        const size_t recLength = static_cast<size_t>(v.U32(rec + L::vts_attributes::last_byte)) + 1;
        // A record must lie inside the table and be long enough to reach the menu VOB attributes.
        if (offset >= length || offset + recLength > length || recLength < L::vts_attributes::vtsm_vobs_attr) {
          c.report.Error("ifo-table", c.name, SafeFormat("title set attributes %d lie outside their table", i + 1));
          // Placeholders keep both vectors aligned with the title set numbers.
          ifo.TitleSetAttributes.emplace_back();
          ifo.TitleSetCategories.push_back(0);
          continue;
        }
        // Keeps the record's bytes from the menu VOB attributes to its end.
        auto bytes = v.Sub(rec + L::vts_attributes::vtsm_vobs_attr, recLength - L::vts_attributes::vtsm_vobs_attr);
        ifo.TitleSetAttributes.emplace_back(bytes.begin(), bytes.end());
        ifo.TitleSetCategories.push_back(v.U32(rec + L::vts_attributes::vts_cat));
      }
  }
  ParseMenus(c, ifo, v.U32(f::vmgm_pgci_ut), v.U32(f::vmgm_c_adt), v.U32(f::vmgm_vobu_admap));
}

void ParseTitleSet(const TContext& c, TReadIfo& ifo) {
  namespace f = L::vtsi_mat;
  const TByteView& v = c.file;
  ifo.LastSector = v.U32(f::vts_last_sector);
  ifo.IfoLastSector = v.U32(f::vtsi_last_sector);
  ifo.MenuVobs = v.U32(f::vtsm_vobs);
  ifo.TitleVobs = v.U32(f::vtstt_vobs);
  size_t start = 0, length = 0;
  if (LocateTable(c, v.U32(f::vts_ptt_srpt), L::table_header::last_byte, "part-of-title table", start, length)) {
    const unsigned n = v.U16(start + L::table_header::nr_of_entries);
    if (EntriesFit(c, "part-of-title table", n, L::table_header::size, 4, length)) {
      std::vector<size_t> offsets;
      // All offsets are read first because title i ends where title i + 1 begins; the last title
      // ends at the table's end.
      for (unsigned i = 0; i < n; ++i) offsets.push_back(v.U32(start + L::table_header::size + 4 * i));
      for (unsigned i = 0; i < n; ++i) {
        const size_t end = i + 1 < n ? offsets[i + 1] : length;
        std::vector<TPtt> chapters;
        if (offsets[i] > end || end > length) {
          c.report.Error("ifo-table", c.name, SafeFormat("part-of-title table: title %d lies outside it", i + 1));
        } else {
          // Each entry names a chain and a program. A partial entry before `end` is ignored.
          for (size_t at = offsets[i]; at + L::ptt_info::size <= end; at += L::ptt_info::size)
            chapters.push_back({v.U16(start + at + L::ptt_info::pgcn), v.U16(start + at + L::ptt_info::pgn)});
        }
        ifo.PartsOfTitle.push_back(std::move(chapters));
      }
    }
  }
  if (LocateTable(c, v.U32(f::vts_pgcit), L::table_header::last_byte, "title chain table", start, length))
    ifo.TitlePgcs = ParsePgcTable(c, start, length, "title");
  ParseMenus(c, ifo, v.U32(f::vtsm_pgci_ut), v.U32(f::vtsm_c_adt), v.U32(f::vtsm_vobu_admap));
  // The time map table is only located, so a bad position is reported; its contents are not read.
  if (v.U32(f::vts_tmapt)) LocateTable(c, v.U32(f::vts_tmapt), L::table_header::last_byte, "time map table", start, length);
  ifo.TitleCells = ParseCellAddresses(c, v.U32(f::vts_c_adt), "title cell address table");
  ifo.HasTitleVobus = ParseVobuMap(c, v.U32(f::vts_vobu_admap), "title VOBU address map", ifo.TitleVobus);
}

}  // namespace

TReadIfo ParseIfo(std::span<const uint8_t> bytes, const std::string& name, TVerifyReport& report) {
  TReadIfo ifo;
  ifo.Name = name;
  TContext c{TByteView(bytes), name, report};
  // Anything shorter than one sector has no room for the management table, and ifo.Valid stays
  // false.
  if (bytes.size() < kSector) {
    report.Error("ifo-table", name, SafeFormat("%d bytes: shorter than its management table", bytes.size()));
    return ifo;
  }
  ifo.Header.assign(bytes.begin(), bytes.begin() + kSector);
  // The first 12 bytes identify the file; the size check above guarantees they exist.
  const std::string id(reinterpret_cast<const char*>(bytes.data()), 12);
  ifo.Manager = id == "DVDVIDEO-VMG";
  if (!ifo.Manager && id != "DVDVIDEO-VTS") {
    report.Error("ifo-table", name, "no DVDVIDEO-VMG or DVDVIDEO-VTS identifier");
    return ifo;
  }
  // Valid means the identifier was recognized; table findings do not clear it.
  ifo.Valid = true;
  if (ifo.Manager) ParseManager(c, ifo);
  else ParseTitleSet(c, ifo);
  // The last-sector field counts from 0, so a field of 15 means 16 sectors, or 32768 bytes.
  if ((static_cast<size_t>(ifo.IfoLastSector) + 1) * kSector != bytes.size())
    report.Error("ifo-table", name, SafeFormat("its last sector field says %d sectors, the file has %d",
                                                static_cast<size_t>(ifo.IfoLastSector) + 1, bytes.size() / kSector));
  return ifo;
}

}  // namespace vidoria
