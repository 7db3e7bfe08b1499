#pragma once
// The program chains of a disc as the player's places, and where each command sends
// the player from one of them: what the command check and the navigation run share.

#include "verify/U_CommandDecode.h"
#include "verify/U_VerifyParts.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vidoria {

enum class TDomain { FirstPlay, ManagerMenu, TitleSetMenu, Title };

struct TPlace {
  TDomain Domain = TDomain::FirstPlay;
  unsigned TitleSet = 0;  // menus and titles of a title set
  unsigned Pgc = 0;       // 1-based; 0 for first play
  auto operator<=>(const TPlace&) const = default;
};

// "first play", "menu PGC 2", "VTS 1 menu PGC 1", "VTS 2 title PGC 1".
std::string PlaceName(const TPlace& p);

// The chain at a place, or null.
const TReadPgc* PgcAt(const TDiscModel& disc, const TPlace& p);

// Every place that holds a readable chain.
std::vector<TPlace> AllPlaces(const TDiscModel& disc);

// Where the command sends the player from `from`: a place, nothing (it stays in the
// chain or stops), or an error naming the missing target.
struct TTarget {
  std::optional<TPlace> Place;
  std::string Missing;  // non-empty: the target does not exist
};
TTarget Resolve(const TDiscModel& disc, const TPlace& from, const TDecodedCommand& cmd, size_t commandsInList);

// The entry chain of title `title` (1-based) of the disc.
std::optional<TPlace> TitlePlace(const TDiscModel& disc, unsigned title);

// Calls `fn(command, label, listSize)` for every command the chain at `p` can run:
// pre, post and cell commands, and its cells' button commands.
void ForEachCommand(const TDiscModel& disc, const TPlace& p,
                    const std::function<void(const TRawCommand&, const std::string&, size_t)>& fn);

}  // namespace vidoria
