/*
 * Splits process arguments into option, value and plain entries, then reads the program's requests
 * from them. TCmdLine strips leading dashes and splits "name=value" into two entries.
 * InterpretCommandLine looks up the known options by name with case ignored. It turns plain
 * entries into files only when neither file nor fl was given, resolving relative names against a
 * base folder.
 */
#include "app/U_CommandLine.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace vidoria {
namespace fs = std::filesystem;
namespace {

// The cast to unsigned char avoids undefined behaviour when isspace is given a negative char.
bool IsBlank(unsigned char c) { return std::isspace(c) != 0; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsBlank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Folds case byte by byte with tolower in the current C locale. Strings of different lengths never
// match.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Options that take the entry after them as their value.
bool TakesValue(const std::string& name) { return SameText(name, "file") || SameText(name, "fl") || SameText(name, "auto"); }

// Example: "clip.mkv" with base /home/x becomes /home/x/clip.mkv. An absolute name, or an empty
// base, leaves the name as given.
fs::path Resolve(const std::string& name, const fs::path& base) {
  fs::path p(name);
  return base.empty() || p.is_absolute() ? p : base / p;
}

// A listing that cannot be opened yields an empty result. Trailing CR is stripped so CRLF files
// work, and blank lines are skipped. Trim is used only to test for emptiness, so leading spaces in
// a name are kept.
std::vector<fs::path> ReadList(const fs::path& list, const fs::path& base) {
  std::vector<fs::path> files;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!Trim(line).empty()) files.push_back(Resolve(line, base));
  }
  return files;
}

}  // namespace

TCmdLine::TCmdLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    const std::string trimmed = Trim(arg);
    if (trimmed.empty()) continue;
    // rfind from position 0 tests only the prefix: "--x" counts 2 dashes, "-x" counts 1 and
    // anything else counts 0.
    const size_t dashes = trimmed.rfind("--", 0) == 0 ? 2 : trimmed[0] == '-' ? 1 : 0;
    const std::string body = trimmed.substr(dashes);
    const size_t eq = body.find('=');
    // "-" alone, "--" alone and "-=x" name no option: they stay as they were given.
    if (dashes == 0 || body.empty() || eq == 0) {
      entries_.push_back({arg, false, false});
      continue;
    }
    if (eq == std::string::npos) {
      entries_.push_back({body, true, false});
      continue;
    }
    // Example: "-auto=True" gives the option entry "auto" and the value entry "True". The value is
    // cut from the untrimmed argument, so its trailing blanks stay.
    entries_.push_back({body.substr(0, eq), true, false});
    // The value is everything after the first "=" of the argument as it was given.
    entries_.push_back({arg.substr(arg.find('=') + 1), false, true});
  }
}

bool TCmdLine::HasParam(const std::string& name) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.option && SameText(e.text, name); });
}

std::string TCmdLine::ParamValue(const std::string& name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].option || !SameText(entries_[i].text, name)) continue;
    // Only the first occurrence counts. For "-file -close", the value is empty because the next
    // entry is itself an option.
    if (i + 1 < entries_.size() && !entries_[i + 1].option) return entries_[i + 1].text;
    return {};
  }
  return {};
}

TCommandLine InterpretCommandLine(const TCmdLine& cmd, const fs::path& baseFolder) {
  TCommandLine c;
  bool named = false;
  if (cmd.HasParam("file")) {
    named = true;
    if (const std::string v = cmd.ParamValue("file"); !v.empty()) c.files.push_back(Resolve(v, baseFolder));
  }
  if (cmd.HasParam("fl")) {
    named = true;
    if (const std::string v = cmd.ParamValue("fl"); !v.empty())
      for (fs::path& f : ReadList(Resolve(v, baseFolder), baseFolder)) c.files.push_back(std::move(f));
  }
  // The value is trimmed and compared with case ignored, so "-auto= TRUE" counts as true; a
  // missing value counts as false.
  c.autoBuild = SameText(Trim(cmd.ParamValue("auto")), "true");
  c.shutdown = cmd.HasParam("shutdown");
  c.close = cmd.HasParam("close");
  c.updateControl = cmd.HasParam("co");

  const auto& entries = cmd.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const TCmdLine::Entry& e = entries[i];
    // An unknown option is recorded with a single dash whatever was typed. The entry after file,
    // fl or auto is skipped, even when it was written separately as "-file NAME".
    if (e.option) {
      static const char* const known[] = {"file", "fl", "auto", "shutdown", "close", "co"};
      if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return SameText(e.text, k); }))
        c.ignored.push_back("-" + e.text);
      // The value of "-file NAME" is no plain name.
      if (TakesValue(e.text) && i + 1 < entries.size() && !entries[i + 1].option) ++i;
      continue;
    }
    // Value entries are never taken as files. Once file or fl was given, plain entries are dropped
    // without being listed as ignored.
    if (e.value || named) continue;
    const fs::path file = Resolve(e.text, baseFolder);
    std::error_code ec;
    // A plain entry that is not an existing regular file is reported in ignored.
    if (fs::is_regular_file(file, ec)) c.files.push_back(file);
    else c.ignored.push_back(e.text);
  }
  return c;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args, const fs::path& baseFolder) {
  return InterpretCommandLine(TCmdLine(args), baseFolder);
}

}  // namespace vidoria
