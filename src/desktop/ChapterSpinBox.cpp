#include "desktop/ChapterSpinBox.h"

#include <limits>

namespace vidoria {

TChapterSpinBox::TChapterSpinBox(QWidget* parent) : QSpinBox(parent) {
  setRange(15, std::numeric_limits<int>::max());
  setSingleStep(15);
}

QString TChapterSpinBox::Text(int seconds) {
  const int ofDay = seconds % 86400;
  return QString::asprintf("%.2d:%.2d", ofDay / 60, ofDay % 60);
}

int TChapterSpinBox::Seconds(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  const int colon = static_cast<int>(t.indexOf(':'));
  if (colon < 0) {
    const qlonglong minutes = t.toLongLong(&ok);
    return ok && minutes >= 0 && minutes * 60 <= std::numeric_limits<int>::max() ? static_cast<int>(minutes * 60) : -1;
  }
  bool okSeconds = false;
  const qlonglong minutes = colon == 0 ? 0 : t.left(colon).toLongLong(&ok);
  const qlonglong seconds = colon + 1 == t.size() ? 0 : t.mid(colon + 1).toLongLong(&okSeconds);
  if ((colon > 0 && !ok) || (colon + 1 < t.size() && !okSeconds) || minutes < 0 || seconds < 0) return -1;
  const qlonglong total = minutes * 60 + seconds;
  return total <= std::numeric_limits<int>::max() ? static_cast<int>(total) : -1;
}

int TChapterSpinBox::valueFromText(const QString& text) const {
  const int s = Seconds(text);
  return s < 0 ? value() : s;
}

QValidator::State TChapterSpinBox::validate(QString& text, int&) const {
  if (text.trimmed().isEmpty()) return QValidator::Intermediate;
  for (QChar c : text)
    if (!c.isDigit() && c != ':' && c != ' ') return QValidator::Invalid;
  if (text.count(':') > 1) return QValidator::Invalid;
  const int s = Seconds(text);
  // Below the minimum is refused, but may still be the start of a longer entry.
  return s < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
}

}  // namespace vidoria
