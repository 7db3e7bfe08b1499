#pragma once
// The locale the user chose for the program's messages, as the environment states it.
// The one place that reads it: the language packs, the default stream languages and
// the language offered for new subtitles all start from here.

#include <string>
#include <vector>

namespace vidoria {

// The values of LC_ALL, LC_MESSAGES and LANG that are set and not empty, in that order:
// the first one is the locale that governs messages ("de_DE.UTF-8", "C", ...); the
// others are what a caller may fall back on when it cannot use it. Empty when none is set.
std::vector<std::string> UserLocaleNames();

}  // namespace vidoria
