#pragma once
// The program's command line, as entries: "-name=value" and "--name value" give the
// entries name and value; a plain argument (a file name) is an entry of its own.
//
//   vidoria -file=/home/colin/clip.mkv -auto=true -close
//
// Only a leading "-" or "--" marks an option and is removed; "/" begins an absolute path
// on Linux and stays. Values are kept exactly as given, whatever their length. A command
// line forwarded by a further instance goes through the same parser.

#include <filesystem>
#include <string>
#include <vector>

namespace vidoria {

class TCmdLine {
 public:
  struct Entry {
    std::string text;
    bool option = false;  // given with a leading "-" or "--" (which text no longer holds)
    bool value = false;   // the part after "=" of an option
  };

  TCmdLine() = default;
  // `args` are the process arguments without the program name.
  explicit TCmdLine(const std::vector<std::string>& args);

  // An option of this name was given (case ignored).
  bool HasParam(const std::string& name) const;
  // The entry after the first option of this name, when that entry is no option of its
  // own; empty otherwise.
  std::string ParamValue(const std::string& name) const;

  size_t Count() const { return entries_.size(); }
  const Entry& operator[](size_t i) const { return entries_[i]; }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// What the command line asks of the desktop program.
struct TCommandLine {
  std::vector<std::filesystem::path> files;
  bool autoBuild = false;
  bool shutdown = false;
  bool close = false;
  bool updateControl = false;        // "co": a maintainer's step
  std::vector<std::string> ignored;  // options that meant nothing
};

// "file" (one file), "fl" (a file listing one file per line; one that cannot be read
// adds nothing), and without either every plain entry that names an existing file;
// "auto" with the value "true" in any case; "shutdown"; "close"; "co". Relative names
// are taken from `baseFolder` when one is given (the folder a forwarded command line
// was given in), otherwise as they are.
TCommandLine InterpretCommandLine(const TCmdLine& cmd, const std::filesystem::path& baseFolder = {});

// Both steps at once.
TCommandLine ParseCommandLine(const std::vector<std::string>& args, const std::filesystem::path& baseFolder = {});

}  // namespace vidoria
