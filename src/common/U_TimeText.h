#pragma once
// Times as the log and the command line print them.

#include <cstdint>
#include <string>

namespace vidoria {

// "hh:nn:ss.zzz"; a negative or unknown time shows as "00:00:00.000".
std::string FormatHms(int64_t microseconds);

}  // namespace vidoria
