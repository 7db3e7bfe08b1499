// The program's command line: raw arguments to entries, and entries to what the program does.
#include "app/U_CommandLine.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

// Entries written as "-name" for an option, "=text" for a value and plain text otherwise.
std::vector<std::string> Shown(const TCmdLine& c) {
  std::vector<std::string> out;
  // Each entry is prefixed by its kind so one vector can list options, values and plain text
  // together: an option "file" shows as "-file" and its value "a.avi" as "=a.avi".
  for (const auto& e : c.Entries()) out.push_back((e.option ? "-" : e.value ? "=" : "") + e.text);
  return out;
}

// Each case traces raw arguments to entries. "-name=value" splits at the first "=" only, so
// "-fl=a=b" gives option "fl" and value "a=b". "--" and "-" both mark an option. Surrounding
// spaces are trimmed and arguments left empty vanish, so " -close ", "" and "   " give one entry.
TEST(CommandLine, ArgumentsBecomeEntries) {
  const std::string longValue(300, 'v');
  const struct {
    std::vector<std::string> argv;
    std::vector<std::string> entries;
  } cases[] = {
      {{"-file=/home/colin/a.avi", "-auto=true", "-close"}, {"-file", "=/home/colin/a.avi", "-auto", "=true", "-close"}},
      {{"--file", "/home/colin/a.avi"}, {"-file", "/home/colin/a.avi"}},
      // "/" begins a path on Linux: it is never taken for an option sign.
      {{"/home/colin/movie.avi", "/auto=TRUE"}, {"/home/colin/movie.avi", "/auto=TRUE"}},
      // Values are kept exactly: no sign removed, no cut at 255 characters.
      {{"-file=--weird.avi", "-fl= list.txt"}, {"-file", "=--weird.avi", "-fl", "= list.txt"}},
      {{"-file=" + longValue}, {"-file", "=" + longValue}},
      {{"-fl=a=b"}, {"-fl", "=a=b"}},
      {{"--x"}, {"-x"}},
      {{" -close ", "", "   "}, {"-close"}},
      // No option name: the argument stays as given.
      {{"=x", "-", "--", "-=y"}, {"=x", "-", "--", "-=y"}},
      {{"-file="}, {"-file", "="}},
  };
  // The first argument labels a failing case; every case here has at least one argument, so
  // front() is valid.
  for (const auto& c : cases) EXPECT_EQ(Shown(TCmdLine(c.argv)), c.entries) << c.argv.front();
}

TEST(CommandLine, ParamsAndValues) {
  // Names match without regard to case, so "-FILE" answers to "file". An option's value is the
  // plain entry right after it; "-auto" is followed by another option and so has none.
  const TCmdLine c({"-FILE", "a.avi", "-auto", "-close", "colin", "-co"});
  EXPECT_TRUE(c.HasParam("file"));
  EXPECT_EQ(c.ParamValue("file"), "a.avi");
  EXPECT_EQ(c.ParamValue("auto"), "") << "an option is no value";
  EXPECT_TRUE(c.HasParam("co"));
  EXPECT_FALSE(c.HasParam("colin")) << "a plain entry is no option";
  // HasParam compares whole option names: "--colour" starts with "co" but does not match it.
  EXPECT_FALSE(TCmdLine({"/home/colin/x.avi", "--colour"}).HasParam("co")) << "\"co\" is the option, not a part of one";
}

// Only "-auto=true" or "--AUTO TRUE" turn automatic building on, so "yes" does not. "/auto=TRUE"
// is plain text, not an option. A plain path counts only if the file exists, and a "-file" option
// replaces it.
TEST(CommandLine, WhatTheProgramDoes) {
  test::TempDir dir;
  const fs::path here = dir / "here.mkv", list = dir / "list.txt";
  test::WriteFile(here, "x");
  // The list mixes CRLF and LF endings and ends in a blank line; the expected files show the CR
  // stripped and the blank lines dropped.
  test::WriteFile(list, "one.avi\r\n/abs/two words.mkv\n\n");
  const struct {
    std::vector<std::string> argv;
    std::vector<fs::path> files;
    bool autoBuild, close, shutdown;
  } cases[] = {
      {{"-file=clip.mkv", "-auto=true", "-close"}, {"clip.mkv"}, true, true, false},
      {{"--file", "a.avi", "--AUTO", "TRUE", "-shutdown"}, {"a.avi"}, true, false, true},
      {{"-auto=yes", "-file=a.avi"}, {"a.avi"}, false, false, false},
      {{"/auto=TRUE", "-file=a.avi"}, {"a.avi"}, false, false, false},
      {{here.string(), (dir / "missing.avi").string()}, {here}, false, false, false},
      {{here.string(), "-file=b.mkv"}, {"b.mkv"}, false, false, false},
      {{"-fl=" + list.string()}, {"one.avi", "/abs/two words.mkv"}, false, false, false},
      {{"-fl=" + (dir / "nope.txt").string()}, {}, false, false, false},
  };
  for (const auto& c : cases) {
    const TCommandLine r = ParseCommandLine(c.argv);
    EXPECT_EQ(r.files, c.files) << c.argv.front();
    EXPECT_EQ(r.autoBuild, c.autoBuild) << c.argv.front();
    EXPECT_EQ(r.close, c.close) << c.argv.front();
    EXPECT_EQ(r.shutdown, c.shutdown) << c.argv.front();
  }
  EXPECT_FALSE(ParseCommandLine({"/home/colin/clip.avi"}).updateControl);
  // "-co" alone is enough to set updateControl, while a plain path leaves it off.
  EXPECT_TRUE(ParseCommandLine({"-co"}).updateControl);
  // Unknown options are collected as written, sign included, while the rest of the line is still
  // parsed.
  EXPECT_EQ(ParseCommandLine({"-bogus", "-file=a"}).ignored, std::vector<std::string>{"-bogus"});
}

// A command line forwarded from another folder names its files from there.
TEST(CommandLine, ForwardedNamesAreTakenFromTheSendersFolder) {
  test::TempDir dir;
  test::WriteFile(dir / "plain.avi", "x");
  test::WriteFile(dir / "list.txt", "in-list.avi\n");
  // With a sender's folder given, a relative "-file" name is joined to it, while an absolute one
  // stays as it is.
  EXPECT_EQ(ParseCommandLine({"-file=clip.mkv"}, dir.path()).files, std::vector<fs::path>{dir / "clip.mkv"});
  EXPECT_EQ(ParseCommandLine({"-file=/abs/clip.mkv"}, dir.path()).files, std::vector<fs::path>{"/abs/clip.mkv"});
  // The plain name counts because plain.avi exists in that folder, so the existence check also
  // looks there.
  EXPECT_EQ(ParseCommandLine({"plain.avi"}, dir.path()).files, std::vector<fs::path>{dir / "plain.avi"});
  // Both the list file's name and the names inside it are taken from the sender's folder.
  EXPECT_EQ(ParseCommandLine({"-fl=list.txt"}, dir.path()).files, std::vector<fs::path>{dir / "in-list.avi"});
}

}  // namespace
}  // namespace vidoria
