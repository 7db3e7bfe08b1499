#pragma once
// "Title properties": the name a title has on the menu, and what the title is made of
// (its files, length, streams and chapters), from the tree's context menu.

#include <QDialog>

class QLineEdit;

namespace vidoria {

class TVideoSegmentstorage;

class TFrm_TitleProperties : public QDialog {
  Q_OBJECT
 public:
  explicit TFrm_TitleProperties(TVideoSegmentstorage& segment, QWidget* parent = nullptr);
  // Writes the name back; false when it was not changed.
  bool Apply();
  QLineEdit& NameField() { return *name_; }

 private:
  TVideoSegmentstorage& segment_;
  QLineEdit* name_ = nullptr;
};

}  // namespace vidoria
