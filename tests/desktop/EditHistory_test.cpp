// Undo and redo in the main window: every kind of project edit goes back and comes
// again, the project exactly as it was at each step; the changed mark follows; Delete
// can be taken back. Also the recent projects and the context menu of the tree.

#include "DesktopTest.h"

#include "desktop/F_AuteurMain.h"
#include "desktop/PreviewPanel.h"
#include "desktop/SegmentTreeModel.h"
#include "desktop/U_ProjectHistory.h"
#include "desktop/U_RecentFiles.h"
#include "project/U_ProjectFile.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QPainter>
#include <QTreeView>

#include <functional>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;
using Kind = TSegmentTreeModel::Kind;

namespace {

QModelIndex FindNode(TSegmentTreeModel& model, Kind kind, const QModelIndex& parent = {}) {
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex i = model.index(r, 0, parent);
    if (model.NodeAt(i)->kind == kind) return i;
    if (const QModelIndex inner = FindNode(model, kind, i); inner.isValid()) return inner;
  }
  return {};
}

std::string State(TFrm_AuteurMain& w) { return SerializeProject(w.Session().Project(), w.Session().Menu()); }

}  // namespace

class EditHistoryTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TDesktopEnv> env_;
  fs::path clips_[3], srt_;

 private slots:
  void initTestCase() {
    env_ = std::make_unique<TDesktopEnv>();
    for (int i = 0; i < 3; ++i) {
      clips_[i] = env_->dir / ("clip" + std::to_string(i) + ".mkv");
      QVERIFY(MakeClip(clips_[i], 30));
    }
    srt_ = env_->dir / "words.srt";
    WriteFile(srt_, "1\n00:00:01,000 --> 00:00:20,000\nHello there\n");
  }

  // Each kind of edit, made the way the window makes it, then all undone one by one and
  // redone: after every step the project is exactly what it was at that point.
  void everyEditUndoneAndRedone() {
    TFrm_AuteurMain w;
    w.show();
    w.AddPending({clips_[0], clips_[1], clips_[2]});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    QCOMPARE(w.Session().Project().Count(), size_t{3});
    TSegmentTreeModel& model = w.TreeModel();
    QVERIFY(!w.Command("Undo")->isEnabled() || w.History().CanUndo());

    struct Edit {
      const char* what;
      std::function<void()> make;
    };
    const std::vector<Edit> edits = {
        {"rename a title", [&] { QVERIFY(model.setData(model.SegmentIndex(0), QString("Renamed"), Qt::EditRole)); }},
        {"move a title", [&] {
           w.Tree().setCurrentIndex(model.SegmentIndex(2));
           w.Command("Move video up")->trigger();
         }},
        {"audio language", [&] {
           QVERIFY(model.setData(FindNode(model, Kind::Audio, model.SegmentIndex(0)), QString("fr"), Qt::EditRole));
         }},
        {"audio discarded", [&] {
           QVERIFY(model.setData(FindNode(model, Kind::Audio, model.SegmentIndex(1)), Qt::Unchecked, Qt::CheckStateRole));
         }},
        {"stream delay", [&] {
           QVERIFY(model.setData(FindNode(model, Kind::SourceStream, model.SegmentIndex(1)), qlonglong(250), Qt::EditRole));
         }},
        {"chapter added", [&] { QVERIFY(w.AddChapterAt(0, 12000)); }},
        {"chapter moved", [&] {
           QVERIFY(model.setData(FindNode(model, Kind::Chapter, model.SegmentIndex(0)), qlonglong(17000), Qt::EditRole));
         }},
        {"subtitle attached", [&] { w.AddPending({srt_}, 2); }},
        {"menu title", [&] { QVERIFY(model.setData(model.index(0, 0), QString("Holidays"), Qt::EditRole)); }},
        {"menu option", [&] {
           QVERIFY(model.setData(FindNode(model, Kind::MenuLoop), Qt::Unchecked, Qt::CheckStateRole));
         }},
        {"title deleted", [&] {
           w.Tree().setCurrentIndex(model.SegmentIndex(1));
           w.Tree().selectionModel()->select(model.SegmentIndex(1), QItemSelectionModel::ClearAndSelect);
           w.Command("Remove video file")->trigger();
         }},
        {"chapter removed", [&] {
           w.Tree().setCurrentIndex(FindNode(model, Kind::Chapter, model.SegmentIndex(0)));
           w.Command("Remove Chapter")->trigger();
         }},
    };
    std::vector<std::string> states{State(w)};
    for (const Edit& e : edits) {
      e.make();
      QVERIFY2(State(w) != states.back(), e.what);
      QVERIFY2(w.Modified(), e.what);
      QVERIFY2(w.Command("Undo")->isEnabled(), e.what);
      states.push_back(State(w));
    }
    QCOMPARE(w.Session().Project().Count(), size_t{2});  // the deleted title is gone...
    for (size_t i = edits.size(); i-- > 0;) {
      w.Command("Undo")->trigger();
      QVERIFY2(State(w) == states[i], qPrintable(QString("undoing \"%1\"").arg(edits[i].what)));
    }
    QCOMPARE(w.Session().Project().Count(), size_t{3});  // ...and back
    // Adding the files was a step too: before it, the project was empty.
    w.Command("Undo")->trigger();
    QVERIFY(w.Session().Project().Empty());
    QVERIFY(!w.Command("Undo")->isEnabled());
    w.Command("Redo")->trigger();
    QVERIFY(State(w) == states[0]);
    for (size_t i = 0; i < edits.size(); ++i) {
      QVERIFY(w.Command("Redo")->isEnabled());
      w.Command("Redo")->trigger();
      QVERIFY2(State(w) == states[i + 1], qPrintable(QString("redoing \"%1\"").arg(edits[i].what)));
    }
    QVERIFY(!w.Command("Redo")->isEnabled());
    // The tree shows the project put back, not the one before.
    QCOMPARE(model.rowCount(), 1 + 2);
    // A new edit after undoing drops what could be redone.
    w.Undo();
    QVERIFY(w.History().CanRedo());
    QVERIFY(model.setData(model.SegmentIndex(0), QString("Other"), Qt::EditRole));
    QVERIFY(!w.History().CanRedo());
  }

  // The changed mark follows undo and redo: back at the saved state nothing is lost.
  void modifiedMarkFollows() {
    TFrm_AuteurMain w;
    w.show();
    w.AddPending({clips_[0]});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    const fs::path file = env_->dir / "marked.vidproj";
    w.AskProjectFile = [&](bool, const fs::path&) { return file; };
    w.Command("Save Project")->trigger();
    QVERIFY(!w.Modified());
    QVERIFY(w.TreeModel().setData(w.TreeModel().SegmentIndex(0), QString("Changed"), Qt::EditRole));
    QVERIFY(w.Modified());
    QVERIFY(w.isWindowModified());
    QVERIFY(w.Undo());
    QVERIFY(!w.Modified());
    QVERIFY(!w.isWindowModified());
    QVERIFY(w.Redo());
    QVERIFY(w.Modified());
    // Loading a project starts a new history (back at the saved state: no question).
    QVERIFY(w.Undo());
    QVERIFY(w.OpenProject(file));
    QVERIFY(!w.History().CanUndo());
    QVERIFY(!w.Command("Undo")->isEnabled());
  }

  // The history on its own: an edit that changes nothing is no step, and only the newest
  // kMaxSteps steps are kept.
  void historyLimits() {
    TVideo_segments_collection project;
    TMenuStorage menu;
    project.Add().friendly_name = "A";
    project[0].FileSet.Add().real_frame_rate = 30000;
    project[0].FileSet[0].real_frame_rate_base = 1001;
    TProjectHistory history(project, menu);
    QVERIFY(!history.Commit());
    QVERIFY(!history.CanUndo());
    for (size_t i = 0; i < TProjectHistory::kMaxSteps + 5; ++i) {
      project[0].friendly_name = "A" + std::to_string(i);
      QVERIFY(history.Commit());
    }
    size_t steps = 0;
    while (history.Undo()) ++steps;
    QCOMPARE(steps, TProjectHistory::kMaxSteps);
    QCOMPARE(project[0].friendly_name, std::string("A4"));
    // The measured frame rate survives the copies a step back makes.
    QCOMPARE(project[0].FileSet[0].real_frame_rate, 30000);
    QCOMPARE(project[0].FileSet[0].real_frame_rate_base, 1001);
    QVERIFY(!history.AtSaved());
  }

  // The last eight projects, newest first, each once; files that are gone drop out.
  void recentProjects() {
    TempDir dir;
    TKeyValueStore store;
    TRecentProjects recent(store);
    std::vector<fs::path> files;
    for (int i = 0; i < 10; ++i) {
      files.push_back(dir / ("p" + std::to_string(i) + ".vidproj"));
      WriteFile(files.back(), "x");
      recent.Add(files.back());
    }
    recent.Add(files[5]);
    QCOMPARE(recent.Files().size(), TRecentProjects::kMaxEntries);
    QCOMPARE(recent.Files().front(), files[5]);
    QCOMPARE(recent.Files()[1], files[9]);
    QCOMPARE(std::count(recent.Files().begin(), recent.Files().end(), files[5]), 1);
    fs::remove(files[9]);
    TRecentProjects again(store);
    again.Load();
    QCOMPARE(again.Files().size(), TRecentProjects::kMaxEntries - 1);
    QCOMPARE(again.Files().front(), files[5]);
    QCOMPARE(again.Files()[1], files[8]);

    TDialogFolders folders(store);
    QCOMPARE(folders.Folder(TDialogKind::Subtitle, "/fallback"), fs::path("/fallback"));
    folders.Remember(TDialogKind::Subtitle, files[0]);
    QCOMPARE(folders.Folder(TDialogKind::Subtitle, "/fallback"), dir.path());
    QCOMPARE(folders.Folder(TDialogKind::AddFiles, "/fallback"), fs::path("/fallback"));
  }

  // Saving and loading put the project in Recent Projects; picking one loads it.
  void recentMenuLoads() {
    const fs::path file = env_->dir / "recent.vidproj";
    {
      TFrm_AuteurMain w;
      w.AddPending({clips_[1]});
      QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
      w.AskProjectFile = [&](bool, const fs::path&) { return file; };
      w.Command("Save Project")->trigger();
      QVERIFY(!w.RecentProjects().Files().empty());
      QCOMPARE(w.RecentProjects().Files().front(), file);
      w.close();
    }
    TFrm_AuteurMain w;
    QVERIFY(!w.RecentProjects().Files().empty());
    auto* recent = w.findChild<QMenu*>("RecentProjects");
    QVERIFY(recent);
    emit recent->aboutToShow();
    QVERIFY(!recent->actions().isEmpty());
    QVERIFY(recent->actions().front()->text().contains("recent"));
    recent->actions().front()->trigger();
    QCOMPARE(w.Session().Project().Count(), size_t{1});
    QCOMPARE(w.ProjectFile(), file);
    QVERIFY(!w.Modified());
  }

  // The context menu of a row offers what can be done with it; Remove on a subtitle file
  // takes the file off and can be undone; the screenshot shows the menu.
  void contextMenu() {
    TFrm_AuteurMain w;
    w.show();
    w.AddPending({clips_[0], clips_[1]});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    w.AddPending({srt_}, 0);
    TSegmentTreeModel& model = w.TreeModel();
    QCOMPARE(w.Session().Project()[0].External_Subts.Count(), size_t{1});

    const auto captions = [](QMenu* menu) {
      QStringList out;
      for (QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text() + (a->isEnabled() ? "" : " (off)");
      return out;
    };
    std::unique_ptr<QMenu> title(w.TreeContextMenu(model.SegmentIndex(0)));
    QVERIFY(title);
    QCOMPARE(captions(title.get()), QStringList({"Rename", "Move up (off)", "Move down", "Remove", "Add chapter here",
                                                 "Properties"}));
    std::unique_ptr<QMenu> audio(w.TreeContextMenu(FindNode(model, Kind::Audio, model.SegmentIndex(1))));
    QVERIFY(captions(audio.get()).contains("Play Audio"));
    QVERIFY(captions(audio.get()).contains("Rename"));  // the language, F2 in the tree

    // Move down through the menu, then Remove on the subtitle file; both undone.
    const std::string before = State(w);
    title->actions()[2]->trigger();  // Move down: the title with the subtitle is second now
    QCOMPARE(w.Session().Project()[1].External_Subts.Count(), size_t{1});
    std::unique_ptr<QMenu> subtitle(w.TreeContextMenu(FindNode(model, Kind::SubtitleFile, model.SegmentIndex(1))));
    QVERIFY(captions(subtitle.get()).contains("Remove"));
    for (QAction* a : subtitle->actions())
      if (a->text() == "Remove") a->trigger();
    QCOMPARE(w.Session().Project()[1].External_Subts.Count(), size_t{0});
    QVERIFY(w.Undo());
    QVERIFY(w.Undo());
    QVERIFY(State(w) == before);

    // Add chapter here with the preview on the title: the chapter is where the preview stands.
    w.findChild<QDockWidget*>("preview")->show();
    w.Tree().setCurrentIndex(model.SegmentIndex(1));
    w.Tree().setCurrentIndex(model.SegmentIndex(0));
    QTRY_VERIFY(w.Preview().PositionMs() > 0);
    const int at = w.Preview().PositionMs();
    w.Command("Add chapter here")->trigger();
    QCOMPARE(w.Session().Project()[0].Chapters.Count(), size_t{1});
    QCOMPARE(w.Session().Project()[0].Chapters[0].start, int64_t{at});
    w.Command("Add chapter here")->trigger();  // the same second again: no second chapter
    QCOMPARE(w.Session().Project()[0].Chapters.Count(), size_t{1});

    if (!qEnvironmentVariable("VIDORIA_SCREENSHOT_DIR").isEmpty()) {
      w.resize(1000, 600);
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      std::unique_ptr<QMenu> shown(w.TreeContextMenu(model.SegmentIndex(0)));
      const QRect row = w.Tree().visualRect(model.SegmentIndex(0));
      shown->popup(w.Tree().viewport()->mapToGlobal(row.center()));
      QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
      QTest::qWait(300);
      // The window with the menu over it, as the user sees them.
      QImage shot = w.grab().toImage();
      QPainter painter(&shot);
      const QPoint at = w.mapFromGlobal(shown->pos()) * 1;
      painter.drawPixmap(at, shown->grab());
      painter.end();
      const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1") == "2" ? "200" : "100";
      QVERIFY(shot.save(qEnvironmentVariable("VIDORIA_SCREENSHOT_DIR") + "/tree-context-menu-" + scale + ".png"));
      shown->close();
    }
  }

  void cleanupTestCase() { env_.reset(); }
};

QTEST_MAIN(EditHistoryTest)
#include "EditHistory_test.moc"
