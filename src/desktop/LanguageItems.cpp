#include "LanguageItems.h"

#include "C_LangApply.h"
#include "app/C_TextStorage.h"
#include "common/U_Languages.h"

#include <QCollator>
#include <QComboBox>

#include <algorithm>

namespace vidoria {

// Builds the items from the listed table rows, appending the code in parentheses when asked and
// the row has one.
std::vector<TLanguageItem> LanguageItems(bool withCodes, const QLocale& locale) {
  std::vector<TLanguageItem> items;
  const auto table = languages::Table();
  for (size_t row = 0; row < table.size(); ++row) {
    if (!languages::Listed(row)) continue;
    const QString code = QString::fromUtf8(table[row].Code);
    QString text = QString::fromStdString(TTextStorage::Lookup(languages::EnglishName(row)));
    if (withCodes && !code.isEmpty()) text += " (" + code + ")";
    items.push_back({text, code});
  }
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Row 0 ("Unspecified") stays first: it is the choice of "none", not a language.
  std::stable_sort(items.begin() + 1, items.end(),
                   [&](const TLanguageItem& a, const TLanguageItem& b) { return collator.compare(a.text, b.text) < 0; });
  return items;
}

void FillLanguageBox(QComboBox* box, bool withCodes) {
  box->clear();
  for (const TLanguageItem& item : LanguageItems(withCodes, InterfaceLocale())) box->addItem(item.text, item.code);
}

// The row FindByCode gives, passed through Canonical, is looked up by its table code among the
// items' data; a code not in the box (findData's -1) also falls back to item 0.
int LanguageIndex(const QComboBox* box, std::string_view code) {
  const size_t row = languages::Canonical(languages::FindByCode(code));
  if (row == 0) return 0;
  return std::max(0, box->findData(QString::fromUtf8(languages::Table()[row].Code)));
}

std::string ChosenLanguage(const QComboBox* box) {
  // currentIndex is -1 when the box is empty or nothing is chosen; that gives an empty code.
  return box->currentIndex() < 0 ? std::string() : box->currentData().toString().toStdString();
}

}  // namespace vidoria
