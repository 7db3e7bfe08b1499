/*
 * Checks the language table that code lookups, name lookups and choosers share. Row 0 is
 * "Unspecified" with an empty code and doubles as the answer for no match. Old codes are found but
 * stand for their current rows. The default row follows the locale, with LC_MESSAGES over LANG.
 */
#include "common/U_Languages.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vidoria;

TEST(Languages, Table) {
  const auto table = languages::Table();
  // 143 rows, "Unspecified" included.
  ASSERT_EQ(table.size(), 143u);
  EXPECT_STREQ(table[0].Name, "Unspecified");
  EXPECT_STREQ(table[0].Code, "");
  struct Case {
    const char* code;
    const char* name;
  };
  // "DE" shows an upper-case code is found, and both "iw" and "he" reach a Hebrew row.
  for (const Case& c : {Case{"en", "English"}, Case{"DE", "Deutsch"}, Case{"fr", "Français"}, Case{"iw", "Hebrew"},
                        Case{"he", "Hebrew"}, Case{"in", "Indonesian"}, Case{"ji", "Yiddish"}, Case{"zh", "Chinese"},
                        Case{"hr", "Hrvatski"}, Case{"sr", "Serbian"}}) {
    const size_t row = languages::FindByCode(c.code);
    ASSERT_NE(row, 0u) << c.code;
    EXPECT_STREQ(table[row].Name, c.name) << c.code;
  }
  // An empty or unknown code gives row 0, so 0 means not found.
  EXPECT_EQ(languages::FindByCode(""), 0u);
  EXPECT_EQ(languages::FindByCode("xx"), 0u);
  // By name: the first row whose name begins the text.
  EXPECT_EQ(languages::FindByName("english (en)"), languages::FindByCode("en"));
  // The code in brackets plays no part: the first row named Indonesian is the row for "id", though
  // the text says "in".
  EXPECT_EQ(languages::FindByName("Indonesian (in)"), languages::FindByCode("id"));
  EXPECT_FALSE(languages::FindByName("Klingon"));
  // Codes are unique apart from none; every name fits the 16 bytes of the old table.
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_LE(std::strlen(table[i].Name), 16u) << table[i].Name;
    if (i) {
      // FindByCode returns the first row with that code, so finding each row at its own index
      // shows that no earlier row shares its code.
      EXPECT_EQ(languages::FindByCode(table[i].Code), i) << table[i].Code;
    }
  }
  // Sorting by label puts "Abkhazian (ab)" first; unsorted, row 0 comes first, and its label shows
  // the empty code as "()".
  const auto sorted = languages::Choices(true);
  ASSERT_EQ(sorted.size(), 143u);
  EXPECT_EQ(sorted.front().first, "Abkhazian (ab)");
  EXPECT_EQ(languages::Choices(false)[0].first, "Unspecified ()");
}

TEST(Languages, DefaultFollowsTheLocale) {
  test::ScopedEnv all("LC_ALL", "");
  test::ScopedEnv messages("LC_MESSAGES", "");
  {
    test::ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_STREQ(languages::Table()[languages::DefaultLanguage()].Code, "de");
  }
  {
    test::ScopedEnv lang("LANG", "en_GB.UTF-8");
    // LC_MESSAGES decides over LANG: French, not English.
    test::ScopedEnv m("LC_MESSAGES", "fr_FR.UTF-8");
    EXPECT_STREQ(languages::Table()[languages::DefaultLanguage()].Code, "fr");
  }
  {
    test::ScopedEnv lang("LANG", "tlh_US.UTF-8");  // not a two-letter language: English
    EXPECT_STREQ(languages::Table()[languages::DefaultLanguage()].Code, "en");
  }
}

// Choosers list each language once: an old code stands for its current one, and the
// few languages the table keeps by their own names have English names to translate.
TEST(Languages, ListedOnceByEnglishName) {
  const auto table = languages::Table();
  size_t listed = 0;
  for (size_t row = 0; row < table.size(); ++row) {
    if (!languages::Listed(row)) continue;
    ++listed;
    EXPECT_EQ(languages::Canonical(row), row) << table[row].Code;
  }
  // Exactly four rows are left out of choosers: the four old codes checked below.
  EXPECT_EQ(listed, table.size() - 4);
  for (const auto& [old, current] : {std::pair{"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}}) {
    EXPECT_FALSE(languages::Listed(languages::FindByCode(old))) << old;
    EXPECT_EQ(languages::Canonical(languages::FindByCode(old)), languages::FindByCode(current)) << old;
  }
  EXPECT_TRUE(languages::Listed(0));
  EXPECT_STREQ(languages::EnglishName(languages::FindByCode("de")), "German");
  EXPECT_STREQ(languages::EnglishName(languages::FindByCode("es")), "Spanish");
  EXPECT_STREQ(languages::EnglishName(languages::FindByCode("it")), "Italian");
  // Row 0 keeps "Unspecified", while "de" gives "German" where its table name is "Deutsch".
  EXPECT_STREQ(languages::EnglishName(0), "Unspecified");
}
