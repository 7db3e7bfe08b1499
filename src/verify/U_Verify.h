#pragma once
// The DVD-Video checker: reads a DVD-Video folder or disc image, whoever made it, and
// reports what would keep a player from playing it: damaged files, IFO tables that do
// not hold together, program streams a decoder cannot follow, navigation that leads
// nowhere.

#include "verify/U_VerifyReport.h"

#include <filesystem>
#include <string>

namespace vidoria {

// Checks the folder (the one holding VIDEO_TS, or VIDEO_TS itself) or image file. False,
// with the reason, only when it cannot be opened at all; everything else is a finding.
bool VerifyDvd(const std::filesystem::path& where, TVerifyReport& report, std::string& error);

}  // namespace vidoria
