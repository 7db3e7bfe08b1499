#pragma once
// The checker's parts, one per concern, over the IFOs read back and the disc's files.
// Internal to the verify subsystem; U_Verify.h is its door.

#include "verify/U_DiscReader.h"
#include "verify/U_IfoParse.h"
#include "verify/U_VerifyReport.h"

#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace vidoria {

// Everything read from one disc: the manager and title sets (index 0 is the manager).
struct TDiscModel {
  std::vector<TReadIfo> Ifos;
  // Button commands of each menu cell: (title set, VOB id, cell id) -> the commands.
  std::map<std::tuple<unsigned, uint16_t, uint8_t>, std::vector<TRawCommand>> Buttons;
  unsigned TitleSets() const { return Ifos.empty() ? 0 : static_cast<unsigned>(Ifos.size() - 1); }
};

// Sizes, sector alignment, each BUP equal to its IFO.
void CheckFiles(const TDiscReader& disc, unsigned titleSets, TVerifyReport& report);

// The manager's copies of the title sets' attributes and title entries against the
// title sets, and every cell against its cell address table.
void CheckIfoConsistency(const TDiscModel& disc, TVerifyReport& report);

// Every command decodes and its target exists (button commands included).
void CheckCommands(const TDiscModel& disc, TVerifyReport& report);

// One VOB set: packs, SCR, mux rate, decoder buffer, navigation packs against the cell
// address table and VOBU map, AC-3 pointers, sub-picture units. Collects button commands.
void CheckVobSet(const TDiscReader& reader, unsigned titleSet, bool menu, TDiscModel& disc, TVerifyReport& report);
// The pack-by-pack part of it, over any source of sectors: `read(first, count, out)`.
using TSectorRead = std::function<bool(uint32_t first, uint32_t count, uint8_t* out)>;
void WalkVobSet(const TSectorRead& read, uint32_t sectors, unsigned titleSet, bool menu, TDiscModel& disc,
                TVerifyReport& report);

// From first play through every command and button: titles nothing reaches, and loops
// that never play video.
void CheckNavigation(const TDiscModel& disc, TVerifyReport& report);

}  // namespace vidoria
