#include "common/U_Ascii.h"

#include <gtest/gtest.h>

using namespace vidoria;

// Extensions and format names fold to lower case letter by letter; bytes of UTF-8
// characters and everything else pass through, whatever the locale.
TEST(Ascii, LowerFoldsAsciiLettersOnly) {
  struct {
    const char* in;
    const char* out;
  } const cases[] = {
      {"", ""},
      {".VOB", ".vob"},
      {"Film.MKV", "film.mkv"},
      {"AZaz@[`{09", "azaz@[`{09"},            // the neighbours of the letter ranges stay
      {"\xC3\x84RGER.TS", "\xC3\x84rger.ts"},  // UTF-8 "Ä" is left as it is
  };
  for (const auto& c : cases) EXPECT_EQ(LowerAscii(c.in), c.out) << c.in;
}
