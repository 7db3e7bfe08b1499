/*
 * Builds the byte images of the title set and video manager IFO files and writes each one together
 * with its backup copy. Each builder reserves a zeroed header sector, appends its tables through
 * Place so that each starts on a sector boundary, and keeps each table's start sector. It then
 * pads to a whole sector and patches the header fields, because several of them depend on the
 * final size. The writer's Ok flag is checked once, after all patches, so one check covers every
 * field that overflowed. SaveIfoAndBackup writes the same bytes to the .IFO file and to its .BUP
 * twin.
 */
#include "ifo/U_Ifo.h"

#include "ifo/U_IfoLayout.h"
#include "platform/FileLock.h"
#include "platform/MessageFormat.h"

#include <fstream>

namespace vidoria {

namespace {

// Stores the message only when the caller asked for one, and always returns false so that callers
// can write `return Fail(...)`.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Appends a table from the next free sector and reports that sector.
template <typename WriteFn>
bool Place(TByteWriter& w, uint32_t& sector, WriteFn&& write) {
  // Padding first makes the size a whole number of sectors, so the division below is exact. After
  // the header sector alone, the first table lands at sector 1.
  w.PadToSector();
  sector = static_cast<uint32_t>(w.Size() / kIfoSectorSize);
  return write();
}

// The mode a newly created file gets: 0666 less the process's umask (read without
// changing it), or 0644 when the kernel does not tell.
std::filesystem::perms CreationMode() {
  // Used when the status file is unreadable or has no Umask line, which gives 0644.
  unsigned mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0) {
      // The text after "Umask:" is octal; stoul skips the tab before the digits.
      mask = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
      break;
    }
  // For example, mask 022 gives 0666 & ~022 = 0644, and mask 077 gives 0600.
  return static_cast<std::filesystem::perms>(0666 & ~mask);
}

// Replaces the file whole, then gives it the mode of the VOBs beside it: the atomic
// writer keeps its files private, but a DVD folder is made to be burned and shared.
bool WriteShared(const std::filesystem::path& file, std::string_view data, std::string* error) {
  // The mode is set only after the file has been fully replaced, so a failed write never changes
  // permissions.
  if (!WriteFileAtomically(file, data, error)) return false;
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing.
  std::filesystem::permissions(file, CreationMode(), ec);
  if (ec) return Fail(error, SafeFormat("cannot set the permissions of \"%s\": %s", file.string(), ec.message()));
  return true;
}

// Exact only after PadToSector, which every caller runs first.
uint32_t Sectors(const TByteWriter& w) { return static_cast<uint32_t>(w.Size() / kIfoSectorSize); }

}  // namespace

// The record the video manager's title set attribute table keeps for one title set: its menu and
// title stream attributes.
TTitleSetAttributes TitleSetAttributesOf(const TVtsIfo& vts) {
  TTitleSetAttributes a;
  a.Category = 0;  // the title set header's category field, which stays 0
  a.Menu = vts.MenuAttributes;
  a.Title = vts.TitleAttributes;
  return a;
}

bool BuildVtsIfo(const TVtsIfo& vts, std::vector<uint8_t>& out, std::string* error) {
  // With no title VOB, the title VOB start and the last sector would describe an empty set.
  if (vts.TitleVobSectors == 0) return Fail(error, "Title set IFO: the title set has no title VOB");
  TByteWriter w;
  w.Zeros(kIfoSectorSize);
  // An optional table that is absent keeps offset 0 in the header.
  uint32_t ptt = 0, pgcit = 0, menuPgcit = 0, tmapt = 0, cadt = 0, vobuMap = 0;
  // The order of these calls fixes the order of the tables in the file. The chain stops at the
  // first writer that fails, leaving its message in error.
  if (!Place(w, ptt, [&] { return WritePartOfTitleTable(w, vts.PartsOfTitle, error); }) ||
      !Place(w, pgcit, [&] { return WriteTitlePgcTable(w, vts.TitlePgcs, error); }) ||
      (vts.MenuPgcs && !Place(w, menuPgcit, [&] { return WriteMenuPgcTable(w, *vts.MenuPgcs, error); })) ||
      (vts.TimeMaps && !Place(w, tmapt, [&] { return WriteTimeMapTable(w, *vts.TimeMaps, error); })) ||
      !Place(w, cadt, [&] { return WriteCellAddressTable(w, vts.TitleCells, error); }) ||
      !Place(w, vobuMap, [&] { return WriteVobuAddressMap(w, vts.TitleVobus, error); }))
    return false;
  w.PadToSector();
  const uint32_t ifo = Sectors(w);

  namespace f = layout::vtsi_mat;
  w.PatchText(f::vts_identifier, "DVDVIDEO-VTS", 12);
  // The set spans the IFO, its VOBs and the backup IFO. For example, ifo 3 and 1000 VOB sectors
  // give 2*3 + 1000 - 1 = 1005. The sum is taken in 64 bits so that it cannot wrap before the
  // patch.
  w.PatchU32(f::vts_last_sector, 2ull * ifo + vts.TitleVobSectors - 1);
  w.PatchU32(f::vtsi_last_sector, ifo - 1);
  w.PatchU8(f::specification_version, 0x11);
  // The management table itself ends within the first sector; only the tables behind it use the
  // later ones.
  w.PatchU32(f::vtsi_last_byte, kIfoSectorSize - 1);
  w.PatchU32(f::vtsm_vobs, 0);  // no menu VOBs in a title set
  // The title VOBs start right after the IFO, at the sector the IFO's size gives.
  w.PatchU32(f::vtstt_vobs, ifo);
  w.PatchU32(f::vts_ptt_srpt, ptt);
  w.PatchU32(f::vts_pgcit, pgcit);
  w.PatchU32(f::vtsm_pgci_ut, menuPgcit);
  w.PatchU32(f::vts_tmapt, tmapt);
  w.PatchU32(f::vts_c_adt, cadt);
  w.PatchU32(f::vts_vobu_admap, vobuMap);
  if (!PatchStreamAttributes(w, f::vtsm_video_attr, vts.MenuAttributes, TAttributeBlock::Menu, error) ||
      !PatchStreamAttributes(w, f::vts_video_attr, vts.TitleAttributes, TAttributeBlock::Title, error))
    return false;
  if (!w.Ok()) return Fail(error, "Title set IFO: a value does not fit its field");
  out = w.Take();
  return true;
}

bool BuildVmgIfo(const TVmgIfo& vmg, std::vector<uint8_t>& out, std::string* error) {
  const size_t titleSets = vmg.TitleSetAttributes.TitleSets.size();
  // Titles number their title sets from 1 to the count of attribute records; 0 or a larger number
  // is rejected.
  for (const TTitleInfo& t : vmg.Titles.Titles)
    if (t.TitleSet < 1 || t.TitleSet > titleSets)
      return Fail(error, SafeFormat("Video manager IFO: a title refers to title set %d of %d", t.TitleSet, titleSets));
  if (vmg.ProviderId.size() > 32) return Fail(error, "Video manager IFO: provider id longer than 32 characters");

  // The first-play chain lives in the management table; the table grows by whole
  // sectors when the chain does not fit behind the header.
  TByteWriter w;
  // The first-play chain is written straight behind the header at a fixed byte offset, so the
  // management table ends wherever the chain ends.
  w.Zeros(kFirstPlayPgcOffset);
  if (!WritePgc(w, vmg.FirstPlay, error)) return false;
  const size_t managementEnd = w.Size();

  uint32_t ttSrpt = 0, menuPgcit = 0, vtsAtrt = 0, cadt = 0, vobuMap = 0;
  if (!Place(w, ttSrpt, [&] { return WriteTitleSearchTable(w, vmg.Titles, error); }) ||
      (vmg.MenuPgcs && !Place(w, menuPgcit, [&] { return WriteMenuPgcTable(w, *vmg.MenuPgcs, error); })) ||
      !Place(w, vtsAtrt, [&] { return WriteTitleSetAttributeTable(w, vmg.TitleSetAttributes, error); }) ||
      (vmg.MenuCells && !Place(w, cadt, [&] { return WriteCellAddressTable(w, *vmg.MenuCells, error); })) ||
      (vmg.MenuVobus && !Place(w, vobuMap, [&] { return WriteVobuAddressMap(w, *vmg.MenuVobus, error); })))
    return false;
  w.PadToSector();
  const uint32_t ifo = Sectors(w);

  namespace f = layout::vmgi_mat;
  w.PatchText(f::vmg_identifier, "DVDVIDEO-VMG", 12);
  // Manager IFO, menu VOB and backup IFO. For example, ifo 2 and 500 menu sectors give 503.
  w.PatchU32(f::vmg_last_sector, 2ull * ifo + vmg.MenuVobSectors - 1);
  w.PatchU32(f::vmgi_last_sector, ifo - 1);
  w.PatchU8(f::specification_version, 0x11);
  w.PatchU8(f::region_mask, 0x40);
  w.PatchU16(f::vmg_nr_of_volumes, 1);
  w.PatchU16(f::vmg_this_volume_nr, 1);
  w.PatchU8(f::disc_side, 1);
  w.PatchU16(f::vmg_nr_of_title_sets, titleSets);
  w.PatchText(f::provider_identifier, vmg.ProviderId, 32);
  // In bytes, not sectors: the last byte of the header plus the first-play chain.
  w.PatchU32(f::vmgi_last_byte, managementEnd - 1);
  w.PatchU32(f::first_play_pgc, kFirstPlayPgcOffset);
  // The menu VOB follows the IFO; a disc without a menu VOB gets 0 here.
  w.PatchU32(f::vmgm_vobs, vmg.MenuVobSectors ? ifo : 0);
  w.PatchU32(f::tt_srpt, ttSrpt);
  w.PatchU32(f::vmgm_pgci_ut, menuPgcit);
  w.PatchU32(f::vts_atrt, vtsAtrt);
  w.PatchU32(f::vmgm_c_adt, cadt);
  w.PatchU32(f::vmgm_vobu_admap, vobuMap);
  if (!PatchStreamAttributes(w, f::vmgm_video_attr, vmg.MenuAttributes, TAttributeBlock::Menu, error)) return false;
  if (!w.Ok()) return Fail(error, "Video manager IFO: a value does not fit its field");
  out = w.Take();
  return true;
}

bool SaveIfoAndBackup(const std::filesystem::path& ifoFile, const std::vector<uint8_t>& bytes, std::string* error) {
  // Only whole, non-empty sectors are accepted, since every offset in the image counts sectors.
  if (bytes.empty() || bytes.size() % kIfoSectorSize != 0)
    return Fail(error, SafeFormat("IFO of %d bytes is not a whole number of sectors", bytes.size()));
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::filesystem::path backup = ifoFile;
  // VTS_01_0.IFO becomes VTS_01_0.BUP.
  backup.replace_extension(".BUP");
  // The backup is written only after the IFO succeeds. If the backup fails, the new IFO stays in
  // place.
  return WriteShared(ifoFile, data, error) && WriteShared(backup, data, error);
}

std::string VmgIfoName() { return "VIDEO_TS.IFO"; }

// The number is padded to two digits: title set 3 gives "VTS_03_0.IFO".
std::string VtsIfoName(unsigned titleSet) { return SafeFormat("VTS_%.2d_0.IFO", titleSet); }

}  // namespace vidoria
