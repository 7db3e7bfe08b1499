#pragma once
// The chapter time editor's spin box: seconds, shown and typed as minutes:seconds.
// "2" means two minutes, "1:30" ninety seconds; the minutes are those of the value taken
// as a time of day, so a day or more wraps.

#include <QSpinBox>

namespace vidoria {

class TChapterSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit TChapterSpinBox(QWidget* parent = nullptr);

  static QString Text(int seconds);
  // -1 when the text is not a time.
  static int Seconds(const QString& text);

 protected:
  QString textFromValue(int value) const override { return Text(value); }
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;
};

}  // namespace vidoria
