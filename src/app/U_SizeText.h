#pragma once
// A byte count as the log, the status line and the burn check show it.

#include <cstdint>
#include <string>

namespace vidoria {

// "b.", "Kb.", "Mb.", "Gb.", "Tb."
std::string SizeText(int64_t bytes);

}  // namespace vidoria
