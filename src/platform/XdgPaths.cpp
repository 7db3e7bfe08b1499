/*
 * Works out the per-user folders and language the program uses, following the XDG base-directory
 * rules. Each lookup takes its environment variable when it holds an absolute path, and otherwise
 * falls back to a fixed place under HomeDir. DocumentsDir also reads user-dirs.dirs from
 * ConfigHome.
 */
#include "platform/XdgPaths.h"

#include "platform/UserLocale.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace vidoria::xdg {
namespace fs = std::filesystem;

namespace {
// An unset variable gives an empty string, which EnvPath then turns into an empty path.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG variables must hold absolute paths; anything else is ignored.
fs::path EnvPath(const char* name) {
  fs::path p = Env(name);
  return p.is_absolute() ? p : fs::path();
}
}  // namespace

// HOME comes first, then the password database entry for the real user, then /tmp, so callers
// never get an empty path.
fs::path HomeDir() {
  fs::path home = EnvPath("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

fs::path ConfigHome() {
  fs::path p = EnvPath("XDG_CONFIG_HOME");
  return p.empty() ? HomeDir() / ".config" : p;
}

fs::path StateHome() {
  fs::path p = EnvPath("XDG_STATE_HOME");
  return p.empty() ? HomeDir() / ".local" / "state" : p;
}

fs::path RuntimeDir() {
  fs::path p = EnvPath("XDG_RUNTIME_DIR");
  if (!p.empty()) return p;
  // Without XDG_RUNTIME_DIR the folder goes in the system temp folder, one per user: uid 1000
  // gives vidoria-runtime-1000. It is not created here.
  return fs::temp_directory_path() / ("vidoria-runtime-" + std::to_string(getuid()));
}

fs::path DocumentsDir() {
  fs::path home = HomeDir();
  std::ifstream in(ConfigHome() / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // Only lines that start exactly with the key count. A quoted "$HOME/Documents" becomes the
    // home folder followed by "/Documents", and relative values are skipped.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) return home.string() + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  std::error_code ec;
  if (fs::is_directory(home / "Documents", ec)) return home / "Documents";
  return home;
}

std::string UserLanguageCode() {
  for (const std::string& v : UserLocaleNames()) {
    // Locale names are tried in order, and C or POSIX means English. Otherwise the part before
    // "_", "." or "@" counts only with two letters, so "de_DE.UTF-8" gives "de" and a three-letter
    // code moves on to the next name.
    if (v == "C" || v == "POSIX" || v.rfind("C.", 0) == 0) return "en";
    size_t end = v.find_first_of("_.@");
    std::string code = v.substr(0, end);
    if (code.size() == 2) {
      for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return code;
    }
  }
  return "en";
}

}  // namespace vidoria::xdg
