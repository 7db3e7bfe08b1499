/*
 * Maps Windows language identifiers to POSIX locale names and code pages through one fixed table,
 * and turns the user's locale into such an identifier. Lookups by identifier and by locale both
 * scan the table in its order. That is also the search order handed out by SearchedLanguageIds, so
 * the first of any duplicate wins. CodePageOfCharset maps a font character-set byte separately,
 * through a switch.
 */
#include "app/U_LanguageIds.h"

#include "platform/UserLocale.h"

#include <array>
#include <cctype>
#include <vector>

namespace vidoria {
namespace {

// Each row holds an identifier, a locale name and a code page. The first row is the process
// default with an empty locale. Some locales appear twice under different identifiers, such as
// az_AZ and es_ES. A code page of 0 means the table gives none.
constexpr std::array<TLanguageIdInfo, 145> kIds = {{
    {0x0400, "", 1252},      {0x0436, "af_ZA", 1252}, {0x041C, "sq_AL", 1250}, {0x0401, "ar_SA", 1256},
    {0x0801, "ar_IQ", 1256}, {0x0C01, "ar_EG", 1256}, {0x1001, "ar_LY", 1256}, {0x1401, "ar_DZ", 1256},
    {0x1801, "ar_MA", 1256}, {0x1C01, "ar_TN", 1256}, {0x2001, "ar_OM", 1256}, {0x2401, "ar_YE", 1256},
    {0x2801, "ar_SY", 1256}, {0x2C01, "ar_JO", 1256}, {0x3001, "ar_LB", 1256}, {0x3401, "ar_KW", 1256},
    {0x3801, "ar_AE", 1256}, {0x3C01, "ar_BH", 1256}, {0x4001, "ar_QA", 1256}, {0x042B, "hy_AM", 0},
    {0x044D, "as_IN", 0},    {0x042C, "az_AZ", 1254}, {0x082C, "az_AZ", 1251}, {0x042D, "eu_ES", 1252},
    {0x0423, "be_BY", 1251}, {0x0445, "bn_IN", 0},    {0x0402, "bg_BG", 1251}, {0x0455, "my_MM", 0},
    {0x0403, "ca_ES", 1252}, {0x0404, "zh_TW", 950},  {0x0804, "zh_CN", 936},  {0x0C04, "zh_HK", 950},
    {0x1004, "zh_SG", 936},  {0x1404, "zh_MO", 950},  {0x041A, "hr_HR", 1250}, {0x0405, "cs_CZ", 1250},
    {0x0406, "da_DK", 1252}, {0x0413, "nl_NL", 1252}, {0x0813, "nl_BE", 1252}, {0x0409, "en_US", 1252},
    {0x0809, "en_GB", 1252}, {0x0C09, "en_AU", 1252}, {0x1009, "en_CA", 1252}, {0x1409, "en_NZ", 1252},
    {0x1809, "en_IE", 1252}, {0x1C09, "en_ZA", 1252}, {0x2009, "en_JM", 1252}, {0x2409, "en_AG", 1252},
    {0x2809, "en_BZ", 1252}, {0x2C09, "en_TT", 1252}, {0x3009, "en_ZW", 1252}, {0x3409, "en_PH", 1252},
    {0x0425, "et_EE", 1257}, {0x0438, "fo_FO", 1252}, {0x0429, "fa_IR", 1256}, {0x040B, "fi_FI", 1252},
    {0x040C, "fr_FR", 1252}, {0x080C, "fr_BE", 1252}, {0x0C0C, "fr_CA", 1252}, {0x100C, "fr_CH", 1252},
    {0x140C, "fr_LU", 1252}, {0x180C, "fr_MC", 1252}, {0x0456, "gl_ES", 1252}, {0x0437, "ka_GE", 0},
    {0x0407, "de_DE", 1252}, {0x0807, "de_CH", 1252}, {0x0C07, "de_AT", 1252}, {0x1007, "de_LU", 1252},
    {0x1407, "de_LI", 1252}, {0x0408, "el_GR", 1253}, {0x0447, "gu_IN", 0},    {0x040D, "he_IL", 1255},
    {0x0439, "hi_IN", 0},    {0x040E, "hu_HU", 1250}, {0x040F, "is_IS", 1252}, {0x0421, "id_ID", 1252},
    {0x0410, "it_IT", 1252}, {0x0810, "it_CH", 1252}, {0x0411, "ja_JP", 932},  {0x044B, "kn_IN", 0},
    {0x0860, "ks_IN", 0},    {0x043F, "kk_KZ", 1251}, {0x0457, "kok_IN", 0},   {0x0412, "ko_KR", 949},
    {0x0812, "ko_KR", 1361}, {0x0426, "lv_LV", 1257}, {0x0427, "lt_LT", 1257}, {0x0827, "lt_LT", 1257},
    {0x042F, "mk_MK", 1251}, {0x043E, "ms_MY", 1252}, {0x083E, "ms_BN", 1252}, {0x044C, "ml_IN", 0},
    {0x0458, "mni_IN", 0},   {0x044E, "mr_IN", 0},    {0x0861, "ne_IN", 0},    {0x0414, "nb_NO", 1252},
    {0x0814, "nn_NO", 1252}, {0x0448, "or_IN", 0},    {0x0415, "pl_PL", 1250}, {0x0416, "pt_BR", 1252},
    {0x0816, "pt_PT", 1252}, {0x0446, "pa_IN", 0},    {0x0418, "ro_RO", 1250}, {0x0419, "ru_RU", 1251},
    {0x044F, "sa_IN", 0},    {0x0C1A, "sr_RS", 1251}, {0x081A, "sr_RS", 1250}, {0x0459, "sd_IN", 0},
    {0x041B, "sk_SK", 1250}, {0x0424, "sl_SI", 1250}, {0x040A, "es_ES", 1252}, {0x080A, "es_MX", 1252},
    {0x0C0A, "es_ES", 1252}, {0x100A, "es_GT", 1252}, {0x140A, "es_CR", 1252}, {0x180A, "es_PA", 1252},
    {0x1C0A, "es_DO", 1252}, {0x200A, "es_VE", 1252}, {0x240A, "es_CO", 1252}, {0x280A, "es_PE", 1252},
    {0x2C0A, "es_AR", 1252}, {0x300A, "es_EC", 1252}, {0x340A, "es_CL", 1252}, {0x380A, "es_UY", 1252},
    {0x3C0A, "es_PY", 1252}, {0x400A, "es_BO", 1252}, {0x440A, "es_SV", 1252}, {0x480A, "es_HN", 1252},
    {0x4C0A, "es_NI", 1252}, {0x500A, "es_PR", 1252}, {0x0430, "st_ZA", 1252}, {0x0441, "sw_KE", 1252},
    {0x041D, "sv_SE", 1252}, {0x081D, "sv_FI", 1252}, {0x0449, "ta_IN", 0},    {0x0444, "tt_RU", 1251},
    {0x044A, "te_IN", 0},    {0x041E, "th_TH", 874},  {0x041F, "tr_TR", 1254}, {0x0422, "uk_UA", 1251},
    {0x0420, "ur_PK", 1256}, {0x0820, "ur_IN", 1256}, {0x0443, "uz_UZ", 1254}, {0x0843, "uz_UZ", 1251},
    {0x042A, "vi_VN", 1258},
}};

std::string Lower(std::string_view s) {
  std::string out(s);
  // Goes through unsigned char so that bytes above 127 never reach tolower as negative values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The span views the constexpr table itself, which has static storage, so it stays valid for the
// whole run.
std::span<const TLanguageIdInfo> SearchedLanguageIds() { return kIds; }

// Linear scan: the first row with the identifier wins, and an unknown identifier gives null.
const TLanguageIdInfo* FindLanguageId(uint16_t id) {
  for (const TLanguageIdInfo& info : kIds)
    if (info.Id == id) return &info;
  return nullptr;
}

uint16_t LanguageIdOfLocale(std::string_view locale) {
  // Cuts off the code set and modifier: "de_DE.UTF-8@euro" becomes "de_DE".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return 0;
  const std::string wanted = Lower(locale);
  // The language is the part before '_', or the whole text when there is no '_'.
  const std::string language = wanted.substr(0, wanted.find('_'));
  uint16_t sameLanguage = 0;
  // Skips the first row, the process default, so its empty locale can never be returned for a
  // locale name.
  for (const TLanguageIdInfo& info : std::span(kIds).subspan(1)) {
    const std::string name = Lower(info.Locale);
    // An exact match, ignoring case, returns at once: "de_de" finds de_DE, 0x0407. For a
    // duplicated locale the first row wins, so "es_ES" gives 0x040A, not 0x0C0A.
    if (name == wanted) return info.Id;
    // Otherwise the first row with the same language is remembered. "fr" matches no row exactly,
    // and fr_FR (0x040C) is the first one starting with "fr". "pt_AO" likewise falls back to
    // pt_BR.
    if (!sameLanguage && name.substr(0, name.find('_')) == language) sameLanguage = info.Id;
  }
  return sameLanguage;
}

uint16_t UserLanguageId() {
  const std::vector<std::string> locales = UserLocaleNames();
  // Only the first name from UserLocaleNames is used; no names gives 0.
  return locales.empty() ? 0 : LanguageIdOfLocale(locales.front());
}

uint32_t CodePageOfCharset(uint8_t charset) {
  // Any value not listed below gives 0.
  switch (charset) {
    case 0: return 1252;     // ANSI
    case 128: return 932;    // Shift-JIS
    case 129: return 949;    // Hangul
    case 130: return 1361;   // Johab
    case 134: return 936;    // GB2312
    case 136: return 950;    // Big5
    case 161: return 1253;   // Greek
    case 162: return 1254;   // Turkish
    case 163: return 1258;   // Vietnamese
    case 177: return 1255;   // Hebrew
    case 178: return 1256;   // Arabic
    case 186: return 1257;   // Baltic
    case 204: return 1251;   // Russian
    case 222: return 874;    // Thai
    case 238: return 1250;   // East European
    default: return 0;
  }
}

}  // namespace vidoria
