/*
 * Turns the argument list into a TCommandLine. Each argument is either an option (a leading "-",
 * "--" or "/", a case-insensitive name and an optional "=value") or a plain argument. Plain
 * arguments naming regular files are collected but used only when no "file" or "fl" option gave
 * files; other plain arguments and unknown options land in ignored.
 */
#include "desktop/U_CommandLine.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace vidoria {
namespace fs = std::filesystem;
namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// "-name=value" -> (name, value); false when the argument is no option.
bool SplitOption(const std::string& arg, std::string& name, std::string& value) {
  size_t start = 0;
  // "--" is tested before "-", so both dashes are stripped. For example, "--File=a.mkv" gives name
  // "file" and value "a.mkv", and "-close" gives "close" with an empty value.
  if (arg.rfind("--", 0) == 0) start = 2;
  else if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) start = 1;
  else return false;
  const size_t eq = arg.find('=', start);
  name = Lower(arg.substr(start, eq == std::string::npos ? std::string::npos : eq - start));
  value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
  return true;
}

std::vector<fs::path> ReadList(const fs::path& list) {
  std::vector<fs::path> files;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) files.emplace_back(line);
  }
  return files;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine c;
  std::vector<fs::path> plain;
  bool named = false;
  for (const std::string& arg : args) {
    std::string name, value;
    std::error_code ec;
    // An existing file whose name starts with "/" is a file, not an option.
    if (!SplitOption(arg, name, value) || (arg[0] == '/' && fs::exists(arg, ec))) {
      if (fs::is_regular_file(arg, ec)) plain.emplace_back(arg);
      else c.ignored.push_back(arg);
      continue;
    }
    // An empty value matches no branch, so "-file=" lands in ignored.
    if (name == "file" && !value.empty()) {
      c.files.emplace_back(value);
      named = true;
    } else if (name == "fl" && !value.empty()) {
      for (auto& f : ReadList(value)) c.files.push_back(std::move(f));
      named = true;
    } else if (name == "auto") {
      // Only the value "true", in any case, turns it on; a bare "-auto" leaves it off.
      c.autoBuild = Lower(value) == "true";
    } else if (name == "shutdown") {
      c.shutdown = true;
    } else if (name == "close") {
      c.close = true;
    } else if (name == "co") {
      c.updateControl = true;
    } else {
      c.ignored.push_back(arg);
    }
  }
  // Any "file" or "fl" option drops the plain files, even when the list it named was empty.
  if (!named) c.files = std::move(plain);
  return c;
}

}  // namespace vidoria
