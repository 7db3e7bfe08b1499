// The main window adding files, building, pausing, cancelling and closing.
#include "DesktopTest.h"

#include "desktop/F_AuteurMain.h"
#include "desktop/F_DvdReady.h"
#include "desktop/SubtitleBar.h"
#include "desktop/SegmentTreeModel.h"

#include <QAction>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QTreeView>
#include <QUrl>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;

namespace {

// Four minutes, in milliseconds; every wait for a build to end uses it, since the 60-second clip
// in pauseThenCancel and closingDuringABuildWaitsForItsEnd must still be building when the test
// acts.
constexpr int kBuildTimeout = 240000;

// Hands the files to the window (segment -1 by default) and then polls Adding() for up to 60 s, so
// callers can read the project only after all files are in.
void Add(TFrm_AuteurMain& w, const std::vector<fs::path>& files, int segment = -1) {
  w.AddPending(files, segment);
  QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
}

// Builds the same data a file-manager drag carries: one local file URL per path. The caller owns
// the returned object; droppedFilesAreSortedByKind wraps it in a unique_ptr.
QMimeData* FileDrop(const std::vector<fs::path>& files) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
  data->setUrls(urls);
  return data;
}

// Starts a build and waits until it runs.
void StartBuild(TFrm_AuteurMain& w) {
  // Checked before the trigger on the next line, which would dereference a null action.
  QVERIFY(w.Command("Convert"));
  w.Command("Convert")->trigger();
  // The state is read right after trigger, so the build must enter Converting during the trigger
  // call itself.
  QCOMPARE(w.Workflow().State(), TWorkState::Converting);
  QVERIFY(w.Command("Cancel"));
}

}  // namespace

// One environment and two clips are made once, in initTestCase, and shared by every slot; each
// slot builds its own window.
class MainWindowTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TDesktopEnv> env_;
  // The short clip's name has a space, and its build folder is named after it (see
  // buildRunsToTheEnd); the long one lasts 60 s so pause, cancel and close land mid-build.
  fs::path shortClip_, longClip_;

 private slots:
  void initTestCase() {
    // Made first because both clip paths lie under its directory.
    env_ = std::make_unique<TDesktopEnv>();
    shortClip_ = env_->dir / "short clip.mkv";
    longClip_ = env_->dir / "long.mkv";
    QVERIFY(MakeClip(shortClip_, 2));
    QVERIFY(MakeClip(longClip_, 60));
  }
  void cleanupTestCase() { env_.reset(); }

  void theLogPanelShowsEveryLineOfAMessage() {
    TFrm_AuteurMain w;
    w.resize(900, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QListView* view = nullptr;
    for (auto* v : w.findChildren<QListView*>())
      if (v->accessibleName() == "Log") view = v;
    QVERIFY(view != nullptr);
    const int before = view->model()->rowCount();
    // Three lines and a trailing newline give three rows: the final newline adds no empty row, as
    // the count of before + 3 shows.
    w.Log().Error("Cannot open \"a.mkv\":\nfirst reason\nsecond reason\n");
    QCOMPARE(view->model()->rowCount(), before + 3);
    QStringList lines;
    for (int r = before; r < before + 3; ++r) lines << view->model()->index(r, 0).data().toString();
    QCOMPARE(lines, QStringList({"Cannot open \"a.mkv\":", "first reason", "second reason"}));
    // Each line is drawn: the row of the last line holds text, not an empty stripe.
    view->scrollToBottom();
    // Gives the scroll time to take effect before the row's rectangle is measured.
    QTest::qWait(50);
    const QRect last = view->visualRect(view->model()->index(before + 2, 0));
    QVERIFY(last.isValid() && view->viewport()->rect().contains(last.center()));
    const QImage shot = view->viewport()->grab(last).toImage();
    // The pixel at the right edge, halfway down the row, is taken as background; text is not
    // expected to reach it.
    const QRgb background = shot.pixel(shot.width() - 1, shot.height() / 2);
    int inked = 0;
    for (int x = 0; x < shot.width(); ++x)
      for (int y = 0; y < shot.height(); ++y) inked += shot.pixel(x, y) != background;
    // More than 20 pixels differing from the background means glyphs were painted, not a blank
    // stripe.
    QVERIFY2(inked > 20, qPrintable(QString("%1 drawn pixels").arg(inked)));
    Screenshot(w, "log-several-lines", "-");
  }

  void spannedVobSetBecomesOneSegment() {
    // One MPEG program stream cut at a pack boundary into the two parts of a title set.
    const fs::path whole = env_->dir / "whole.vob";
    QVERIFY(MakeMedia(whole, "-f lavfi -i testsrc=size=352x288:rate=25 -t 4 -c:v mpeg2video -b:v 2M -f vob"));
    const std::string data = ReadFile(whole);
    // Rounds down to a whole number of 2048-byte packs: e.g. 1,000,000 bytes gives 500,000 / 2048
    // = 244 packs, so the cut is at 499,712.
    const size_t half = data.size() / 2 / 2048 * 2048;
    const fs::path vob1 = env_->dir / "vobs" / "VTS_01_1.VOB", vob2 = env_->dir / "vobs" / "VTS_01_2.VOB";
    WriteFile(vob1, data.substr(0, half));
    WriteFile(vob2, data.substr(half));

    TFrm_AuteurMain w;
    Add(w, {vob1, vob2});
    // Both parts go into one segment whose first file set holds a cluster of two; the second file
    // is then logged as skipped.
    QCOMPARE(w.Session().Project().Count(), size_t{1});
    QCOMPARE(w.Session().Project()[0].FileSet[0].Cluster.Count(), size_t{2});
    QVERIFY(Logged(w.Log(), "is already inside a file cluster. Skipped"));
  }

  // Selecting a subtitle file shows its settings bar; anything else hides it.
  void subtitleBarFollowsTheSelectedFile() {
    // A folder of its own: the subtitle file must not go with the other tests' clip.
    const fs::path clip = env_->dir / "with subtitles" / "clip.mkv";
    fs::create_directories(clip.parent_path());
    fs::copy_file(shortClip_, clip, fs::copy_options::overwrite_existing);
    WriteFile(clip.parent_path() / "clip.srt", "1\n00:00:00,500 --> 00:00:01,500\nHello\n");
    TFrm_AuteurMain w;
    Add(w, {clip});
    TSegmentTreeModel& model = w.TreeModel();
    const QModelIndex segment = model.SegmentIndex(0);
    QModelIndex file;
    // Walks the segment's children until it finds a subtitle group that holds a file; the loop
    // stops as soon as one is found.
    for (int r = 0; r < model.rowCount(segment) && !file.isValid(); ++r) {
      const QModelIndex group = model.index(r, 0, segment);
      const auto* n = model.NodeAt(group);
      if (n && n->kind == TSegmentTreeModel::Kind::SubtitleGroup && model.rowCount(group) > 0) file = model.index(0, 0, group);
    }
    QVERIFY2(file.isValid(), "the subtitle file beside the video is in the tree");
    w.Tree().setCurrentIndex(file);
    auto* bar = w.findChild<TSubtitleBar*>();
    QVERIFY(bar);
    // isVisibleTo works without the window shown, so the check holds with or without a display.
    QVERIFY(bar->isVisibleTo(&w));
    // Under a real display (Xvfb) the window can be photographed for review.
    if (const QString out = qEnvironmentVariable("VIDORIA_SCREENSHOT_DIR"); !out.isEmpty()) {
      w.resize(900, 620);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // The file name's suffix records the scale: 200 for QT_SCALE_FACTOR=2, 100 otherwise.
      const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1") == "2" ? "200" : "100";
      QVERIFY(w.grab().save(out + "/main-window-subtitle-bar-" + scale + ".png"));
    }
    w.Tree().setCurrentIndex(segment);
    // The bar is destroyed, not just hidden: findChild no longer finds it.
    QVERIFY(!w.findChild<TSubtitleBar*>());
  }

  void droppedFilesAreSortedByKind_data() {
    QTest::addColumn<int>("case_");
    QTest::newRow("video files become segments") << 0;
    QTest::newRow("a project among videos replaces them") << 1;
    QTest::newRow("a subtitle dropped on a segment is attached") << 2;
    QTest::newRow("a file that is no video is refused") << 3;
  }
  void droppedFilesAreSortedByKind() {
    QFETCH(int, case_);
    const fs::path srt = env_->dir / "short clip 2.srt";
    WriteFile(srt, "1\n00:00:00,500 --> 00:00:01,500\nHello\n");
    const fs::path project = env_->dir / "two.vidproj";
    // A video extension on text content, so the refusal must come from reading the file, not from
    // its name.
    const fs::path text = env_->dir / "notes.avi";
    const fs::path b = env_->dir / "b.mkv", c = env_->dir / "c.mkv";
    fs::copy_file(shortClip_, b, fs::copy_options::overwrite_existing);
    fs::copy_file(shortClip_, c, fs::copy_options::overwrite_existing);
    WriteFile(text, "not a video at all");
    {
      // Scoped so the saved project (short clip, b) is written and its window gone before the
      // window under test is made.
      TFrm_AuteurMain maker;
      Add(maker, {shortClip_, b});
      QVERIFY(maker.Session().SaveProject(project));
    }

    TFrm_AuteurMain w;
    TSegmentTreeModel& model = w.TreeModel();
    if (case_ == 2) Add(w, {shortClip_});
    const std::vector<std::vector<fs::path>> drops = {{shortClip_, b}, {longClip_, project, c}, {srt}, {text}};
    // Only case 2 drops onto a segment; the other cases drop on the root, an invalid index.
    const QModelIndex target = case_ == 2 ? model.SegmentIndex(0) : QModelIndex();
    std::unique_ptr<QMimeData> data(FileDrop(drops[static_cast<size_t>(case_)]));
    // Even the text file passes this check; its refusal comes later, as the box in case 3 shows.
    QVERIFY(model.canDropMimeData(data.get(), Qt::CopyAction, -1, 0, target));
    model.dropMimeData(data.get(), Qt::CopyAction, -1, 0, target);
    QCoreApplication::processEvents();  // the model hands the drop on once the view's handling has returned
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);

    const TVideo_segments_collection& p = w.Session().Project();
    switch (case_) {
      case 0: QCOMPARE(p.Count(), size_t{2}); break;
      case 1:
        // The clip before the project is replaced by the project's two; the one after is ignored.
        QCOMPARE(p.Count(), size_t{2});
        // Friendly names drop the extension: "short clip.mkv" becomes "short clip".
        QCOMPARE(p[0].friendly_name + "|" + p[1].friendly_name, std::string("short clip|b"));
        QVERIFY(!Logged(w.Log(), "c.mkv"));
        break;
      case 2:
        QCOMPARE(p.Count(), size_t{1});
        QCOMPARE(p[0].External_Subts.Count(), size_t{1});
        break;
      case 3:
        QCOMPARE(p.Count(), size_t{0});
      {
        // The log and the box both name the file and say why, in words.
        const std::string name = text.filename().string();
        // The log names the full path, while the box below names only the file name; neither shows
        // a bracketed code.
        QVERIFY(Logged(w.Log(), "\"" + text.string() + "\" was not added: it is not a video or audio file"));
        QVERIFY(!Logged(w.Log(), "[Code"));
        auto* box = w.findChild<QMessageBox*>();
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), QString::fromStdString("\"" + name +
                                                     "\" can't be added: it is not a video or audio file that this "
                                                     "program can read."));
        Screenshot(*box, "file-not-added", "-");
        break;
      }
    }
  }

  void buildRunsToTheEnd() {
    TFrm_AuteurMain w;
    w.show();
    Add(w, {shortClip_});
    StartBuild(w);
    QVERIFY(w.ProgressBar().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.Workflow().Busy(), kBuildTimeout);
    QVERIFY(w.Session().Succeeded());
    // All of it done is 65536ths: the bar's top is 65535.
    QCOMPARE(w.ProgressBar().maximum(), 65535);
    QCOMPARE(w.ProgressBar().value(), 65535);
    QVERIFY(fs::exists(env_->work / "short clip" / "VIDEO_TS" / "VTS_01_0.IFO"));
    // The Convert command is back once the build has ended.
    QVERIFY(w.Command("Convert"));
    QCOMPARE(w.windowTitle(), QString("Untitled[*] - Vidoria"));
    // A good build ends with the folder it made, and what can be done with it.
    auto* ready = w.findChild<TFrm_DvdReady*>();
    QVERIFY(ready && ready->isVisible());
    QCOMPARE(ready->PathText(), QString::fromStdString((env_->work / "short clip").string()));
  }

  void pauseThenCancel() {
    TFrm_AuteurMain w;
    w.show();
    Add(w, {longClip_});
    StartBuild(w);
    QAction* pause = w.Command("Pause");
    // Pause is enabled only while a build runs; after the cancel below it is both unchecked and
    // disabled.
    QVERIFY(pause->isEnabled());
    pause->trigger();
    QVERIFY(w.Workflow().Paused());
    // Queued before the trigger because Cancel asks for confirmation, and the answer must be ready
    // when that question appears.
    AnswerNextQuestion(QMessageBox::Yes);
    w.Command("Cancel")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!w.Workflow().Busy(), kBuildTimeout);
    QVERIFY(!w.Session().Succeeded());
    QVERIFY(!pause->isChecked());
    QVERIFY(!pause->isEnabled());
    QVERIFY(w.Command("Convert"));
  }

  void closingDuringABuildWaitsForItsEnd() {
    TFrm_AuteurMain w;
    w.show();
    Add(w, {longClip_});
    StartBuild(w);
    // The added title is not saved: that is asked first, then whether to cancel the build.
    AnswerQuestions({QMessageBox::Discard, QMessageBox::Yes});
    // close returns false while the build winds down; the window hides itself only after the build
    // has ended.
    QVERIFY(!w.close());  // the build is cancelled; the window goes when it has ended
    QVERIFY(w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), kBuildTimeout);
    QVERIFY(!w.Workflow().Busy());
  }

  void placementIsKept() {
    {
      TFrm_AuteurMain w;
      w.show();
      w.resize(640, 420);
      // The window is closed at 640×420 and destroyed before a new one is made, so the new
      // window's size can only come from what closing kept.
      QVERIFY(w.close());
    }
    TFrm_AuteurMain again;
    QCOMPARE(again.size(), QSize(640, 420));
  }
};

// Creates the application and runs the private slots in order; the moc include is needed because
// the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "MainWindow_test.moc"
