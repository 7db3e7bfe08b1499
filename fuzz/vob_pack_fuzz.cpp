// VOBs come from any disc a user points the checker at: any bytes, read as a run of
// packs, must give findings, never a crash or a hang.
#include "verify/U_VerifyParts.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidoria;
  constexpr size_t kSector = 2048;
  // Seeds stay small: the input is zero-filled up to whole sectors.
  std::vector<uint8_t> vob(data, data + size);
  vob.resize((vob.size() + kSector - 1) / kSector * kSector, 0);
  const uint32_t sectors = static_cast<uint32_t>(vob.size() / kSector);
  TVerifyReport report;
  TDiscModel disc;
  disc.Ifos.resize(2);
  disc.Ifos[0].Name = "VIDEO_TS.IFO";
  disc.Ifos[0].Manager = disc.Ifos[0].Valid = true;
  disc.Ifos[0].MenuCells = {{1, 1, 0, sectors ? sectors - 1 : 0}};
  disc.Ifos[0].HasMenuVobus = true;
  disc.Ifos[0].MenuVobus = {0};
  auto read = [&](uint32_t first, uint32_t count, uint8_t* out) {
    if (first > sectors || count > sectors - first) return false;
    std::memcpy(out, vob.data() + static_cast<size_t>(first) * kSector, static_cast<size_t>(count) * kSector);
    return true;
  };
  WalkVobSet(read, sectors, 0, true, disc, report);
  CheckCommands(disc, report);
  return 0;
}
