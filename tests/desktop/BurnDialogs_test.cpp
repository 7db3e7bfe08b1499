// The burn's dialogs: a folder that is not a DVD is refused at once and says why; a
// machine without a writer offers the disc image; the media check names each writer
// once and lets the user name the disc, choose the eject, and delete only a folder the
// build has just made.
#include "DesktopTest.h"

#include "burn/U_SimulatedDrive.h"
#include "desktop/F_NoWriter.h"
#include "desktop/F_SelectBurner.h"
#include "desktop/U_DesktopBurn.h"
#include "desktop/U_WriterList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace vidoria;
namespace fs = std::filesystem;

namespace {

// An engine without any writer.
class TNoDrive : public TSimulatedDrive {
 public:
  using TSimulatedDrive::TSimulatedDrive;
  int32_t GetWritersCount() override { return 0; }
};

}  // namespace

class BurnDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  // "Burn existing DVD" on a folder without VIDEO_TS/VIDEO_TS.IFO: refused before any
  // drive is looked for, with a message naming the folder and what is missing.
  void nonDvdFolderIsRefused_data() {
    QTest::addColumn<QString>("layout");  // what the picked folder holds
    QTest::newRow("empty folder") << "";
    QTest::newRow("VIDEO_TS without its IFO") << "VIDEO_TS/VTS_01_1.VOB";
    QTest::newRow("a folder of videos") << "holiday.mkv";
  }
  void nonDvdFolderIsRefused() {
    QFETCH(QString, layout);
    test::TempDir dir;
    const fs::path picked = dir / "My Videos";
    fs::create_directories(picked);
    if (!layout.isEmpty()) {
      fs::create_directories((picked / layout.toStdString()).parent_path());
      test::WriteFile(picked / layout.toStdString(), "x");
    }
    TMainThreadDispatcher dispatcher;
    TAuteurSettings settings;
    TLoggingObject log;
    std::vector<std::string> logged;
    log.LogCallback = [&](const void*, TSeverity, const std::string& text) { logged.push_back(text); };
    TDesktopBurn burner(dispatcher, settings, log, nullptr, nullptr);
    bool engineMade = false;
    burner.MakeEngine = [&] {
      engineMade = true;
      return std::make_unique<TSimulatedDrive>(dispatcher, dir / "disc.iso");
    };
    QString shown;
    burner.ShowRefusal = [&](const QString& text) { shown = text; };
    bool ended = false;
    QVERIFY(!burner.BurnExisting(picked, [&](bool) { ended = true; }));
    QVERIFY(!engineMade);
    QVERIFY(!ended);
    QVERIFY2(shown.contains(QString::fromStdString(picked.string())), qPrintable(shown));
    QVERIFY2(shown.contains("is not a DVD folder"), qPrintable(shown));
    QVERIFY(shown.contains("VIDEO_TS.IFO"));
    QCOMPARE(logged.size(), size_t(1));
    QCOMPARE(QString::fromStdString(logged[0]), shown);
    // The same folder with a DVD in it passes the check.
    fs::create_directories(picked / "VIDEO_TS");
    test::WriteFile(picked / "VIDEO_TS" / "VIDEO_TS.IFO", "x");
    QVERIFY(DvdFolderRefusal(picked).isEmpty());
    QVERIFY(DvdFolderRefusal(picked / "VIDEO_TS").isEmpty());
  }

  // No writer: the dialog says so and offers the disc image of the folder.
  void noWriterOffersTheDiscImage_data() {
    QTest::addColumn<bool>("saveIso");
    QTest::newRow("Save as ISO image") << true;
    QTest::newRow("Close") << false;
  }
  void noWriterOffersTheDiscImage() {
    QFETCH(bool, saveIso);
    test::TempDir dir;
    const fs::path dvd = dir / "Holidays";
    fs::create_directories(dvd / "VIDEO_TS");
    test::WriteFile(dvd / "VIDEO_TS" / "VIDEO_TS.IFO", "x");
    TMainThreadDispatcher dispatcher;
    TAuteurSettings settings;
    TLoggingObject log;
    TDesktopBurn burner(dispatcher, settings, log, nullptr, nullptr);
    burner.MakeEngine = [&] { return std::make_unique<TNoDrive>(dispatcher, dir / "disc.iso"); };
    std::optional<fs::path> imageOf;
    burner.SaveAsIso = [&](const fs::path& folder) { imageOf = folder; };
    QVERIFY(!burner.BurnExisting(dvd / "VIDEO_TS", [](bool) {}));
    // The dialog stays up on its own; the burn has ended already.
    TFrm_NoWriter* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TFrm_NoWriter*>(w); d && d->isVisible()) dialog = d;
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QString("No DVD writer found"));
    QVERIFY(dialog->findChild<QLabel*>("Explanation")->text().contains(QString::fromStdString(dvd.string())));
    test::Screenshot(*dialog, "burn-no-writer", "-");
    QVERIFY(!imageOf);
    QPointer<TFrm_NoWriter> alive(dialog);
    dialog->findChild<QPushButton*>(saveIso ? "SaveIso" : "Close")->click();
    QTRY_VERIFY(!alive);
    QCOMPARE(imageOf.has_value(), saveIso);
    if (saveIso) QCOMPARE(*imageOf, dvd);
  }

  // The writers' names carry their device once; the disc's name, the eject and the
  // deletion are the user's to choose, the deletion only for a build's own folder.
  void mediaCheckChoices_data() {
    QTest::addColumn<bool>("builtFolder");
    QTest::newRow("a folder the build made") << true;
    QTest::newRow("an existing folder") << false;
  }
  void mediaCheckChoices() {
    QFETCH(bool, builtFolder);
    test::TempDir dir;
    TMainThreadDispatcher dispatcher;
    TSimulatedDrive drive(dispatcher, dir / "disc.iso");
    TMediaCheck check(drive);
    check.Volume = "HOLIDAYS";
    check.DeleteAllowed = check.DeleteFolder = builtFolder;
    check.Open("", 1000, "Max");
    dispatcher.Drain();
    TFrm_SelectBurner dialog(check);
    auto* writers = dialog.findChild<QComboBox*>("Writers");
    QVERIFY(writers);
    for (int i = 0; i < writers->count(); ++i) {
      const QString device = QString::fromStdString(check.Writers[static_cast<size_t>(i)].device);
      QCOMPARE(writers->itemText(i).count(device), 1);
    }
    auto* volume = dialog.findChild<QLineEdit*>("Volume");
    QCOMPARE(volume->text(), QString("HOLIDAYS"));
    volume->selectAll();
    QTest::keyClicks(volume, "SUMMER 2024");
    QCOMPARE(check.Volume, std::string("SUMMER 2024"));
    auto* eject = dialog.findChild<QCheckBox*>("Eject");
    QVERIFY(eject->isChecked());
    eject->setChecked(false);
    QVERIFY(!check.Eject);
    auto* remove = dialog.findChild<QCheckBox*>("DeleteFolder");
    QCOMPARE(remove->isEnabled(), builtFolder);
    QCOMPARE(remove->isChecked(), builtFolder);
    remove->setChecked(true);  // a disabled box still takes a programmatic change
    QCOMPARE(check.DeleteFolder, builtFolder);
  }

  void writerNamesAndDuplicates() {
    QCOMPARE(WriterText({"ASUS DRW (/dev/sr0)", "/dev/sr0"}), QString("ASUS DRW (/dev/sr0)"));
    QCOMPARE(WriterText({"ASUS DRW", "/dev/sr0"}), QString("ASUS DRW (/dev/sr0)"));
    QCOMPARE(WriterText({"/dev/sr0", "/dev/sr0"}), QString("/dev/sr0"));
    test::TempDir dir;
    test::WriteFile(dir / "drive", "");
    fs::create_symlink(dir / "drive", dir / "cdrom");
    const auto distinct = DistinctWriters({{"A", (dir / "drive").string()},
                                           {"A", (dir / "cdrom").string()},
                                           {"B", "stdio:/tmp/x.iso"},
                                           {"B", "stdio:/tmp/x.iso"}});
    QCOMPARE(distinct.size(), size_t(2));
    QCOMPARE(distinct[1].name, std::string("B"));
  }
};

QTEST_MAIN(BurnDialogsTest)
#include "BurnDialogs_test.moc"
