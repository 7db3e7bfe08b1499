#pragma once
// What an empty title list shows inside itself: what to do first, and a button that does
// it. It sits over the list's viewport, so files dropped on it reach the list below.

#include <QWidget>

class QLabel;
class QPushButton;

namespace vidoria {

class TEmptyProjectHint : public QWidget {
  Q_OBJECT
 public:
  // `viewport` is the list's viewport: the hint covers it and follows its size.
  explicit TEmptyProjectHint(QWidget* viewport);
  QPushButton& AddButton() { return *button_; }
  // Draws attention to the hint (Convert on an empty project).
  void Emphasize();

 signals:
  void AddFilesClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_;
  QPushButton* button_;
};

}  // namespace vidoria
