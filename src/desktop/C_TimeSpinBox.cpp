/*
 * Keeps a whole number of seconds and lets SecondsText and SecondsFromText handle its text. Typing
 * is filtered to digits, colons and spaces. A value too large is refused at once, while one still
 * too small is left open to further typing.
 */
#include "C_TimeSpinBox.h"

#include "U_DialogValues.h"

#include <limits>

namespace vidoria {

TTimeSpinBox::TTimeSpinBox(QWidget* parent) : QSpinBox(parent) {
  // Zero is the smallest value, so an empty or zero duration can be shown.
  setRange(0, std::numeric_limits<int>::max() / 2);
  setSingleStep(15);
  setAccelerated(true);
}

// The spin box's integer is passed to SecondsText as a number of seconds.
QString TTimeSpinBox::textFromValue(int seconds) const { return QString::fromStdString(SecondsText(seconds)); }

int TTimeSpinBox::valueFromText(const QString& text) const {
  // Text that SecondsFromText cannot read keeps the current value rather than resetting it to
  // zero.
  return static_cast<int>(SecondsFromText(text.toStdString()).value_or(value()));
}

QValidator::State TTimeSpinBox::validate(QString& text, int&) const {
  const std::string typed = text.toStdString();
  // Any character other than a digit, colon or space makes the text invalid outright.
  if (typed.find_first_not_of("0123456789: ") != std::string::npos) return QValidator::Invalid;
  auto seconds = SecondsFromText(typed);
  // A text that does not parse yet (for example "7:" while typing) is Intermediate, not Invalid,
  // so the user can go on typing.
  if (!seconds) return QValidator::Intermediate;
  // Too small may still grow while typing; too large never shrinks.
  if (*seconds > maximum()) return QValidator::Invalid;
  return *seconds < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
}

}  // namespace vidoria
