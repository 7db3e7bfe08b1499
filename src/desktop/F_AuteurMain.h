#pragma once
// The main window of the desktop program.

#include <QMainWindow>

namespace vidoria {

class TFrm_AuteurMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFrm_AuteurMain(QWidget* parent = nullptr);
};

}  // namespace vidoria
