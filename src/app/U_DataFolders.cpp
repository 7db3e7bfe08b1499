/*
 * Builds an ordered list of places that may hold the shipped data, and returns the first one that
 * exists as a folder. DataFolderCandidates puts together an environment override, folders beside
 * the running program and the XDG data folders. FindDataFolder walks that list in order and stops
 * at the first hit.
 */
#include "app/U_DataFolders.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>

namespace vidoria {
namespace fs = std::filesystem;

namespace {

// An unset variable and one set to an empty text both come back empty, so callers treat them the
// same.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

std::vector<fs::path> DataFolderCandidates() {
  std::vector<fs::path> out;
  if (const std::string dir = Env("VIDORIA_DATA_DIR"); !dir.empty()) out.emplace_back(dir);
  if (const fs::path program = ProgramFolder(); !program.empty()) {
    // lexically_normal folds the "bin/.." away, so a program installed in PREFIX/bin yields
    // PREFIX/share/vidoria.
    out.push_back((program / ".." / "share" / "vidoria").lexically_normal());
    out.push_back(program / "data");
  }
  // Relative entries are ignored, as the XDG rules ask.
  std::string home = Env("XDG_DATA_HOME");
  if (home.empty() && !Env("HOME").empty()) home = Env("HOME") + "/.local/share";
  if (fs::path(home).is_absolute()) out.push_back(fs::path(home) / "vidoria");
  std::string dirs = Env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::istringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');)
    if (fs::path(dir).is_absolute()) out.push_back(fs::path(dir) / "vidoria");
  return out;
}

fs::path FindDataFolder() {
  for (const fs::path& dir : DataFolderCandidates()) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
  }
  return {};
}

}  // namespace vidoria
