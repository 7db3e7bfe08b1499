/*
 * Runs libdvdread's opening of each listed IFO through RunIsolated and turns each step's outcome
 * into findings under the "libdvdread" check. The loop pairs step i with titleSets[i] for naming.
 * Each step's captured warning lines are reported first, then one finding for how the step ended.
 */
#include "verify/U_ReaderCrossCheck.h"

#include "platform/MessageFormat.h"
#include "verify/U_Isolated.h"

namespace vidoria {

void CrossCheckWithLibdvdread(TDiscReader& reader, const std::vector<unsigned>& titleSets, TVerifyReport& report,
                              std::chrono::milliseconds limit) {
  // Step i has the reader open the IFO of titleSets[i], handing it `say`. `limit` bounds one step
  // and 3 * limit bounds them all, so the 20 s default gives the whole run 60 s.
  const auto steps = RunIsolated(
      titleSets.size(), [&](size_t i, const TSay& say) { return reader.OpensIfo(titleSets[i], say); }, limit,
      3 * limit);
  for (size_t i = 0; i < steps.size(); ++i) {
    const TIsolatedStep& s = steps[i];
    const std::string name = TDiscReader::Name(titleSets[i], TDiscFile::Ifo);
    for (const std::string& line : s.Said)
      if (!line.empty()) report.Warning("libdvdread", name, line);
    if (s.Unsaid) report.Warning("libdvdread", name, SafeFormat("and %d more warnings from libdvdread", s.Unsaid));
    switch (s.End) {
      case TIsolatedEnd::Done:
        // The open finished but refused the IFO: only a warning, since no crash or hang came of
        // it.
        if (!s.Result) report.Warning("libdvdread", name, SafeFormat("libdvdread cannot read %s", name));
        break;
      case TIsolatedEnd::Crashed:
        report.Error("libdvdread", name,
                     SafeFormat("libdvdread crashes reading it (%s): players built on it will too", DescribeEnd(s)));
        break;
      case TIsolatedEnd::TimedOut:
        // The division truncates, so a limit of 1500 ms is reported as 1 second.
        report.Error("libdvdread", name,
                     SafeFormat("libdvdread did not finish reading it in %d seconds: players built on it may hang",
                                limit.count() / 1000));
        break;
      case TIsolatedEnd::NotRun:
        report.Warning("libdvdread", name, "libdvdread's reading of it was not checked: no process could be started, or the IFOs before "
                       "used up the time allowed");
        break;
    }
  }
}

}  // namespace vidoria
