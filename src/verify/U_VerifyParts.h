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

// The buttons of one menu cell as a player numbers them: the fewest any of the cell's
// navigation packs offers (a highlight beyond them has nothing to show), and the
// commands of the first pack with buttons, button n at n − 1.
struct TCellButtons {
  unsigned Fewest = 0;
  std::vector<TRawCommand> Commands;
};

// Everything read from one disc: the manager and title sets (index 0 is the manager).
struct TDiscModel {
  using TCellKey = std::tuple<unsigned, uint16_t, uint8_t>;  // title set, VOB id, cell id
  std::vector<TReadIfo> Ifos;
  // Button commands of each menu cell: every distinct command its packs carry.
  std::map<TCellKey, std::vector<TRawCommand>> Buttons;
  // The same cells' buttons by number.
  std::map<TCellKey, TCellButtons> NumberedButtons;
  unsigned TitleSets() const { return Ifos.empty() ? 0 : static_cast<unsigned>(Ifos.size() - 1); }
};

// Sizes, sector alignment, each BUP equal to its IFO.
void CheckFiles(const TDiscReader& disc, unsigned titleSets, TVerifyReport& report);

// The manager's copies of the title sets' attributes and title entries against the
// title sets, and every cell against its cell address table.
void CheckIfoConsistency(const TDiscModel& disc, TVerifyReport& report);

// Every command decodes and its target exists (button commands included), and every
// menu page is shown with a button it has highlighted.
void CheckCommands(const TDiscModel& disc, TVerifyReport& report);
// The highlight part of it: the button number a player holds, followed from first play
// along every command and button into every menu page.
void CheckHighlights(const TDiscModel& disc, TVerifyReport& report);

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
