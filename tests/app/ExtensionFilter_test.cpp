/*
 * Checks that an extension filter matches file names by their last extension and builds file
 * dialog filter strings from groups of registered extensions. FillVideoFilter fills a filter with
 * the program's video types, AddEntry registers single extensions (wildcards included), and
 * FindOrAddGroup supplies the groups they are listed under.
 */
#include "app/U_ExtensionFilter.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {

TEST(ExtensionFilter, Matching) {
  TExtensionFilter video;
  FillVideoFilter(video);
  const std::pair<const char*, bool> videoCases[] = {
      {"/m/a.AVI", true},   {"a.Avi", true},     {"a.b.avi", true}, {"noext", false},   {"a.bak", false},
      {"clip.webm", true},  {"x.dvr-ms", true},  {"a.avi.", false}, {"a.avix", false},  {"a.DIVX", true},
  };
  // Matching ignores case and takes the whole last extension: "a.avix" fails against "avi", and a
  // trailing dot leaves "a.avi." with no extension.
  for (const auto& [name, ok] : videoCases) EXPECT_EQ(video.Matches(name), ok) << name;

  TExtensionFilter wild;
  // In a pattern "?" stands for exactly one character and "*" for any run, so "m?v" takes "mkv"
  // but not "mk".
  wild.AddEntry("m?v", "", false, nullptr);
  wild.AddEntry("vob*", "", false, nullptr);
  EXPECT_TRUE(wild.Matches("a.mkv"));
  EXPECT_FALSE(wild.Matches("a.mk"));
  EXPECT_TRUE(wild.Matches("a.vob1"));
}

TEST(ExtensionFilter, FilterStrings) {
  TExtensionFilter f;
  auto& empty = f.FindOrAddGroup("Unused");
  (void)empty;
  auto& qt = f.FindOrAddGroup("Quicktime");
  f.AddEntry("mp4", "Quicktime", false, &qt);
  f.AddEntry("mov", "Quicktime", false, &qt);
  // Registrations compare without case, so "MP4" is refused as a duplicate of "mp4" and the count
  // stays at two.
  f.AddEntry("MP4", "Other", false, &qt);  // the first registration wins
  EXPECT_EQ(f.Entries().size(), 2u);
  // Extensions come out sorted, mov before mp4, and the group with no entries is left out of the
  // string entirely.
  EXPECT_EQ(f.BuildFilter(15), "All supported files|*.mov; *.mp4|Quicktime (*.mov; *.mp4)|*.mov; *.mp4|Any files (*.*)|*.*");
  // The Qt form separates patterns with spaces and uses "*" for any file.
  EXPECT_EQ(f.BuildQtFilters(7), (std::vector<std::string>{"All supported files (*.mov *.mp4)", "Quicktime (*.mov *.mp4)",
                                                           "Any files (*)"}));
  // Group lookup ignores case and returns the existing group.
  EXPECT_EQ(&f.FindOrAddGroup("QUICKTIME"), &qt);
}

}  // namespace
}  // namespace vidoria
