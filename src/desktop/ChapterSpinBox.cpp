/*
 * Holds chapter times as whole seconds but passes them through ChapterTimeToDialog and
 * ChapterTimeFromDialog, which work in milliseconds. That is why each conversion multiplies or
 * divides by 1000. Values start at 15 and step by 15.
 */
#include "desktop/ChapterSpinBox.h"

#include "project/U_AuteurSettings.h"

#include <limits>

namespace vidoria {

TChapterSpinBox::TChapterSpinBox(QWidget* parent) : QSpinBox(parent) {
  setRange(15, std::numeric_limits<int>::max());
  setSingleStep(15);
}

QString TChapterSpinBox::textFromValue(int value) const {
  // The value is widened to 64 bits before the multiplication, because values near the int maximum
  // times 1000 would overflow an int.
  return QString::fromStdString(ChapterTimeToDialog(static_cast<int64_t>(value) * 1000));
}

int TChapterSpinBox::valueFromText(const QString& text) const {
  const auto ms = ChapterTimeFromDialog(text.toStdString(), minimum());
  // For a parsed time of 90000 ms this returns 90. A text that does not parse, or a time above
  // maximum(), keeps the current value.
  return ms && *ms / 1000 <= maximum() ? static_cast<int>(*ms / 1000) : value();
}

QValidator::State TChapterSpinBox::validate(QString& text, int&) const {
  // Only digits, colons and spaces may be typed; any other character is refused at once.
  for (QChar c : text)
    if (!c.isDigit() && c != ':' && c != ' ') return QValidator::Invalid;
  // A time holds at most one colon, so "1:30" passes and "1:30:00" is refused.
  if (text.count(':') > 1) return QValidator::Invalid;
  // Too short a time (or an unfinished one) is refused, but may still grow into one.
  return ChapterTimeFromDialog(text.toStdString(), minimum()) ? QValidator::Acceptable : QValidator::Intermediate;
}

}  // namespace vidoria
