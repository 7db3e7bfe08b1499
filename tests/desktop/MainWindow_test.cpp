#include "desktop/F_AuteurMain.h"

#include <QtTest>

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void showsItsTitle() {
    vidoria::TFrm_AuteurMain w;
    w.show();
    QCOMPARE(w.windowTitle(), QString("Vidoria"));
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindow_test.moc"
