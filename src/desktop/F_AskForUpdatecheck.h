#pragma once
// "Search for update": asks whether the program may connect to the internet, with a box
// to stop asking.

#include <QDialog>

class QCheckBox;

namespace vidoria {

class TFrm_SearchUpdate : public QDialog {
  Q_OBJECT
 public:
  explicit TFrm_SearchUpdate(QWidget* parent = nullptr);
  bool DoNotAskAgain() const;

 private:
  QCheckBox* doNotAsk_ = nullptr;
};

}  // namespace vidoria
