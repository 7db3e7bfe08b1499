#pragma once
// A spin field of whole seconds that shows and takes minutes:seconds ("07:30"); a plain
// number typed in counts as minutes.

#include <QSpinBox>

namespace vidoria {

class TTimeSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit TTimeSpinBox(QWidget* parent = nullptr);

 protected:
  QString textFromValue(int seconds) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;
};

}  // namespace vidoria
