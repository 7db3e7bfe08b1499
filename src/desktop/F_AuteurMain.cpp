#include "desktop/F_AuteurMain.h"

namespace vidoria {

TFrm_AuteurMain::TFrm_AuteurMain(QWidget* parent) : QMainWindow(parent) { setWindowTitle("Vidoria"); }

}  // namespace vidoria
