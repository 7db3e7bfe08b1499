#pragma once
// Where the shipped data (menu backgrounds, the sample clip, language packs) lives. An
// installed program finds it beside itself (PREFIX/bin/../share/vidoria) or in the XDG
// data folders; a program run from its build folder finds the copy the build made
// beside it. No path of the source tree is compiled in.

#include <filesystem>
#include <vector>

namespace vidoria {

// The folder of the running program; empty when it cannot be told.
std::filesystem::path ProgramFolder();

// The places looked at, in order: $VIDORIA_DATA_DIR, PROGRAM/../share/vidoria,
// PROGRAM/data, $XDG_DATA_HOME/vidoria (~/.local/share/vidoria), then each of
// $XDG_DATA_DIRS (/usr/local/share:/usr/share) + /vidoria.
std::vector<std::filesystem::path> DataFolderCandidates();

// The first candidate that exists as a folder; empty when none does.
std::filesystem::path FindDataFolder();

}  // namespace vidoria
