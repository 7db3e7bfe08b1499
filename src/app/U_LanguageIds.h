#pragma once
// Windows language identifiers, which language packs carry, mapped onto POSIX locale
// names, and the language of the user's locale as such an identifier.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vidoria {

struct TLanguageIdInfo {
  uint16_t Id;
  const char* Locale;    // "de_DE"; the process default (0x0400) has none
  uint32_t CodePage;     // the ANSI code page of old packs in that language
};

// The identifiers packs are searched for, in search order: the process default first,
// then the languages from Afrikaans to Vietnamese.
std::span<const TLanguageIdInfo> SearchedLanguageIds();

const TLanguageIdInfo* FindLanguageId(uint16_t id);
constexpr uint16_t PrimaryLanguage(uint16_t id) { return id & 0x3FF; }

// "de_DE.UTF-8@euro" -> 0x0407; "fr" -> 0x040C (the first listed with that language);
// 0 when unknown.
uint16_t LanguageIdOfLocale(std::string_view locale);
// From LC_ALL, LC_MESSAGES and LANG (the first set); 0 for "C", "POSIX" or none.
uint16_t UserLanguageId();

// Character set of a pack (the font's character set byte) -> its Windows code page;
// 0 when the character set says nothing (default, symbol, OEM).
uint32_t CodePageOfCharset(uint8_t charset);

}  // namespace vidoria
