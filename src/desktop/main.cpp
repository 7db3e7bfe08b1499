#include "desktop/F_AuteurMain.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vidoria::TFrm_AuteurMain window;
  window.show();
  return app.exec();
}
