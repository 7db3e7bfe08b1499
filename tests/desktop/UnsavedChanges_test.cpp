// Unsaved work in the main window: every edit marks the project as changed, the title
// bar says so, and closing, "New Project" and "Load Project" ask before anything is lost.
#include "DesktopTest.h"

#include "desktop/F_AuteurMain.h"
#include "desktop/SegmentTreeModel.h"

#include <QAction>
#include <QPointer>
#include <QTreeView>

#include <deque>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;

namespace {

void Add(TFrm_AuteurMain& w, const std::vector<fs::path>& files) {
  w.AddPending(files);
  QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
}

// Answers the modal boxes and file dialogs that come up, in order: a question box gets
// the button, a file dialog gets the file name (an empty one cancels it). Every box
// that came up is recorded; one that nothing was scripted for is cancelled.
class TDialogScript : public QObject {
 public:
  struct Step {
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QString file;
    bool fileDialog = false;
  };
  static Step Answer(QMessageBox::StandardButton b) { return {b, {}, false}; }
  static Step File(const fs::path& f) { return {QMessageBox::NoButton, QString::fromStdString(f.string()), true}; }
  static Step CancelFile() { return {QMessageBox::NoButton, {}, true}; }

  explicit TDialogScript(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
    connect(&timer_, &QTimer::timeout, this, [this] { Act(); });
    timer_.start(10);
  }
  QStringList questions;  // the texts of the boxes, in order
  int fileDialogs = 0;
  bool Done() const { return steps_.empty(); }

 private:
  void Act() {
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog already answered may take a turn of the event loop to go.
    if (!modal || modal == answered_) return;
    answered_ = modal;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      questions << box->text();
      const QMessageBox::StandardButton b =
          !steps_.empty() && !steps_.front().fileDialog ? steps_.front().button : QMessageBox::Cancel;
      if (!steps_.empty() && !steps_.front().fileDialog) steps_.pop_front();
      if (QAbstractButton* button = box->button(b)) button->click();
      else box->reject();
    }
  }

 public:
  // Takes the window's file questions: the next scripted file name.
  fs::path AskFile() {
    ++fileDialogs;
    const QString file = !steps_.empty() && steps_.front().fileDialog ? steps_.front().file : QString();
    if (!steps_.empty() && steps_.front().fileDialog) steps_.pop_front();
    return file.toStdString();
  }
  void Attach(TFrm_AuteurMain& w) {
    w.AskProjectFile = [this](bool, const fs::path&) { return AskFile(); };
  }

 private:
  std::deque<Step> steps_;
  QPointer<QWidget> answered_;
  QTimer timer_;
};

QModelIndex FindNode(TSegmentTreeModel& model, TSegmentTreeModel::Kind kind, const QModelIndex& parent = {}) {
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex i = model.index(r, 0, parent);
    if (model.NodeAt(i)->kind == kind) return i;
    if (const QModelIndex inner = FindNode(model, kind, i); inner.isValid()) return inner;
  }
  return {};
}

}  // namespace

class UnsavedChangesTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TDesktopEnv> env_;
  fs::path clipA_, clipB_;

  // A window with two titles, saved as `file`: nothing to lose yet.
  void SavedProject(TFrm_AuteurMain& w, const fs::path& file) {
    Add(w, {clipA_, clipB_});
    QVERIFY(w.Modified());
    TDialogScript script({TDialogScript::File(file)});
    script.Attach(w);
    w.Command("Save Project")->trigger();
    QVERIFY(script.Done());
    QVERIFY(fs::exists(file));
    QVERIFY(!w.Modified());
    QVERIFY(w.ProjectFile() == file);
  }
  // Renames the first title in the tree, as its in-place editor does.
  static void Rename(TFrm_AuteurMain& w, const QString& name) {
    QVERIFY(w.TreeModel().setData(w.TreeModel().SegmentIndex(0), name, Qt::EditRole));
  }

 private slots:
  void initTestCase() {
    env_ = std::make_unique<TDesktopEnv>();
    clipA_ = env_->dir / "alpha.mkv";
    clipB_ = env_->dir / "beta.mkv";
    QVERIFY(MakeClip(clipA_, 2));
    QVERIFY(MakeClip(clipB_, 2));
  }
  void cleanupTestCase() { env_.reset(); }

  // The title bar names the project and marks it changed until it is saved.
  void titleShowsTheProjectAndItsChanges() {
    TFrm_AuteurMain w;
    QCOMPARE(w.windowTitle(), QString("Untitled[*] - Vidoria"));
    QVERIFY(!w.isWindowModified());
    Add(w, {clipA_});
    QVERIFY(w.isWindowModified());
    Screenshot(w, "main-window-unsaved", "-", QSize(900, 620));
    const fs::path file = env_->dir / "holiday.vidproj";
    TDialogScript script({TDialogScript::File(file)});
    script.Attach(w);
    w.Command("Save Project")->trigger();
    QVERIFY(script.Done());
    QCOMPARE(w.windowTitle(), QString("holiday[*] - Vidoria"));
    QVERIFY(!w.isWindowModified());
    // Passing through an editor without changing anything is no edit.
    QVERIFY(!w.TreeModel().setData(w.TreeModel().SegmentIndex(0), "alpha", Qt::EditRole));
    QVERIFY(!w.isWindowModified());
    Rename(w, "Beach");
    QVERIFY(w.isWindowModified());
    QCOMPARE(w.windowTitle(), QString("holiday[*] - Vidoria"));
  }

  void everyEditMarksTheProject_data() {
    QTest::addColumn<int>("edit");
    QTest::newRow("titles reordered") << 0;
    QTest::newRow("a title removed") << 1;
    QTest::newRow("a title renamed") << 2;
    QTest::newRow("an audio stream left out") << 3;
    QTest::newRow("an audio language changed") << 4;
    QTest::newRow("a chapter removed") << 5;
    QTest::newRow("a menu option switched") << 6;
    QTest::newRow("the menu's title changed") << 7;
    QTest::newRow("a title dragged to another place") << 8;
  }
  void everyEditMarksTheProject() {
    QFETCH(int, edit);
    TFrm_AuteurMain w;
    SavedProject(w, env_->dir / ("edits " + std::to_string(edit) + ".vidproj"));
    TSegmentTreeModel& model = w.TreeModel();
    using Kind = TSegmentTreeModel::Kind;
    switch (edit) {
      case 0:
        w.Tree().setCurrentIndex(model.SegmentIndex(0));
        w.Command("Move video down")->trigger();
        QCOMPARE(w.Session().Project()[0].friendly_name, std::string("beta"));
        break;
      case 1:
        w.Tree().setCurrentIndex(model.SegmentIndex(1));
        w.Tree().selectionModel()->select(model.SegmentIndex(1), QItemSelectionModel::ClearAndSelect);
        w.Command("Remove video file")->trigger();
        QCOMPARE(w.Session().Project().Count(), size_t{1});
        break;
      case 2: Rename(w, "Beach"); break;
      case 3: {
        const QModelIndex audio = FindNode(model, Kind::Audio, model.SegmentIndex(0));
        QVERIFY(model.setData(audio, Qt::Unchecked, Qt::CheckStateRole));
        break;
      }
      case 4: {
        const QModelIndex audio = FindNode(model, Kind::Audio, model.SegmentIndex(0));
        QVERIFY(model.setData(audio, "ja", Qt::EditRole));
        break;
      }
      case 5: {
        // Short clips get no chapters of their own: one is put in behind the window's back.
        w.Session().Project()[0].Chapters.AddChapter(1000);
        model.Refresh();
        QVERIFY(!w.Modified());
        const QModelIndex chapter = FindNode(model, Kind::Chapter, model.SegmentIndex(0));
        QVERIFY(chapter.isValid());
        w.Tree().setCurrentIndex(chapter);
        w.Command("Remove Chapter")->trigger();
        break;
      }
      case 6: {
        const QModelIndex option = FindNode(model, Kind::MenuLoop);
        const bool on = model.data(option, Qt::CheckStateRole).toInt() == Qt::Checked;
        QVERIFY(model.setData(option, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole));
        break;
      }
      case 7: QVERIFY(model.setData(FindNode(model, Kind::MenuTitle), "Summer", Qt::EditRole)); break;
      case 8:
        emit model.SegmentMoved(1, 0);
        QTRY_COMPARE(w.Session().Project()[0].friendly_name, std::string("beta"));
        break;
    }
    QVERIFY(w.Modified());
    QVERIFY(w.isWindowModified());
  }

  // Close, "New Project" and "Load Project" with a changed project: Cancel keeps the
  // project and the window, Discard goes ahead, Save writes the project file first.
  void changesAreAskedAbout_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");
    for (const char* action : {"close", "new", "load"})
      for (const auto answer : {QMessageBox::Cancel, QMessageBox::Discard, QMessageBox::Save})
        QTest::newRow(qPrintable(QString("%1, %2").arg(action).arg(answer == QMessageBox::Cancel    ? "cancel"
                                                                        : answer == QMessageBox::Discard ? "discard"
                                                                                                         : "save")))
            << QString(action) << int(answer);
  }
  void changesAreAskedAbout() {
    QFETCH(QString, action);
    QFETCH(int, answer);
    const auto button = static_cast<QMessageBox::StandardButton>(answer);
    const fs::path file = env_->dir / ("asked " + action.toStdString() + std::to_string(answer) + ".vidproj");
    const fs::path other = env_->dir / "other.vidproj";
    {
      TFrm_AuteurMain maker;
      Add(maker, {clipB_});
      QVERIFY(maker.Session().SaveProject(other));
    }
    TFrm_AuteurMain w;
    w.show();
    SavedProject(w, file);
    const std::string saved = ReadFile(file);
    Rename(w, "Renamed");
    QVERIFY(w.Modified());

    std::vector<TDialogScript::Step> steps{TDialogScript::Answer(button)};
    if (action == "load" && button != QMessageBox::Cancel) steps.push_back(TDialogScript::File(other));
    TDialogScript script(steps);
    script.Attach(w);
    bool closed = false;
    if (action == "close") closed = w.close();
    else if (action == "new") w.Command("New Project")->trigger();
    else w.Command("Load Project")->trigger();
    QCOMPARE(script.questions, QStringList{"Save changes?"});
    QVERIFY(script.Done());

    if (button == QMessageBox::Cancel) {
      QVERIFY(!closed);
      QVERIFY(w.isVisible());
      QCOMPARE(script.fileDialogs, 0);
      QCOMPARE(w.Session().Project().Count(), size_t{2});
      QCOMPARE(w.Session().Project()[0].friendly_name, std::string("Renamed"));
      QVERIFY(w.Modified());
      QCOMPARE(ReadFile(file), saved);
      return;
    }
    if (button == QMessageBox::Save) {
      QVERIFY(ReadFile(file) != saved);
      QVERIFY(ReadFile(file).find("Renamed") != std::string::npos);
      // The project has a file: no name is asked for.
      QCOMPARE(script.fileDialogs, action == "load" ? 1 : 0);
    } else {
      QCOMPARE(ReadFile(file), saved);
    }
    if (action == "close") {
      QVERIFY(closed);
      QVERIFY(!w.isVisible());
    } else if (action == "new") {
      QVERIFY(w.Session().Project().Empty());
      QCOMPARE(w.windowTitle(), QString("Untitled[*] - Vidoria"));
    } else {
      QCOMPARE(w.Session().Project().Count(), size_t{1});
      QVERIFY(w.ProjectFile() == other);
      QCOMPARE(w.windowTitle(), QString("other[*] - Vidoria"));
    }
    if (action != "close") QVERIFY(!w.Modified());
  }

  // A project never saved asks for a file name; cancelling that cancels the close.
  void savingAnUnnamedProjectAsksForItsName() {
    TFrm_AuteurMain w;
    w.show();
    Add(w, {clipA_});
    {
      TDialogScript script({TDialogScript::Answer(QMessageBox::Save), TDialogScript::CancelFile()});
      script.Attach(w);
      QVERIFY(!w.close());
      QVERIFY(script.Done());
      QVERIFY(w.isVisible());
      QVERIFY(w.Modified());
    }
    const fs::path file = env_->dir / "named at last.vidproj";
    TDialogScript script({TDialogScript::Answer(QMessageBox::Save), TDialogScript::File(file)});
    script.Attach(w);
    QVERIFY(w.close());
    QVERIFY(script.Done());
    QVERIFY(fs::exists(file));
  }

  // Nobody is there in an unattended run or behind a remote command: nothing asks, and
  // the log says what was not saved.
  void unattendedRunsNeverAsk_data() {
    QTest::addColumn<bool>("remote");
    QTest::newRow("unattended close") << false;
    QTest::newRow("remote close command") << true;
  }
  void unattendedRunsNeverAsk() {
    QFETCH(bool, remote);
    TFrm_AuteurMain w;
    w.show();
    Add(w, {clipA_});
    QVERIFY(w.Modified());
    TDialogScript script({});
    script.Attach(w);
    if (remote) {
      w.RemoteCommand(8);
    } else {
      w.Workflow().Unattended = true;
      w.Command("New Project")->trigger();
      QVERIFY(w.Session().Project().Empty());
      Add(w, {clipA_});
      QVERIFY(w.close());
    }
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(script.questions.isEmpty());
    QVERIFY(Logged(w.Log(), "The changes to the project were not saved."));
  }
};

QTEST_MAIN(UnsavedChangesTest)
#include "UnsavedChanges_test.moc"
