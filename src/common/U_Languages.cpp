/*
 * Maps language codes and names to rows of one fixed table. The row index is the identifier the
 * other functions take and return, and row 0 stands for no language. Lookups by two-letter code or
 * by name search the table in order, so the first matching row wins. Canonical folds withdrawn
 * codes onto the rows of their replacements. TwoLetterLanguage turns two- or three-letter codes
 * into the two-letter form that the table is searched by.
 */
#include "common/U_Languages.h"

#include "platform/XdgPaths.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace vidoria {

namespace {

// Row order matters, because indexes are the values the functions hand out and, for a name listed
// twice, the earlier row is found first. Names are mostly English, but a few are written in their
// own language, which EnglishName replaces.
const TLanguage kLanguages[] = {
    {"", "Unspecified"},     {"aa", "Afar"},           {"ab", "Abkhazian"},     {"af", "Afrikaans"},
    {"am", "Amharic"},       {"ar", "Arabic"},         {"as", "Assamese"},      {"ay", "Aymara"},
    {"az", "Azerbaijani"},   {"ba", "Bashkir"},        {"be", "Belarusian"},    {"bg", "Bulgarian"},
    {"bh", "Bihari"},        {"bi", "Bislama"},        {"bn", "Bengali"},       {"bo", "Tibetan"},
    {"br", "Breton"},        {"ca", "Catalan"},        {"co", "Corsican"},      {"cs", "Czech"},
    {"cy", "Welsh"},         {"da", "Danish"},         {"de", "Deutsch"},       {"dz", "Dzongkha"},
    {"el", "Greek"},         {"en", "English"},        {"eo", "Esperanto"},     {"es", "Español"},
    {"et", "Estonian"},      {"eu", "Basque"},         {"fa", "Persian"},       {"fi", "Finnish"},
    {"fj", "Fijian"},        {"fo", "Faroese"},        {"fr", "Français"},      {"fy", "Frisian"},
    {"ga", "Irish"},         {"gd", "Scottish Gaelic"}, {"gl", "Galician"},     {"gn", "Guarani"},
    {"gu", "Gujarati"},      {"ha", "Hausa"},          {"he", "Hebrew"},        {"hi", "Hindi"},
    {"hr", "Hrvatski"},      {"hu", "Hungarian"},      {"hy", "Armenian"},      {"ia", "Interlingua"},
    {"id", "Indonesian"},    {"ie", "Interlingue"},    {"ik", "Inupiaq"},       {"in", "Indonesian"},
    {"is", "Icelandic"},     {"it", "Italian"},        {"iu", "Inuktitut"},     {"iw", "Hebrew"},
    {"ja", "Japanese"},      {"ji", "Yiddish"},        {"jv", "Javanese"},      {"jw", "Javanese"},
    {"ka", "Georgian"},      {"kk", "Kazakh"},         {"kl", "Greenlandic"},   {"km", "Khmer"},
    {"kn", "Kannada"},       {"ko", "Korean"},         {"ks", "Kashmiri"},      {"ku", "Kurdish"},
    {"ky", "Kirghiz"},       {"la", "Latin"},          {"ln", "Lingala"},       {"lo", "Lao"},
    {"lt", "Lithuanian"},    {"lv", "Latvian"},        {"mg", "Malagasy"},      {"mi", "Maori"},
    {"mk", "Macedonian"},    {"ml", "Malayalam"},      {"mn", "Mongolian"},     {"mo", "Moldavian"},
    {"mr", "Marathi"},       {"ms", "Malay"},          {"mt", "Maltese"},       {"my", "Burmese"},
    {"na", "Nauru"},         {"ne", "Nepali"},         {"nl", "Dutch"},         {"no", "Norwegian"},
    {"oc", "Occitan"},       {"om", "Oromo"},          {"or", "Oriya"},         {"pa", "Punjabi"},
    {"pl", "Polish"},        {"ps", "Pashto"},         {"pt", "Portuguese"},    {"qu", "Quechua"},
    {"rm", "Romansh"},       {"rn", "Kirundi"},        {"ro", "Romanian"},      {"ru", "Russian"},
    {"rw", "Kinyarwanda"},   {"sa", "Sanskrit"},       {"sd", "Sindhi"},        {"sg", "Sango"},
    {"sh", "Serbo-Croatian"}, {"si", "Sinhalese"},     {"sk", "Slovak"},        {"sl", "Slovenian"},
    {"sm", "Samoan"},        {"sn", "Shona"},          {"so", "Somali"},        {"sq", "Albanian"},
    {"sr", "Serbian"},       {"ss", "Swati"},          {"st", "Sesotho"},       {"su", "Sundanese"},
    {"sv", "Swedish"},       {"sw", "Swahili"},        {"ta", "Tamil"},         {"te", "Telugu"},
    {"tg", "Tajik"},         {"th", "Thai"},           {"ti", "Tigrinya"},      {"tk", "Turkmen"},
    {"tl", "Tagalog"},       {"tn", "Setswana"},       {"to", "Tonga"},         {"tr", "Turkish"},
    {"ts", "Tsonga"},        {"tt", "Tatar"},          {"tw", "Twi"},           {"ug", "Uighur"},
    {"uk", "Ukrainian"},     {"ur", "Urdu"},           {"uz", "Uzbek"},         {"vi", "Vietnamese"},
    {"vo", "Volapük"},       {"wo", "Wolof"},          {"xh", "Xhosa"},         {"yi", "Yiddish"},
    {"yo", "Yoruba"},        {"za", "Zhuang"},         {"zh", "Chinese"},
};

// This is a case-insensitive prefix test. Text longer than the prefix still matches, so words
// after a language name are allowed.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

namespace languages {

std::span<const TLanguage> Table() { return kLanguages; }

// Anything that is not exactly two characters, or a code the table lacks, gives row 0, the same as
// an empty code. Row 0 is skipped because its code is empty.
size_t FindByCode(std::string_view code) {
  if (code.empty()) return 0;
  for (size_t i = 1; i < std::size(kLanguages); ++i)
    if (code.size() == 2 && strncasecmp(code.data(), kLanguages[i].Code, 2) == 0) return i;
  return 0;
}

// Returns the first row whose name begins the text, ignoring case. Because "id" comes before "in",
// "Indonesian" finds the "id" row; likewise "Hebrew" finds "he" before "iw". An empty string gives
// nullopt, since no name is empty.
std::optional<size_t> FindByName(std::string_view text) {
  for (size_t i = 0; i < std::size(kLanguages); ++i)
    if (StartsWithNoCase(text, kLanguages[i].Name)) return i;
  return std::nullopt;
}

// A user language code missing from the table falls back to row 0.
size_t DefaultLanguage() { return FindByCode(xdg::UserLanguageCode()); }

// Each label reads like "English (en)", row 0 as "Unspecified ()", and is paired with its row.
// Sorting compares labels, then rows. Withdrawn codes such as "iw" stay in the list.
std::vector<std::pair<std::string, size_t>> Choices(bool sorted) {
  std::vector<std::pair<std::string, size_t>> list;
  for (size_t i = 0; i < std::size(kLanguages); ++i)
    list.emplace_back(std::string(kLanguages[i].Name) + " (" + kLanguages[i].Code + ")", i);
  if (sorted) std::stable_sort(list.begin(), list.end());
  return list;
}

// A row holding a withdrawn code maps to the row of its replacement, e.g. the "iw" row to the "he"
// row that FindByCode finds. Other rows map to themselves, and out-of-range rows map to 0.
size_t Canonical(size_t row) {
  // Each old code with the code that replaced it.
  static constexpr std::pair<const char*, const char*> kReplaced[] = {{"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}};
  if (row >= std::size(kLanguages)) return 0;
  for (const auto& [old, current] : kReplaced)
    if (std::string_view(kLanguages[row].Code) == old) return FindByCode(current);
  return row;
}

// False for the four withdrawn codes and for rows outside the table.
bool Listed(size_t row) { return row < std::size(kLanguages) && Canonical(row) == row; }

// Out-of-range rows get row 0's name. Only the four rows whose table names are not English are
// replaced: "de" gives "German" rather than the table's name.
const char* EnglishName(size_t row) {
  // Texts of the catalogue: the desktop program shows them through its language.
  static constexpr std::pair<const char*, const char*> kEnglish[] = {
      {"de", "German"}, {"es", "Spanish"}, {"fr", "French"}, {"hr", "Croatian"}};
  if (row >= std::size(kLanguages)) return kLanguages[0].Name;
  for (const auto& [code, name] : kEnglish)
    if (std::string_view(kLanguages[row].Code) == code) return name;
  return kLanguages[row].Name;
}

}  // namespace languages

namespace {
// ISO 639-2 codes, bibliographic and terminology, to ISO 639-1.
struct LanguagePair {
  const char* three;
  const char* two;
};
// Both the bibliographic and the terminology forms are listed where they differ.
constexpr LanguagePair kThreeLetterCodes[] = {
    {"afr", "af"}, {"alb", "sq"}, {"sqi", "sq"}, {"amh", "am"}, {"ara", "ar"}, {"arm", "hy"}, {"hye", "hy"},
    {"aze", "az"}, {"baq", "eu"}, {"eus", "eu"}, {"bel", "be"}, {"ben", "bn"}, {"bos", "bs"}, {"bre", "br"},
    {"bul", "bg"}, {"bur", "my"}, {"mya", "my"}, {"cat", "ca"}, {"chi", "zh"}, {"zho", "zh"}, {"cze", "cs"},
    {"ces", "cs"}, {"dan", "da"}, {"dut", "nl"}, {"nld", "nl"}, {"eng", "en"}, {"epo", "eo"}, {"est", "et"},
    {"fao", "fo"}, {"fin", "fi"}, {"fre", "fr"}, {"fra", "fr"}, {"fry", "fy"}, {"geo", "ka"}, {"kat", "ka"},
    {"ger", "de"}, {"deu", "de"}, {"gla", "gd"}, {"gle", "ga"}, {"glg", "gl"}, {"gre", "el"}, {"ell", "el"},
    {"guj", "gu"}, {"heb", "he"}, {"hin", "hi"}, {"hrv", "hr"}, {"hun", "hu"}, {"ice", "is"}, {"isl", "is"},
    {"ind", "id"}, {"ita", "it"}, {"jpn", "ja"}, {"kan", "kn"}, {"kaz", "kk"}, {"khm", "km"}, {"kor", "ko"},
    {"kur", "ku"}, {"lao", "lo"}, {"lat", "la"}, {"lav", "lv"}, {"lit", "lt"}, {"ltz", "lb"}, {"mac", "mk"},
    {"mkd", "mk"}, {"mal", "ml"}, {"mao", "mi"}, {"mri", "mi"}, {"mar", "mr"}, {"may", "ms"}, {"msa", "ms"},
    {"mlt", "mt"}, {"mon", "mn"}, {"nep", "ne"}, {"nor", "no"}, {"nob", "nb"}, {"nno", "nn"}, {"pan", "pa"},
    {"per", "fa"}, {"fas", "fa"}, {"pol", "pl"}, {"por", "pt"}, {"pus", "ps"}, {"roh", "rm"}, {"rum", "ro"},
    {"ron", "ro"}, {"rus", "ru"}, {"slo", "sk"}, {"slk", "sk"}, {"slv", "sl"}, {"som", "so"}, {"spa", "es"},
    {"srp", "sr"}, {"swa", "sw"}, {"swe", "sv"}, {"tam", "ta"}, {"tel", "te"}, {"tha", "th"}, {"tib", "bo"},
    {"bod", "bo"}, {"tur", "tr"}, {"ukr", "uk"}, {"urd", "ur"}, {"vie", "vi"}, {"wel", "cy"}, {"cym", "cy"},
};
}  // namespace

std::string TwoLetterLanguage(std::string_view code) {
  std::string lower(code);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Any two-letter code is returned lowercased, even when the table has no such row: "XX" becomes
  // "xx", for which FindByCode then gives row 0.
  if (lower.size() == 2 && std::isalpha(static_cast<unsigned char>(lower[0])) &&
      std::isalpha(static_cast<unsigned char>(lower[1])))
    return lower;
  // Three-letter codes are compared after lowercasing, so "GER" and "deu" both give "de". Some
  // results, such as "lb" or "nb", have no row in the language table. Anything else gives an empty
  // string.
  for (const auto& l : kThreeLetterCodes)
    if (lower == l.three) return l.two;
  return {};
}

}  // namespace vidoria
