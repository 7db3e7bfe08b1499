#pragma once
// The times inside a sub-picture unit: its control sequences carry their dates relative
// to the unit's presentation time. A unit can be cut short, or shown again from a later
// point of its display, by rewriting those dates, whichever way the unit was made (drawn
// text, a VobSub file, a picture track).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vidoria {

// A control sequence's date counts in steps of 1024 ticks of the 90 kHz clock.
constexpr int64_t kSpuDateTicks = 1024;

// When the unit stops its display, in 90 kHz ticks from its presentation time; none
// when it has no stop command (it shows until the next unit) or is malformed.
std::optional<int64_t> SpuStopTicks(std::span<const uint8_t> unit);

// Rewrites `unit` to show what it showed from `skip90` ticks after its presentation
// time on, for `length90` ticks: every control date moves `skip90` earlier (those
// already past start at once), and the display stops after `length90` (a stop command
// is added when the unit had none). False, with the unit unchanged, when it is
// malformed or would grow past the player's buffer.
bool RetimeSpu(std::vector<uint8_t>& unit, int64_t skip90, int64_t length90);

}  // namespace vidoria
