#pragma once
// Language packs (".SPK"): the pack as data, its reader (revisions 0 to 4) and writer
// (revision 4), and TLangList, which finds the installed packs, remembers the user's
// choice and switches the language.

#include "app/Lang_Storageobj.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

class TKeyValueStore;

constexpr std::string_view kLangPackSignature = "QOR LANGUAGE FILE";
constexpr uint16_t kLangPackRevision = 4;

// Tags as the writer puts them.
enum TLangPackTag : uint32_t {
  lptHeader = 0, lptName1 = 1, lptName2 = 2, lptName3 = 3, lptFreeText = 4, lptFlag = 5,
  lptVersion = 512, lptInputMethod = 513, lptFontName = 514, lptCharset = 515,
  lptReserved = 516, lptReservedText1 = 517, lptReservedText2 = 518,
  lptMinFontSize = 516,  // the same tag again: header fields are read by position
  lptEntryName = 528,    // + the number of translatable properties
  lptLayout = 768,
  lptCaption = 1, lptHint = 2, lptShowHintBit = 0x10, lptHintNoShowHint = 18, lptList = 3,
  lptTranslatedBit = 0x20,
};

// A text record of a component entry. Tag 0 with an empty text: the component has no
// such property.
struct TPackText {
  uint32_t Tag = 0;
  std::string Text;
  // Only records a translator marked are applied.
  bool Translated() const { return Tag > 0 && (Tag & lptTranslatedBit) != 0; }
};

struct TPackEntry {
  std::string Path;       // "Frm_Options.Burn_On_Dvd"
  int32_t Layout = 0;     // 0 leave, 1 or 2
  TPackText Caption, Hint, List;
};

struct TLanguagePack {
  uint16_t LanguageId = 0;
  uint16_t Revision = kLangPackRevision;
  std::string Name1, Name2, Name3, FreeText;
  std::string Flag;        // a Windows bitmap file's bytes, or empty
  uint32_t Version = 0;    // packed a.b.c.d
  int32_t Reserved = 0;
  std::string ReservedText1, ReservedText2;
  std::string InputMethod, FontName;
  uint8_t Charset = 1;
  int32_t MinFontSize = 8;
  std::vector<TPackEntry> Entries;

  const TPackEntry* Find(std::string_view path) const;
};

// Texts are turned into UTF-8 as they are read: text that is valid UTF-8 is kept, other
// text is converted from the code page of the pack's character set (or, failing that,
// of its language).
bool ReadLanguagePack(std::string_view bytes, TLanguagePack& out, std::string* error);
bool ReadLanguagePackFile(const std::filesystem::path& file, TLanguagePack& out, std::string* error);
// Always revision 4, texts in UTF-8.
std::string WriteLanguagePack(const TLanguagePack& pack);

// a.b.c.d <-> a*2^24 + b*2^16 + c*2^10 + d; each number is clamped to its field.
uint32_t PackVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
uint32_t PackVersion(std::string_view text);
std::string VersionText(uint32_t packed);

// Pack code: (number << 16) + language identifier; number counts the packs of a language.
constexpr uint32_t PackCode(uint16_t languageId, uint16_t number) { return (uint32_t{number} << 16) | languageId; }
// "VRD_" + 8 upper-case hexadecimal digits + ".SPK"
std::string PackFileName(std::string_view prefix, uint32_t code);

// Texts built by code are looked up in one text store, a component like the others: its
// designed items are the program's text catalogue, and a pack's list record for it holds
// the translations line by line, in catalogue order. A line break inside an item is
// written as "\n" (and a backslash as "\\") so that lines stay aligned.
constexpr std::string_view kTextStorePath = "Frm_AuteurMain.Txt_Messages";
std::string JoinStoreItems(const std::vector<std::string>& items);
std::vector<std::string> SplitStoreItems(std::string_view text);
// Installs the translations of the pack's text store (none: the designed texts).
void InstallTextStore(const TLanguagePack* pack);

struct TAvailablePack {
  uint32_t Code = 0;
  std::filesystem::path File;
  std::string Display;  // "Deutsch [2.1.0.0] - German"
  uint16_t LanguageId() const { return static_cast<uint16_t>(Code & 0xFFFF); }
};

class TLangList {
 public:
  std::vector<std::filesystem::path> Folders = DefaultFolders();
  std::string FilePrefix = "VRD_";
  std::string Name = "Lng_LangId";                  // the value the choice is saved as
  std::string RegKey = "Software\\Qor\\Vidoria";

  // May veto a switch (old code, new code).
  std::function<bool(uint32_t, uint32_t)> BeforeLanguageSwitch;
  // Applies a loaded pack to the front end; false keeps the old language. Without it
  // only the text store is installed.
  std::function<bool(const TLanguagePack&)> ApplyPack;
  std::function<void()> AfterLanguageSwitch;

  // $VIDORIA_LANG_DIR, then "lang" in each of the data folders (beside the installed
  // program, the XDG data folders), then <program folder>/lang where the build puts them.
  static std::vector<std::filesystem::path> DefaultFolders();

  void ListPacks();
  const std::vector<TAvailablePack>& Packs() const { return packs_; }
  int LanguageIndex() const { return index_; }

  int IndexOfCode(uint32_t code) const;         // exact, same language, same primary language
  int IndexOfLanguage(uint16_t languageId) const;  // exact, then same primary language
  // Loads and applies; the choice is saved to `store` (when given) only once the pack
  // applied, so a broken pack is not chosen again at the next start.
  bool SelectIndex(int index, TKeyValueStore* store, std::string* error = nullptr);
  // At start: the saved choice, else the language of the user's locale.
  bool SelectSaved(TKeyValueStore& store, bool saveChoice, std::string* error = nullptr);

  std::shared_ptr<const TLanguagePack> Loaded() const { return loaded_; }
  // The second name of the loaded pack; empty when none is.
  std::string CurrentLanguageName() const { return loaded_ ? loaded_->Name2 : std::string(); }
  // Flag bitmap of pack 0 of a language; empty when none.
  std::string FlagOf(uint16_t languageId) const;

 private:
  std::vector<TAvailablePack> packs_;
  int index_ = -1;
  std::shared_ptr<const TLanguagePack> loaded_;
};

}  // namespace vidoria
