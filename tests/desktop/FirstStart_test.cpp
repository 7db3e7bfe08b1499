// The main window as a newcomer meets it: its first-start size with every command in
// sight, the empty list that says what to do, files dropped on the list, the disc-fill
// gauge against the folder a build really writes, and the dialog a good build ends with.
#include "DesktopTest.h"

#include "desktop/DiscFillBar.h"
#include "desktop/EmptyProjectHint.h"
#include "desktop/F_AuteurMain.h"
#include "desktop/F_DvdReady.h"
#include "desktop/F_Options.h"
#include "desktop/WindowPlacement.h"

#include <QAction>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;

namespace {

constexpr int kBuildTimeout = 300000;

// Drops `files` on the list's viewport the way a file manager does: enter, move, drop.
void DropFiles(QTreeView& tree, const std::vector<fs::path>& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
  data.setUrls(urls);
  QWidget* target = tree.viewport();
  const QPointF at(target->width() / 2.0, target->height() - 4.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QVERIFY(enter.isAccepted());
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QVERIFY(move.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The list takes the files without the drop being a move of anything: the drop itself
  // is not accepted (nothing is taken away from the file manager).
  QApplication::sendEvent(target, &drop);
}

// Texts of every label in the status bar.
QString StatusBarTexts(TFrm_AuteurMain& w) {
  QStringList texts;
  for (QLabel* l : w.statusBar()->findChildren<QLabel*>()) texts << l->text() << l->toolTip();
  return texts.join(" | ");
}

}  // namespace

class FirstStartTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TDesktopEnv> env_;
  std::vector<fs::path> clips_;

 private slots:
  void initTestCase() {
    env_ = std::make_unique<TDesktopEnv>();
    // Detailed moving pictures: the encoder spends the rate the budget gives it, as it
    // does on real films, where a still test card would leave most of it unused.
    int n = 0;
    for (int seconds : {4, 5, 6}) {
      clips_.push_back(env_->dir / ("clip " + std::to_string(++n) + ".mkv"));
      QVERIFY(MakeMedia(clips_.back(), "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
                                       "sine=frequency=440:sample_rate=48000 -vf noise=alls=40:allf=t -t " +
                                           std::to_string(seconds) + " -c:v mpeg4 -q:v 2 -c:a ac3"));
    }
  }
  void cleanupTestCase() { env_.reset(); }

  void firstStartGeometryTable() {
    struct Case {
      QRect available;
      QSize atLeast, atMost;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), QSize(1344, 756), QSize(1344, 756)},  // 70 %
        {QRect(0, 0, 1280, 800), QSize(960, 600), QSize(960, 600)},     // 70 % is less than the minimum
        {QRect(0, 0, 1024, 640), QSize(960, 600), QSize(960, 600)},
        {QRect(100, 50, 3840, 2160), QSize(2688, 1512), QSize(2688, 1512)},
    };
    for (const Case& c : cases) {
      const QRect r = FirstStartGeometry(c.available);
      QVERIFY(r.width() >= c.atLeast.width() && r.height() >= c.atLeast.height());
      QVERIFY(r.width() <= c.atMost.width() && r.height() <= c.atMost.height());
      QVERIFY(c.available.contains(r));
      QVERIFY(qAbs(r.center().x() - c.available.center().x()) <= 1);  // centred
      QVERIFY(qAbs(r.center().y() - c.available.center().y()) <= 1);
    }
  }

  // Nothing stored: a window big enough to work in, every command shown, and the empty
  // list saying what to do. Convert on it shows that instead of a file dialog.
  void firstStartShowsEverythingAndWhatToDo() {
    TFrm_AuteurMain w;
    QVERIFY(w.width() >= 960 && w.height() >= 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QToolBar& bar = w.ToolBar();
    auto* overflow = bar.findChild<QToolButton*>("qt_toolbar_ext_button");
    QVERIFY2(!overflow || !overflow->isVisible(), "no command hides behind the toolbar's overflow button");
    for (QAction* a : bar.actions()) {
      if (a->isSeparator()) continue;
      QWidget* button = bar.widgetForAction(a);
      QVERIFY2(button && button->isVisible(), qPrintable(a->text()));
      QVERIFY(bar.rect().contains(button->geometry()));
    }
    for (const QString main : {"Add video file", "Convert", "Pause"}) {
      auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(w.Command(main)));
      QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    }

    TEmptyProjectHint& hint = w.EmptyHint();
    QVERIFY(hint.isVisible());
    QVERIFY(hint.accessibleName().contains("Add video files or drop them here"));
    Screenshot(w, "first-start", "-");

    w.Command("Convert")->trigger();
    QTest::qWait(50);
    QVERIFY2(!w.findChild<QFileDialog*>(), "Convert opens no file dialog on its own");
    QCOMPARE(w.Workflow().State(), TWorkState::Idle);
    QVERIFY(hint.isVisible());
    QVERIFY(StatusBarTexts(w).contains("Add video files or drop them here"));

    // The hint's button is the way to the files.
    hint.AddButton().click();
    auto* dialog = w.findChild<QFileDialog*>();
    QVERIFY(dialog && dialog->isVisible());
    dialog->reject();
  }

  // Files dropped on the list arrive through Qt's own drop handling; the hint goes, the
  // gauge shows the three titles against the disc, and the status bar speaks in MB with
  // the playing time as m:ss.
  void droppedFilesFillTheGauge() {
    TFrm_AuteurMain w;
    w.Session().Menu().Set_present(false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    DropFiles(w.Tree(), clips_);
    QTRY_VERIFY_WITH_TIMEOUT(w.Adding() || w.Session().Project().Count() > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    QCOMPARE(w.Session().Project().Count(), size_t{3});
    QVERIFY(!w.EmptyHint().isVisible());
    w.UpdateEstimate();
    QTRY_VERIFY(!w.Estimating());
    const TDiscEstimate& e = w.DiscFill().Estimate();
    QVERIFY(e.known);
    QCOMPARE(e.capacity, int64_t{4400} * 1048576);
    QVERIFY(e.estimated > 0 && e.estimated < e.capacity);
    QVERIFY(!w.DiscFill().Over());
    const QString texts = StatusBarTexts(w);
    QVERIFY2(texts.contains(" MB of ") && texts.contains(" GB"), qPrintable(texts));
    QVERIFY2(texts.contains("0:15"), qPrintable(texts));  // 4 + 5 + 6 seconds
    for (const char* wrong : {"Mb.", "Gb.", "min."}) QVERIFY2(!texts.contains(wrong), qPrintable(texts));
    Screenshot(w, "three-titles-fill", "-");
  }

  // The gauge's figure against the folder a build writes from the same three titles,
  // and the dialog the build ends with.
  void gaugeMatchesTheBuiltFolderAndTheBuildEndsWithItsFolder_data() {
    QTest::addColumn<int>("targetMb");
    QTest::addColumn<bool>("menu");
    // Discs the titles fill (the budget sets each title's rate), a DVD-5 they leave
    // nearly empty (each title at its peak rate), and both with the menu, whose pages
    // take much less than the room the budget keeps for them.
    QTest::newRow("a 10 MB disc") << 10 << false;
    QTest::newRow("a 13 MB disc") << 13 << false;
    QTest::newRow("a 13 MB disc with a menu") << 13 << true;
    QTest::newRow("a DVD-5 of three clips") << 4400 << false;
    QTest::newRow("a DVD-5 of three clips with a menu") << 4400 << true;
  }
  void gaugeMatchesTheBuiltFolderAndTheBuildEndsWithItsFolder() {
    QFETCH(int, targetMb);
    QFETCH(bool, menu);
    TFrm_AuteurMain w;
    w.Settings().Set_Enc_target_size(targetMb);
    w.show();
    w.AddPending(clips_);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    QCOMPARE(w.Session().Project().Count(), size_t{3});
    w.Session().Menu().Set_present(menu);
    w.Session().Project().SetDvdFolderName("Holiday 2026");
    w.UpdateEstimate();
    QTRY_VERIFY(!w.Estimating());
    const int64_t estimated = w.DiscFill().Estimate().estimated;
    QVERIFY(estimated > 0);

    w.Command("Convert")->trigger();
    QCOMPARE(w.Workflow().State(), TWorkState::Converting);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Workflow().Busy(), kBuildTimeout);
    QVERIFY(w.Session().Succeeded());
    const fs::path folder = env_->work / "Holiday 2026";
    QCOMPARE(w.Workflow().DvdFolder(), folder);
    const int64_t built = TSession::FolderBytes(folder);
    const double ratio = static_cast<double>(estimated) / static_cast<double>(built);
    qInfo("estimated %lld bytes, built %lld bytes, ratio %.4f", static_cast<long long>(estimated),
          static_cast<long long>(built), ratio);
    QVERIFY2(ratio > 0.95 && ratio < 1.05, qPrintable(QString("estimate %1 against %2").arg(estimated).arg(built)));

    // The log names the folder in full; the dialog shows it and offers what comes next.
    QVERIFY(Logged(w.Log(), "\"" + folder.string() + "\""));
    TFrm_DvdReady* ready = w.DvdReady();
    QVERIFY(ready && ready->isVisible());
    QCOMPARE(ready->PathText(), QString::fromStdString(folder.string()));
    QCOMPARE(ready->findChild<QLabel*>("DvdFolderSize")->text(), LocaleSizeText(built));
    QUrl opened;
    ready->OpenUrl = [&opened](const QUrl& url) {
      opened = url;
      return true;
    };
    ready->OpenFolderButton().click();
    QCOMPARE(opened, QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    QVERIFY(ready->isVisible());  // looking at the folder is no reason to close
    for (QPushButton* b : {&ready->SaveIsoButton(), &ready->BurnButton(), &ready->CloseButton()})
      QVERIFY(b->isVisible() && b->isEnabled() && !b->accessibleName().isEmpty());
    Screenshot(*ready, "dvd-ready", "-");
    ready->CloseButton().click();
    QTRY_VERIFY(!w.DvdReady());
  }

  // A disc the titles do not fit says so in red, in words and in its tooltip.
  void anOverfullDiscSaysSo() {
    struct Case {
      TDiscEstimate estimate;
      bool over;
      const char* text;
    };
    const int64_t mib = 1048576;
    const Case cases[] = {
        {{true, 2100 * mib, 4400 * mib, 300 * mib, 0}, false, "2.20 GB of 4.61 GB"},
        {{true, 330 * mib, 330 * mib, 700 * mib, 0}, true, "734 MB of 346 MB: too big"},
        {{false, 0, 4400 * mib, 0, 0}, false, "0 of 4.61 GB"},
    };
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English));
    for (const Case& c : cases) {
      TDiscFillBar bar;
      bar.Show(c.estimate);
      QCOMPARE(bar.Over(), c.over);
      QCOMPARE(bar.Text(), QString(c.text));
      QVERIFY(!bar.toolTip().isEmpty());
      QCOMPARE(bar.toolTip().contains("do not fit"), c.over);
      QCOMPARE(bar.Bar().styleSheet().contains("background-color"), c.over);
    }
    QLocale::setDefault(before);
  }

  void sizesAndTimesInTheLocalesForm() {
    struct Case {
      QLocale::Language language;
      int64_t bytes;
      const char* size;
    };
    const Case cases[] = {
        {QLocale::English, 42'100'000, "42.1 MB"},   {QLocale::French, 42'100'000, "42,1 MB"},
        {QLocale::English, 4'613'734'400, "4.61 GB"}, {QLocale::French, 4'613'734'400, "4,61 GB"},
        {QLocale::English, 5'300'000, "5.3 MB"},     {QLocale::German, 712'000'000, "712 MB"},
    };
    const QLocale before;
    for (const Case& c : cases) {
      QLocale::setDefault(QLocale(c.language));
      QCOMPARE(LocaleSizeText(c.bytes), QString(c.size));
    }
    QLocale::setDefault(before);
    const std::pair<int64_t, const char*> times[] = {
        {0, "0:00"}, {4'600'000, "0:05"}, {59'000'000, "0:59"}, {61'000'000, "1:01"}, {3'723'000'000, "1:02:03"}};
    for (const auto& [us, text] : times) QCOMPARE(PlayingTimeText(us), QString(text));
  }

  // A custom size the build cannot take is refused with the smallest size named, not
  // made into another size behind the user's back.
  void aTooSmallCustomSizeIsRefused() {
    struct Case {
      const char* typed;
      bool refused;
      const char* named;
      int32_t stored;
    };
    const Case cases[] = {
        {"10", true, "330 MB", 4400},
        {"329", true, "330 MB", 4400},
        {"90000", true, "8500 MB", 4400},
        {"700", false, "", 700},
    };
    for (const Case& c : cases) {
      TAuteurSettings settings;
      settings.Set_Gen_Workingfolder(env_->work.string());
      fs::create_directories(env_->work);
      TKeyValueStore store;
      TFrm_Options dialog(settings);
      dialog.SetStore(&store);
      auto* size = dialog.findChild<QComboBox*>("Enc_target_size");
      QVERIFY(size);
      size->setEditText(c.typed);
      QString said;
      QTimer::singleShot(0, [&said] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          said = box->text();
          box->button(QMessageBox::Ok)->click();
        }
      });
      dialog.accept();
      QCOMPARE(dialog.result() == QDialog::Accepted, !c.refused);
      QCOMPARE(settings.Enc_target_size(), c.stored);
      if (c.refused) QVERIFY2(said.contains(c.named), qPrintable(said));
      else QVERIFY(said.isEmpty());
    }
  }
};

QTEST_MAIN(FirstStartTest)
#include "FirstStart_test.moc"
