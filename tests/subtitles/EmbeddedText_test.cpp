/*
 * Tests the conversion of ASS dialogue into SubRip-style lines and the check that tells text
 * subtitle codecs from bitmap ones.
 */
#include "subtitles/U_EmbeddedText.h"

#include "platform/CodePages.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {

std::vector<std::string> Lines(const std::string& dialogue) {
  std::vector<std::string> out;
  // Each converted line is re-encoded to UTF-8 so it can be compared with the literals.
  for (const auto& l : AssTextToLines(dialogue)) out.push_back(EncodeUtf8(l));
  return out;
}

// ASS styling that SubRip markup can carry survives; everything else goes, and no
// override block is ever shown as text.
TEST(EmbeddedText, AssDialogueBecomesSubRipMarkup) {
  struct Case {
    const char* dialogue;
    std::vector<std::string> lines;
  };
  // Text starts after the eighth comma, so commas inside the text are kept. Colours are ASS BGR,
  // so &H0000FF& becomes #FF0000. \N breaks the line and \h is a hard space. {\r} closes open
  // tags, an unclosed brace drops everything after it, and a dialogue made only of breaks gives no
  // lines.
  const Case cases[] = {
      {"0,0,Default,,0,0,0,,Hello", {"Hello"}},
      {"0,0,Default,,0,0,0,,Commas, in, the text", {"Commas, in, the text"}},
      {"0,0,Default,,0,0,0,,{\\i1}Hi{\\i0} there", {"<i>Hi</i> there"}},
      {"0,0,Default,,0,0,0,,{\\b1\\u1}bold{\\b0} under", {"<b><u>bold</b> under</u>"}},
      {"0,0,Default,,0,0,0,,{\\c&H0000FF&}red\\Nnext", {"<font color=\"#FF0000\">red", "next</font>"}},
      {"0,0,Default,,0,0,0,,{\\pos(10,20)\\fad(100,200)\\an8}Moved", {"Moved"}},
      {"0,0,Default,,0,0,0,,a\\hb{\\i1}c{\\r}d", {"a b<i>c</i>d"}},
      {"0,0,Default,,0,0,0,,shown{\\i1 never closed", {"shown"}},
      {"0,0,Default,,0,0,0,,\\N\\N", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.dialogue), c.lines) << c.dialogue;
}

TEST(EmbeddedText, TextCodecsAreTold) {
  // SubRip, ASS, MOV text and WebVTT count as text codecs; DVD and PGS bitmap subtitles do not.
  EXPECT_TRUE(IsTextSubtitleCodec(AV_CODEC_ID_SUBRIP));
  EXPECT_TRUE(IsTextSubtitleCodec(AV_CODEC_ID_ASS));
  EXPECT_TRUE(IsTextSubtitleCodec(AV_CODEC_ID_MOV_TEXT));
  EXPECT_TRUE(IsTextSubtitleCodec(AV_CODEC_ID_WEBVTT));
  EXPECT_FALSE(IsTextSubtitleCodec(AV_CODEC_ID_DVD_SUBTITLE));
  EXPECT_FALSE(IsTextSubtitleCodec(AV_CODEC_ID_HDMV_PGS_SUBTITLE));
}

}  // namespace
}  // namespace vidoria
