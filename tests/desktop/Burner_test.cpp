// The media check window over a simulated drive: it shows what the check says, and the
// burn can start only once a suitable disc is in.

#include "desktop/F_SelectBurner.h"

#include "burn/U_SimulatedDrive.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace vidoria;

class BurnerTest : public QObject {
  Q_OBJECT
 private slots:
  void burnStartsOnlyWithASuitableDisc() {
    test::TempDir dir;
    TMainThreadDispatcher dispatcher;
    TSimulatedDrive drive(dispatcher, dir / "disc.iso");
    TMediaCheck check(drive);
    check.Open("", 1000, "Max");
    dispatcher.Drain();
    TFrm_SelectBurner dialog(check);
    dialog.show();
    QPushButton* burn = nullptr;
    for (auto* b : dialog.findChildren<QPushButton*>())
      if (b->text().contains("Burn")) burn = b;
    QVERIFY(burn);
    QVERIFY(!burn->isEnabled());
    QCOMPARE(dialog.findChild<QComboBox*>()->count(), 1);

    drive.InsertDisc({});
    dispatcher.Drain();
    QVERIFY(burn->isEnabled());
    bool shown = false;
    for (auto* l : dialog.findChildren<QLabel*>()) shown = shown || l->text().contains("DVD+R media inserted");
    QVERIFY(shown);
    if (const QString out = qEnvironmentVariable("VIDORIA_SCREENSHOT_DIR"); !out.isEmpty()) {
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1") == "2" ? "200" : "100";
      QVERIFY(dialog.grab().save(out + "/burn-media-check-" + scale + ".png"));
    }
    burn->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(check.Accepted);
  }
};

QTEST_MAIN(BurnerTest)
#include "Burner_test.moc"
