#pragma once
// The chapter time editor's spin box: seconds, shown and typed as minutes:seconds the
// way the settings dialog writes chapter times ("2" is two minutes, "1:30" ninety
// seconds).

#include <QSpinBox>

namespace vidoria {

class TChapterSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit TChapterSpinBox(QWidget* parent = nullptr);

 protected:
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;
};

}  // namespace vidoria
