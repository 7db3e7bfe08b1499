#pragma once
// The media check before a burn: the writer, the speed, what disc is in it, and a
// countdown that starts the burn by itself fifteen seconds after a suitable disc was
// accepted. The rules live in TMediaCheck; this window only shows them. The disc's name,
// the eject at the end and the deletion of the folder after a good burn are chosen here
// too; the deletion only for a folder a build has just made, never for one the user
// picked.

#include "burn/U_MediaCheck.h"

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vidoria {

class TFrm_SelectBurner : public QDialog {
  Q_OBJECT
 public:
  TFrm_SelectBurner(TMediaCheck& check, QWidget* parent = nullptr);
  ~TFrm_SelectBurner() override;

 private:
  void Refresh();

  TMediaCheck& check_;
  QComboBox* writers_ = nullptr;
  QComboBox* speeds_ = nullptr;
  QLineEdit* volume_ = nullptr;
  QCheckBox* eject_ = nullptr;
  QCheckBox* deleteFolder_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* burn_ = nullptr;
  QTimer timer_;
  bool refreshing_ = false;
};

}  // namespace vidoria
