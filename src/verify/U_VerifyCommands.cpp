// Every navigation command decodes, and what it names exists.
#include "verify/U_NavGraph.h"

namespace vidoria {

// A command that does not decode is reported and not resolved, because Resolve works from the
// decoded form. Highlights are checked once, after every place's commands.
void CheckCommands(const TDiscModel& disc, TVerifyReport& report) {
  for (const TPlace& p : AllPlaces(disc)) {
    const std::string where = disc.Ifos[p.TitleSet].Name + " " + PlaceName(p);
    ForEachCommand(disc, p, [&](const TRawCommand& raw, const std::string& label, size_t listSize) {
      const TDecodedCommand cmd = DecodeCommand(raw);
      if (!cmd.Valid) {
        report.Error("command", where, label + " does not decode: " + cmd.Problem);
        return;
      }
      const TTarget t = Resolve(disc, p, cmd, listSize);
      if (!t.Missing.empty()) report.Error("jump-target", where, label + " " + t.Missing);
    });
  }
  CheckHighlights(disc, report);
}

}  // namespace vidoria
