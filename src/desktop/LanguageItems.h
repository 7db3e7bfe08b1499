#pragma once
// The stream-language choosers (audio, subtitles, the defaults in the options): the
// language table's names in the user's language, each language once, sorted as the
// user's language sorts (the "Unspecified" row first), so typing a name's beginning finds
// it. Every item carries its two-letter code as data; an old code (in, iw, ji, jw)
// selects its language's one item.

#include <QLocale>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QComboBox;

namespace vidoria {

struct TLanguageItem {
  QString text;  // the name, translated, and with the code when asked
  QString code;  // "es"; empty for "Unspecified"
};

// The listed languages, "Unspecified" first, the rest collated for `locale`.
std::vector<TLanguageItem> LanguageItems(bool withCodes, const QLocale& locale);
// Fills `box` with LanguageItems for the language the program shows.
void FillLanguageBox(QComboBox* box, bool withCodes);
// The item of `code` in a box FillLanguageBox filled; the "Unspecified" item (0) for an
// unknown or empty code.
int LanguageIndex(const QComboBox* box, std::string_view code);
// The code of the chosen item; empty when none.
std::string ChosenLanguage(const QComboBox* box);

}  // namespace vidoria
