// The media check window over a simulated drive: it shows what the check says, and the
// burn can start only once a suitable disc is in.

#include "desktop/F_SelectBurner.h"

#include "DesktopTest.h"

#include "burn/U_SimulatedDrive.h"
#include "desktop/QtDispatcherPump.h"
#include "desktop/U_DesktopBurn.h"
#include "engine/U_Session.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <optional>

using namespace vidoria;
namespace fs = std::filesystem;

// Each test builds its own simulated drive and dispatcher, so no state carries from one slot to
// the next.
class BurnerTest : public QObject {
  Q_OBJECT
 private slots:
  void burnStartsOnlyWithASuitableDisc() {
    test::TempDir dir;
    TMainThreadDispatcher dispatcher;
    TSimulatedDrive drive(dispatcher, dir / "disc.iso");
    TMediaCheck check(drive);
    // The check's answers reach it through the dispatcher, so it is drained here, before the
    // dialog reads the check's writers and state.
    check.Open("", 1000, "Max");
    dispatcher.Drain();
    TFrm_SelectBurner dialog(check);
    dialog.show();
    QPushButton* burn = nullptr;
    // The Burn button is found by its caption, so rewording the caption breaks this lookup and
    // fails the QVERIFY below.
    for (auto* b : dialog.findChildren<QPushButton*>())
      if (b->text().contains("Burn")) burn = b;
    QVERIFY(burn);
    QVERIFY(!burn->isEnabled());
    // The simulated drive offers a single writer, so the writer list holds exactly one entry.
    QCOMPARE(dialog.findChild<QComboBox*>()->count(), 1);

    // Inserting the disc queues the drive's report; only after the second drain do the button and
    // the label reflect the inserted DVD+R.
    drive.InsertDisc({});
    dispatcher.Drain();
    QVERIFY(burn->isEnabled());
    bool shown = false;
    for (auto* l : dialog.findChildren<QLabel*>()) shown = shown || l->text().contains("DVD+R media inserted");
    QVERIFY(shown);
    if (const QString out = qEnvironmentVariable("VIDORIA_SCREENSHOT_DIR"); !out.isEmpty()) {
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      // The file name's suffix is 200 only for a scale factor of exactly "2"; any other value, say
      // 1.5, is saved as 100.
      const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1") == "2" ? "200" : "100";
      QVERIFY(dialog.grab().save(out + "/burn-media-check-" + scale + ".png"));
    }
    burn->click();
    // Burn both accepts the dialog and marks the check accepted, which is what the burn goes on to
    // read.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(check.Accepted);
  }

  // With "Delete the DVD folder after burning" on (as it is by default), a good burn
  // removes the folder the build has just made, and never a folder the user picked for
  // "Burn existing DVD".
  void burningAnExistingDvdKeepsItsFolder() {
    test::TDesktopEnv env;
    TMainThreadDispatcher dispatcher;
    TQtDispatcherPump pump(dispatcher);
    TAuteurSettings settings;
    settings.Set_Gen_Workingfolder(env.work.string());
    // Deletion is on by default here, so a surviving picked folder below shows the refusal to
    // delete it, not a turned-off setting.
    QVERIFY(settings.Burn_delete_files());
    TLoggingObject log;
    fs::path built;
    {
      // The session lives only in this block; past it only the path of the folder it built is
      // kept.
      TSession session(dispatcher, settings, log);
      QVERIFY(test::MakeMedia(env.dir / "trip.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4"));
      QCOMPARE(session.AddFiles({env.dir / "trip.mkv"}).Added(), 1);
      session.Menu().Set_present(false);
      const TBuildSetup setup = session.StartBuild();
      QCOMPARE(int(setup.result), int(TSetupResult::Ready));
      session.WaitUntilFinished();
      QVERIFY(session.Succeeded());
      built = setup.dvd_folder;
    }
    const fs::path picked = env.dir / "my backup";
    // The copy gives "Burn existing DVD" a real DVD folder outside the working folder, with the
    // same contents as the build's own.
    fs::copy(built, picked, fs::copy_options::recursive);

    TSimulatedDrive* drive = nullptr;
    TDesktopBurn burner(dispatcher, settings, log, nullptr, nullptr);
    // Each engine the burner makes already holds a disc, and `drive` points at the newest one so
    // its written volume name can be read after the burn.
    burner.MakeEngine = [&] {
      auto made = std::make_unique<TSimulatedDrive>(dispatcher, env.dir / "disc.iso");
      made->InsertDisc({});
      drive = made.get();
      return made;
    };
    // The media check window: "Burn" once the disc is accepted.
    QTimer clicker;
    // Every 10 ms the timer looks for the media check as the modal window and clicks Burn once it
    // is enabled, acting as the user would.
    connect(&clicker, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<TFrm_SelectBurner*>(QApplication::activeModalWidget()))
        for (auto* b : dialog->findChildren<QPushButton*>())
          if (b->text().contains("Burn") && b->isEnabled()) b->click();
    });
    clicker.start(10);
    auto burn = [&](bool existing, const fs::path& folder) {
      std::optional<bool> result;
      const auto done = [&](bool ok) { result = ok; };
      const bool started = existing ? burner.BurnExisting(folder, done) : burner.Start(folder, done);
      // The lambda is true only if the burn started, its end was reported within 120 s and that
      // end reported success.
      return started && QTest::qWaitFor([&] { return result.has_value(); }, 120000) && *result;
    };
    QVERIFY(burn(true, picked));
    QVERIFY(fs::exists(picked / "VIDEO_TS" / "VIDEO_TS.IFO"));
    // The volume name comes from the picked folder's name, spaces included.
    QCOMPARE(drive->VolumeWritten, std::string("my backup"));
    QVERIFY(burn(true, picked / "VIDEO_TS"));
    QVERIFY(fs::exists(picked / "VIDEO_TS" / "VIDEO_TS.IFO"));
    // Only this burn of the build's own folder deletes it; the copy that was burned twice above is
    // still there afterwards.
    QVERIFY(burn(false, built));
    QVERIFY(!fs::exists(built));
    QVERIFY(fs::exists(picked / "VIDEO_TS" / "VIDEO_TS.IFO"));
  }
};

QTEST_MAIN(BurnerTest)
#include "Burner_test.moc"
