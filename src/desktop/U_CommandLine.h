#pragma once
// The desktop program's command line: "-file=NAME" (one file), "-fl=LIST" (a file naming
// one file per line), plain names of existing files (used when neither of the two is
// given), "-auto=true" (build as soon as the files are in, with no question asked),
// "-shutdown", "-close" and "-co". A leading "-", "--" or "/" is accepted.

#include <filesystem>
#include <string>
#include <vector>

namespace vidoria {

struct TCommandLine {
  std::vector<std::filesystem::path> files;
  bool autoBuild = false;
  bool shutdown = false;
  bool close = false;
  bool updateControl = false;  // "co": a maintainer's step, not offered here
  std::vector<std::string> ignored;  // arguments that meant nothing
};

TCommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace vidoria
