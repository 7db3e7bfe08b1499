#pragma once
// Qt's own texts in the program's language: the standard buttons of message boxes and
// button rows ("&Yes", "Cancel") and the buttons of the docked panels. Qt asks its
// translators for them; this one answers from the program's text catalogue, so they
// follow the language pack like every other text and need no Qt translation files.

#include <QTranslator>

namespace vidoria {

class TQtTextBridge : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // The catalogue's translation of one of the Qt texts it lists; empty (Qt's own text)
  // for any other.
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

// Installs the bridge once; later language switches need nothing more, as it reads the
// text store each time Qt asks. Main thread.
void InstallQtTextBridge();

}  // namespace vidoria
