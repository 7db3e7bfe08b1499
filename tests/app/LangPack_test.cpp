/*
 * Tests the language pack format end to end: writing a pack to bytes, reading it back, refusing
 * damaged files, reading older revisions, and turning versions, locales and pack codes into
 * numbers and file names. A fixture pack is compared byte for byte with the output of an
 * independent Python script, then read back and written again. TLangList scans folders for pack
 * files, picks one by saved code or by locale, applies it and saves the choice. Applying fills the
 * global TTextStorage, which lookups read from other threads, so the fixture clears it after each
 * test.
 */
#include "app/C_LangPack.h"
#include "app/C_TextStorage.h"
#include "app/Lang_Storageobj.h"
#include "app/U_LanguageIds.h"
#include "platform/KeyValueStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace vidoria {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The pack that tests/app/make_spk_fixture.py builds with struct.
TLanguagePack FixturePack() {
  // Every field here must agree with make_spk_fixture.py, since the written bytes are compared
  // with its output. The Caption and Hint tags combine a kind with flag bits, and the text store
  // entry holds its items joined into one List text.
  TLanguagePack p;
  p.LanguageId = 0x0407;
  p.Name1 = "Deutsch";
  p.Name2 = "Deutsch (Deutschland)";
  p.Name3 = "German";
  p.Flag = std::string("BM\x00\x01", 4);
  p.Version = PackVersion(2, 1, 3, 17);
  p.FontName = "DejaVu Sans";
  p.Charset = 0;
  p.MinFontSize = 8;
  TPackEntry burn;
  burn.Path = "Frm_Options.Burn_On_Dvd";
  burn.Layout = 1;
  burn.Caption = {lptCaption | lptTranslatedBit, "Nach dem Erstellen brennen"};
  burn.Hint = {lptHint | lptShowHintBit | lptTranslatedBit, "Brennt die DVD"};
  p.Entries.push_back(burn);
  TPackEntry store;
  store.Path = std::string(kTextStorePath);
  // Items may contain line breaks, as "Zwei\nZeilen" does; the round trip later checks that
  // SplitStoreItems gives back the same two items.
  store.List = {lptList | lptTranslatedBit, JoinStoreItems({"Übersetzt", "Zwei\nZeilen"})};
  p.Entries.push_back(store);
  return p;
}

void ExpectSame(const TLanguagePack& a, const TLanguagePack& b) {
  EXPECT_EQ(a.LanguageId, b.LanguageId);
  // Revision is compared too, so the revision read back must equal what a freshly built pack
  // holds.
  EXPECT_EQ(a.Revision, b.Revision);
  EXPECT_EQ(a.Name1, b.Name1);
  EXPECT_EQ(a.Name2, b.Name2);
  EXPECT_EQ(a.Name3, b.Name3);
  EXPECT_EQ(a.Flag, b.Flag);
  EXPECT_EQ(a.Version, b.Version);
  EXPECT_EQ(a.FontName, b.FontName);
  EXPECT_EQ(a.Charset, b.Charset);
  EXPECT_EQ(a.MinFontSize, b.MinFontSize);
  // ASSERT stops here on a count mismatch, so the loop below never indexes past the shorter list.
  ASSERT_EQ(a.Entries.size(), b.Entries.size());
  for (size_t i = 0; i < a.Entries.size(); ++i) {
    EXPECT_EQ(a.Entries[i].Path, b.Entries[i].Path);
    EXPECT_EQ(a.Entries[i].Layout, b.Entries[i].Layout);
    EXPECT_EQ(a.Entries[i].Caption.Tag, b.Entries[i].Caption.Tag);
    EXPECT_EQ(a.Entries[i].Caption.Text, b.Entries[i].Caption.Text);
    EXPECT_EQ(a.Entries[i].Hint.Tag, b.Entries[i].Hint.Tag);
    EXPECT_EQ(a.Entries[i].Hint.Text, b.Entries[i].Hint.Text);
    EXPECT_EQ(a.Entries[i].List.Tag, b.Entries[i].List.Tag);
    EXPECT_EQ(a.Entries[i].List.Text, b.Entries[i].List.Text);
  }
}

TEST(LangPack, WriterMatchesAnIndependentFixtureAndReadsBack) {
  TempDir dir;
  const auto fixture = dir / "fixture.spk";
  // The script runs through python3 with the output path quoted; a non-zero exit ends the test
  // before any comparison.
  ASSERT_EQ(test::RunCommand("python3 '" VIDORIA_SOURCE_DIR "/tests/app/make_spk_fixture.py' '" + fixture.string() + "'"), 0);
  const std::string expected = ReadFile(fixture);
  const std::string written = WriteLanguagePack(FixturePack());
  EXPECT_EQ(written, expected);

  TLanguagePack back;
  std::string error;
  ASSERT_TRUE(ReadLanguagePack(written, back, &error)) << error;
  ExpectSame(back, FixturePack());
  EXPECT_TRUE(back.Entries[0].Caption.Translated());
  // Entry 0 sets only Caption and Hint, so its List stays untranslated after the round trip.
  EXPECT_FALSE(back.Entries[0].List.Translated());
  EXPECT_EQ(SplitStoreItems(back.Entries[1].List.Text), (std::vector<std::string>{"Übersetzt", "Zwei\nZeilen"}));
  // Writing what was read must reproduce the same bytes.
  EXPECT_EQ(WriteLanguagePack(back), written);
}

// Record file faults: each damaged file is refused as a whole.
TEST(LangPack, DamagedRecordLengthsAreRefused) {
  const std::string good = WriteLanguagePack(FixturePack());
  // A four-byte record count follows the signature, so the first record starts here. The cases
  // below show its length comes first, its payload begins eight bytes further on, and a copy of
  // the length follows that four-byte payload.
  const size_t firstRecord = kLangPackSignature.size() + 4;
  auto setU32 = [](std::string s, size_t at, uint32_t v) {
    // Writes v lowest byte first into a copy of s, leaving the original bytes untouched for the
    // other cases.
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"huge length", setU32(good, firstRecord, 0xFFFFFFF0u)},
      {"negative length", setU32(good, firstRecord, 0x80000000u)},
      {"length below the head", setU32(good, firstRecord, 3)},
      {"past the end", setU32(good, firstRecord, static_cast<uint32_t>(good.size()))},
      {"trailing copy disagrees", setU32(good, firstRecord + 8 + 4, 99)},
      {"truncated", good.substr(0, good.size() - 3)},
      {"record count disagrees", setU32(good, kLangPackSignature.size(), 3)},
      {"wrong signature", "QOR LANGUAGE FILX" + good.substr(kLangPackSignature.size())},
      {"too few records", SerializeStoreFile(kLangPackSignature, {{0, std::string(4, '\0')}, {1, "x"}})},
      {"revision 5", setU32(good, firstRecord + 8, (5u << 16) | 0x0407)},
  };
  for (const Case& c : cases) {
    TLanguagePack pack;
    std::string error;
    EXPECT_FALSE(ReadLanguagePack(c.bytes, pack, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  TLanguagePack pack;
  std::string error;
  // Revision sits in the upper 16 bits of the first payload and the language id in the lower 16,
  // so (5 << 16) | 0x0407 keeps the language and asks for revision 5, which gets its own message.
  EXPECT_FALSE(ReadLanguagePack(setU32(good, firstRecord + 8, (5u << 16) | 0x0407), pack, &error));
  EXPECT_EQ(error, "Format not supported in this revision");
}

// Older revisions have fewer header fields and entries without a layout record; old
// packs are in their language's code page.
TEST(LangPack, ReadsOlderRevisionsAndTheirCodePages) {
  auto rec = [](uint32_t tag, std::string payload) { return TStoreRecord{tag, std::move(payload)}; };
  // integer writes a 32-bit value lowest byte first, as the four-byte integer payloads of the
  // header are laid out.
  auto integer = [](uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)}; };
  // Revision 1, French, Windows-1252 "Fichier écrit".
  std::vector<TStoreRecord> r1 = {rec(0, integer((1u << 16) | 0x040C)), rec(1, "Fran\xE7" "ais"), rec(2, "Fran\xE7" "ais"),
                                  rec(3, "French"), rec(4, ""), rec(5, ""), rec(512, integer(PackVersion(2, 0, 0, 5))),
                                  rec(513, ""), rec(514, "Tahoma"), rec(515, integer(0)),
                                  rec(530, "Frm_Options.Burn_On_Dvd"), rec(0x21, "Fichier \xE9" "crit"), rec(0x32, "Astuce"),
                                  rec(0, "")};
  // Record 0 carries revision 1 in its upper half. Header fields follow under tags 1 to 5 and 512
  // to 515, then one entry as a path record with tag 530, a caption and a hint.
  TLanguagePack pack;
  std::string error;
  ASSERT_TRUE(ReadLanguagePack(SerializeStoreFile(kLangPackSignature, r1), pack, &error)) << error;
  EXPECT_EQ(pack.Revision, 1);
  EXPECT_EQ(pack.Name1, "Français");
  // No record above holds a 9, yet 9 is expected as the minimum font size for this revision.
  EXPECT_EQ(pack.MinFontSize, 9);
  ASSERT_EQ(pack.Entries.size(), 1u);
  // Texts of old packs are converted from the language's code page, so the UTF-8 expectation only
  // holds after that conversion.
  EXPECT_EQ(pack.Entries[0].Caption.Text, "Fichier écrit");
  // A non-empty hint from an old revision reads as translated.
  EXPECT_TRUE(pack.Entries[0].Hint.Translated());

  // Revision 0, Russian (Windows-1251): a two-byte header and entries by kind.
  std::vector<TStoreRecord> r0 = {rec(0, std::string{'\x19', '\x04'}), rec(1, "\xD0\xF3\xF1\xF1\xEA\xE8\xE9"), rec(2, "x"),
                                  rec(3, "Russian"), rec(4, ""), rec(6, "Frm_Options.Label1"), rec(0, "\xC4\xE0"), rec(0, ""),
                                  rec(12, "Frm_Options.List"), rec(0, "a\r\nb")};
  // Revision 0 has only a two-byte header record with the language id. Each entry is a kind-tagged
  // path record followed by untagged text records: tag 6 with caption and hint, tag 12 with one
  // list text.
  ASSERT_TRUE(ReadLanguagePack(SerializeStoreFile(kLangPackSignature, r0), pack, &error)) << error;
  EXPECT_EQ(pack.Revision, 0);
  EXPECT_EQ(pack.Name1, "Русский");
  ASSERT_EQ(pack.Entries.size(), 2u);
  EXPECT_EQ(pack.Entries[0].Caption.Text, "Да");
  EXPECT_TRUE(pack.Entries[0].Caption.Translated());
  EXPECT_FALSE(pack.Entries[0].Hint.Translated());  // empty: left as it is
  EXPECT_EQ(pack.Entries[1].List.Text, "a\r\nb");

  // An entry cut short in the middle is a damaged pack.
  r0.push_back(rec(11, "Frm_Options.Combo"));
  r0.push_back(rec(0, "text only"));
  // The tag 11 entry gets one text record before the file ends, and the whole read fails.
  EXPECT_FALSE(ReadLanguagePack(SerializeStoreFile(kLangPackSignature, r0), pack, &error));
}

TEST(LangPack, VersionsPackAndShow) {
  // A dotted version packs into one 32-bit number and shows back the same.
  EXPECT_EQ(VersionText(PackVersion("2.1.1.10")), "2.1.1.10");
  // The four parts take 8, 8, 6 and 10 bits: 2 and 1 fill the top two bytes, then (1 << 10) | 10
  // gives 0x040A.
  EXPECT_EQ(PackVersion(2, 1, 1, 10), 0x0201040Au);
  // Each part is held to its field's maximum, so 64 becomes 63 rather than 0.
  EXPECT_EQ(VersionText(PackVersion(300, 999, 64, 5000)), "255.255.63.1023");  // clamped, never wrapped
  // An overlong part also stops at 255, and missing parts read as 0.
  EXPECT_EQ(VersionText(PackVersion("99999999999999999999.1")), "255.1.0.0");
  // The pack code puts 1 in the upper 16 bits above the language id, and the file name writes the
  // whole code as eight hex digits after the prefix.
  EXPECT_EQ(PackFileName("VRD_", PackCode(0x040C, 1)), "VRD_0001040C.SPK");
}

TEST(LangPack, LocalesMapToLanguageIdentifiers) {
  EXPECT_EQ(LanguageIdOfLocale("de_DE.UTF-8"), 0x0407);
  // The part after "@" is ignored and the country picks the sublanguage, here giving a different
  // id from de_DE.
  EXPECT_EQ(LanguageIdOfLocale("de_AT@euro"), 0x0C07);
  EXPECT_EQ(LanguageIdOfLocale("fr"), 0x040C);
  EXPECT_EQ(LanguageIdOfLocale("fr_SN.UTF-8"), 0x040C);  // same language, another country
  // Locales naming no known language give 0.
  EXPECT_EQ(LanguageIdOfLocale("C.UTF-8"), 0);
  EXPECT_EQ(LanguageIdOfLocale("xx_YY"), 0);
  EXPECT_EQ(CodePageOfCharset(204), 1251u);
}

class LangListTest : public ::testing::Test {
 protected:
  // TTextStorage keeps its items in static state; without this reset the next test would look up
  // this test's texts.
  void TearDown() override { TTextStorage::SetItems({}); }

  // Writes a pack under the given file name into dir. With items it adds a text store entry whose
  // items stand in for catalogued texts by position.
  void WritePack(const std::string& name, uint16_t id, const std::string& name1, std::vector<std::string> items = {}) {
    TLanguagePack p;
    p.LanguageId = id;
    p.Name1 = name1;
    p.Name2 = name1 + " (current)";
    p.Name3 = "N3";
    p.Version = PackVersion(2, 1, 0, 0);
    if (!items.empty()) {
      TPackEntry store;
      store.Path = std::string(kTextStorePath);
      store.List = {lptList | lptTranslatedBit, JoinStoreItems(items)};
      p.Entries.push_back(store);
    }
    WriteFile(dir / name, WriteLanguagePack(p));
  }

  TempDir dir;
  TLangList list;
};

TEST_F(LangListTest, ListsPacksUpToTheFirstGapOfEachLanguage) {
  // Pack files are numbered per language in the upper half of the code. 0000 and 0001 exist for
  // 0x0409 and 0002 is missing, so the scan stops and 0003 is never read.
  WritePack("VRD_00000409.SPK", 0x0409, "English");
  WritePack("VRD_00010409.SPK", 0x0409, "English 2");
  WritePack("VRD_00030409.SPK", 0x0409, "English 4");  // after the gap: not found
  WritePack("VRD_0000040C.SPK", 0x040C, "Français");
  WriteFile(dir / "VRD_00000407.SPK", "QOR LANGUAGE FILE broken");  // unreadable: not listed
  list.Folders = {dir.path()};
  list.ListPacks();
  ASSERT_EQ(list.Packs().size(), 3u);
  // The display text is Name1, the version in brackets and Name3.
  EXPECT_EQ(list.Packs()[0].Display, "English [2.1.0.0] - N3");
  EXPECT_EQ(list.Packs()[2].Code, 0x040Cu);
  // A saved code that matches no pack: the same language, else the same primary language.
  EXPECT_EQ(list.IndexOfCode(0x00050409), 0);
  // 0x080C shares its primary language with the French pack and falls back to index 2; 0x0411
  // matches nothing and gives -1.
  EXPECT_EQ(list.IndexOfCode(0x080C), 2);
  EXPECT_EQ(list.IndexOfCode(0x0411), -1);
}

TEST_F(LangListTest, ChoiceFollowsTheLocaleAndIsSavedOnlyOnceApplied) {
  // The catalogue lists the program's own texts, which pack items replace by index.
  const auto catalogue = TextCatalogue();
  ASSERT_GE(catalogue.size(), 2u);
  WritePack("VRD_00000407.SPK", 0x0407, "Deutsch", {"Erster Text", "Zweiter Text"});
  WritePack("VRD_0000040C.SPK", 0x040C, "Français", {"Premier"});
  list.Folders = {dir.path()};
  list.ListPacks();
  TKeyValueStore store(dir / "settings.ini");

  // LC_ALL is emptied so LANG decides the locale; a non-empty LC_ALL would take precedence over
  // it.
  test::ScopedEnv lcAll("LC_ALL", "");
  test::ScopedEnv lang("LANG", "de_DE.UTF-8");
  // With no saved code the locale picks the German pack, and once it is applied it is saved under
  // Lng_LangId.
  ASSERT_TRUE(list.SelectSaved(store, true));
  EXPECT_EQ(list.CurrentLanguageName(), "Deutsch (current)");
  EXPECT_EQ(TTextStorage::Lookup(catalogue[1]), "Zweiter Text");
  // A text outside the catalogue comes back unchanged.
  EXPECT_EQ(TTextStorage::Lookup("not a catalogued text"), "not a catalogued text");
  EXPECT_EQ(store.ReadInteger("Software\\Qor\\Vidoria", "Lng_LangId"), 0x0407);

  // A pack the front end fails to apply keeps the language and the saved choice.
  list.ApplyPack = [](const TLanguagePack&) { return false; };
  // ApplyPack lets the front end veto a pack: returning false makes SelectIndex fail and leaves
  // the current language and the stored code alone.
  EXPECT_FALSE(list.SelectIndex(list.IndexOfLanguage(0x040C), &store));
  EXPECT_EQ(list.CurrentLanguageName(), "Deutsch (current)");
  EXPECT_EQ(store.ReadInteger("Software\\Qor\\Vidoria", "Lng_LangId"), 0x0407);

  // A pack damaged after it was listed: nothing changes either.
  list.ApplyPack = nullptr;
  // SelectIndex reads the file at selection time, so overwriting it after ListPacks makes the
  // selection fail.
  WriteFile(dir / "VRD_0000040C.SPK", "garbage");
  EXPECT_FALSE(list.SelectIndex(list.IndexOfLanguage(0x040C), &store));
  EXPECT_EQ(store.ReadInteger("Software\\Qor\\Vidoria", "Lng_LangId"), 0x0407);
  // The German texts stay in effect after both failed switches.
  EXPECT_EQ(TTextStorage::Lookup(catalogue[0]), "Erster Text");
}

// The worker formats messages while the user switches: lookups see one snapshot or the other.
TEST(TextStorage, LookupsDuringASwitchSeeWholeSnapshots) {
  // Only one key is read, and every value seen must be the key itself or one of the two items set
  // below, never a mix.
  const std::string key = TextCatalogue()[0];
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      const std::string t = TTextStorage::Lookup(key);
      // An ASSERT inside a thread only returns from this lambda, but it still marks the test
      // failed.
      ASSERT_TRUE(t == key || t == "A" || t == "B") << t;
    }
  });
  // 2000 switches alternate between two one-item snapshots while the reader runs.
  for (int i = 0; i < 2000; ++i) TTextStorage::SetItems({i % 2 ? "A" : "B"});
  stop = true;
  reader.join();
  TTextStorage::SetItems({});
  // An empty item list brings back the catalogue text itself.
  EXPECT_EQ(TTextStorage::Lookup(key), key);
}

}  // namespace
}  // namespace vidoria
