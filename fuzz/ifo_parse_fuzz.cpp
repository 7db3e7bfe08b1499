// IFO files come from any disc a user points the checker at: any bytes must give
// findings, never a crash, and the checks that follow the tables must cope with
// whatever the reading left out.
#include "verify/U_VerifyParts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidoria;
  const std::span<const uint8_t> bytes(data, size);
  TVerifyReport report;
  TDiscModel disc;
  disc.Ifos.push_back(ParseIfo(bytes, "VIDEO_TS.IFO", report));
  if (disc.Ifos[0].Manager) {
    // The same bytes stand in for its title sets, so that the cross-checks have tables.
    const unsigned sets = std::min<unsigned>(disc.Ifos[0].TitleSetCount, 2);
    for (unsigned ts = 1; ts <= sets; ++ts) disc.Ifos.push_back(ParseIfo(bytes, "VTS_0" + std::to_string(ts) + "_0.IFO", report));
  } else {
    // A title set under a manager that names it as its one title.
    TReadIfo vts = std::move(disc.Ifos[0]);
    disc.Ifos[0] = TReadIfo{};
    disc.Ifos[0].Name = "VIDEO_TS.IFO";
    disc.Ifos[0].Manager = disc.Ifos[0].Valid = true;
    disc.Ifos[0].TitleSetCount = 1;
    disc.Ifos[0].Titles.push_back({1, 1, 1, 0});
    disc.Ifos[0].Header.assign(2048, 0);
    disc.Ifos.push_back(std::move(vts));
  }
  CheckIfoConsistency(disc, report);
  CheckCommands(disc, report);
  CheckNavigation(disc, report);
  return 0;
}
