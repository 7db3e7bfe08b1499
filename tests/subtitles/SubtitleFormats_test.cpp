// The table of subtitle formats: the dialog filter, the file test and the reader switch
// all come from it.

#include "subtitles/U_SubtitleFormats.h"
#include "subtitles/U_SttReader.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {

TEST(SubtitleFormats, TheDialogFilterListsEveryFormat) {
  TExtensionFilter subs;
  FillSubtitleFilter(subs);
  // Here the formats follow the order of their descriptions, while the extensions text below
  // follows the table's order.
  EXPECT_EQ(subs.BuildFilter(11),
            "All supported files|*.ass; *.idx; *.srt; *.ssa; *.sub; *.vtt|Advanced SubStation Alpha (*.ass)|*.ass|"
            "DVD Subtitle (*.idx)|*.idx|DVD Subtitle (*.sub)|*.sub|SubRip (*.srt)|*.srt|SubStation Alpha (*.ssa)|*.ssa|"
            "WebVTT (*.vtt)|*.vtt|Any file (*.*)|*.*");
  EXPECT_TRUE(subs.Matches("movie.IDX"));
  for (const char* name : {"movie.ssa", "movie.ASS", "movie.vtt", "movie.srt"}) EXPECT_TRUE(subs.Matches(name)) << name;
  EXPECT_FALSE(subs.Matches("movie.txt"));
  EXPECT_EQ(SubtitleExtensionsText(), ".srt, .ass, .ssa, .vtt, .idx, .sub");
}

TEST(SubtitleFormats, EveryRowHasItsReaderAndIsFoundByItsExtension) {
  for (const TSubtitleFormat& f : SubtitleFormats()) {
    std::string upper = f.Extension;
    // Subtracting 32 upper-cases only ASCII lowercase letters, so this expects every table
    // extension to be written that way.
    for (char& c : upper) c = static_cast<char>(c - 32);
    // A directory prefix and an upper-case extension must both resolve to the very same table row.
    for (const std::string& name : {"a/movie." + std::string(f.Extension), "movie." + upper}) {
      ASSERT_EQ(SubtitleFormatOf(name), &f) << name;
      EXPECT_EQ(SttFileTypeOf(name), f.Kind) << name;
    }
    EXPECT_NE(MakeSttReader(f.Kind), nullptr) << f.Extension;
    EXPECT_EQ(f.Text, IsTextSttFileType(f.Kind)) << f.Extension;
  }
  // Unknown extensions, no extension, an empty one, a trailing other extension and a bare word all
  // match nothing.
  for (const char* name : {"movie.txt", "movie", "movie.", ".srt.bak", "srt"}) {
    EXPECT_EQ(SubtitleFormatOf(name), nullptr) << name;
    EXPECT_EQ(SttFileTypeOf(name), STTF_NONE) << name;
  }
  // Picture subtitles have no text reader.
  EXPECT_EQ(MakeSttReader(STTF_PICTURES), nullptr);
}

}  // namespace
}  // namespace vidoria
