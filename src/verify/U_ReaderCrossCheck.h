#pragma once
// The IFOs as libdvdread reads them: most players on this platform are built on it, so
// what it warns about, refuses, or crashes on is what those players will do with the
// disc. libdvdread reads each IFO in a child process, so its crash is a finding.

#include "verify/U_DiscReader.h"
#include "verify/U_VerifyReport.h"

#include <chrono>
#include <vector>

namespace vidoria {

// How long libdvdread may take over one IFO before it counts as hanging; reading a
// whole IFO takes it milliseconds. All IFOs together get three times as long.
inline constexpr std::chrono::milliseconds kReaderLimit{20'000};

// Has libdvdread open each of `titleSets` (0: the manager) and reports what it said.
void CrossCheckWithLibdvdread(TDiscReader& reader, const std::vector<unsigned>& titleSets, TVerifyReport& report,
                              std::chrono::milliseconds limit = kReaderLimit);

}  // namespace vidoria
