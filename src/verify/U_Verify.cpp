#include "verify/U_Verify.h"

#include "platform/MessageFormat.h"
#include "verify/U_VerifyParts.h"

#include <sstream>

namespace vidoria {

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
  const unsigned titleSets = disc.Ifos[0].Valid ? disc.Ifos[0].TitleSetCount : 0;
  for (unsigned ts = 1; ts <= titleSets; ++ts) {
    bytes.clear();
    if (reader.ReadWhole(ts, TDiscFile::Ifo, bytes) || reader.ReadWhole(ts, TDiscFile::Bup, bytes))
      disc.Ifos.push_back(ParseIfo(bytes, TDiscReader::Name(ts, TDiscFile::Ifo), report));
    else
      disc.Ifos.emplace_back().Name = TDiscReader::Name(ts, TDiscFile::Ifo);
  }
  CheckFiles(reader, titleSets, report);
  // libdvdread's own reading is what most players on this platform rely on.
  for (unsigned ts = 0; ts <= titleSets; ++ts) {
    std::istringstream said(reader.ReaderComplaints(ts));
    for (std::string line; std::getline(said, line);)
      if (!line.empty()) report.Warning("libdvdread", TDiscReader::Name(ts, TDiscFile::Ifo), line);
  }
  CheckIfoConsistency(disc, report);
  for (unsigned ts = 0; ts <= titleSets; ++ts) {
    if (!disc.Ifos[ts].Valid) continue;
    CheckVobSet(reader, ts, true, disc, report);
    if (ts > 0) CheckVobSet(reader, ts, false, disc, report);
  }
  CheckCommands(disc, report);
  CheckNavigation(disc, report);
  return true;
}

}  // namespace vidoria
