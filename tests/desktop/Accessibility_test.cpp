// Every control of the main window and of each dialog has a name a screen reader can
// say, and the window works from the keyboard alone: menus by their mnemonics, the
// commands by their shortcuts, the tree renamed, undone and given its menu by keys.

#include "DesktopTest.h"

#include "burn/U_SimulatedDrive.h"
#include "desktop/F_AskForUpdatecheck.h"
#include "desktop/F_AuteurMain.h"
#include "desktop/F_Chapters.h"
#include "desktop/F_Duration.h"
#include "desktop/F_Options.h"
#include "desktop/F_SelectBurner.h"
#include "desktop/F_TitleProperties.h"
#include "desktop/SegmentTreeModel.h"
#include "desktop/SubtitleBar.h"
#include "engine/U_DurationScan.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QTreeView>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;

namespace {

bool Interactive(const QWidget* w) {
  if (w->focusPolicy() == Qt::NoFocus) return false;
  // The line edit inside a spin box and the list a drop-down list opens belong to that
  // control, which carries the name.
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p)) return false;
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTabBar*>(w);
}

QString Describe(const QWidget* w) {
  QString path;
  for (const QObject* o = w; o; o = o->parent())
    path = QString("%1(%2)").arg(o->metaObject()->className(), o->objectName()) + (path.isEmpty() ? "" : "/") + path;
  return path;
}

// The interactive widgets of `root` whose accessible name is empty, as a screen reader
// asks for it (a button's caption and a field's buddy label count).
QStringList Unnamed(QWidget* root) {
  QStringList out;
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    if (!Interactive(w)) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a || a->text(QAccessible::Name).trimmed().isEmpty()) out << Describe(w);
  }
  return out;
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TDesktopEnv> env_;
  fs::path clip_, srt_;

 private slots:
  void initTestCase() {
    QAccessible::setActive(true);
    env_ = std::make_unique<TDesktopEnv>();
    clip_ = env_->dir / "clip.mkv";
    QVERIFY(MakeClip(clip_, 20));
    srt_ = env_->dir / "clip.srt";
    WriteFile(srt_, "1\n00:00:01,000 --> 00:00:04,000\nHi\n");
  }

  // The main window with a title, its subtitle bar open and the preview on a file.
  void mainWindowControlsAreNamed() {
    TFrm_AuteurMain w;
    w.show();
    w.AddPending({clip_});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    w.AddPending({srt_}, 0);
    w.Tree().expandAll();
    for (int r = 0; r < w.TreeModel().rowCount(w.TreeModel().SegmentIndex(0)); ++r) {
      const QModelIndex group = w.TreeModel().index(r, 0, w.TreeModel().SegmentIndex(0));
      if (w.TreeModel().NodeAt(group)->kind == TSegmentTreeModel::Kind::SubtitleGroup)
        w.Tree().setCurrentIndex(w.TreeModel().index(0, 0, group));
    }
    QTRY_VERIFY(w.findChild<TSubtitleBar*>());
    const QStringList unnamed = Unnamed(&w);
    QVERIFY2(unnamed.isEmpty(), qPrintable("Without an accessible name:\n" + unnamed.join("\n")));
    // A screen reader names the tree's rows by their text.
    QCOMPARE(w.Tree().accessibleName().isEmpty(), false);
  }

  // Each dialog, on every page it has.
  void dialogControlsAreNamed() {
    TAuteurSettings settings;
    TVideoSegmentstorage seg;
    seg.friendly_name = "Clip";
    seg.FileSet.Add().duration_from_user = 20000000;
    seg.Chapters.AddChapter(5000);
    TFixedScan scan(clip_);
    TempDir dir;
    TMainThreadDispatcher dispatcher;
    TSimulatedDrive drive(dispatcher, dir / "disc.iso");
    TMediaCheck check(drive);
    TExternal_Subt subtitle;
    subtitle.filename = srt_.string();

    std::vector<std::pair<const char*, std::unique_ptr<QWidget>>> dialogs;
    dialogs.emplace_back("options", std::make_unique<TFrm_Options>(settings));
    dialogs.emplace_back("chapters", std::make_unique<TFrm_Chapters>(seg));
    dialogs.emplace_back("title properties", std::make_unique<TFrm_TitleProperties>(seg));
    dialogs.emplace_back("duration", std::make_unique<TFrm_Duration>(scan));
    dialogs.emplace_back("burner", std::make_unique<TFrm_SelectBurner>(check));
    dialogs.emplace_back("update question", std::make_unique<TFrm_SearchUpdate>());
    dialogs.emplace_back("subtitle bar", std::make_unique<TSubtitleBar>(subtitle));
    for (auto& [name, dialog] : dialogs) {
      dialog->show();
      const QStringList unnamed = Unnamed(dialog.get());
      QVERIFY2(unnamed.isEmpty(), qPrintable(QString("%1, without an accessible name:\n").arg(name) + unnamed.join("\n")));
      dialog->hide();
    }
  }

  // Menus open by their mnemonics; the main commands have shortcuts, shown in the menus.
  void keyboardCommands() {
    TFrm_AuteurMain w;
    for (QAction* a : w.menuBar()->actions())
      QVERIFY2(a->text().contains('&'), qPrintable(a->text() + " has no mnemonic"));
    const std::vector<std::pair<QString, QKeySequence>> shortcuts = {
        {"Add video file", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"Convert", QKeySequence(Qt::Key_F9)},
        {"Exit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"Undo", QKeySequence(QKeySequence::Undo)},
        {"Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {"Load Project", QKeySequence(QKeySequence::Open)},
        {"Add chapter here", QKeySequence(Qt::CTRL | Qt::Key_M)},
    };
    for (const auto& [caption, key] : shortcuts) {
      QAction* a = w.Command(caption);
      QVERIFY2(a, qPrintable(caption));
      QVERIFY2(a->shortcuts().contains(key), qPrintable(caption + " lacks " + key.toString()));
    }
    QVERIFY(w.Command("Redo")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
  }

  // The tree by keys alone: F2 renames, Ctrl+Z takes it back, the menu key opens the
  // row's menu.
  void treeByKeyboard() {
    TFrm_AuteurMain w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.AddPending({clip_});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    QTreeView& tree = w.Tree();
    tree.setFocus();
    tree.setCurrentIndex(w.TreeModel().SegmentIndex(0));
    const std::string before = w.Session().Project()[0].friendly_name;
    QTest::keyClick(&tree, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(qobject_cast<QLineEdit*>(editor));
    qobject_cast<QLineEdit*>(editor)->selectAll();
    QTest::keyClicks(editor, "Typed");
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(w.Session().Project()[0].friendly_name, std::string("Typed"));
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.Session().Project()[0].friendly_name, before);
    QTest::keyClick(&tree, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.Session().Project()[0].friendly_name, std::string("Typed"));
    // The menu key: the row's context menu comes up.
    tree.setCurrentIndex(w.TreeModel().SegmentIndex(0));
    QContextMenuEvent key(QContextMenuEvent::Keyboard, tree.visualRect(tree.currentIndex()).center());
    QApplication::sendEvent(tree.viewport(), &key);
    QTRY_VERIFY(w.findChild<QMenu*>("TreeContextMenu") && w.findChild<QMenu*>("TreeContextMenu")->isVisible());
    w.findChild<QMenu*>("TreeContextMenu")->close();
  }

  void cleanupTestCase() { env_.reset(); }
};

QTEST_MAIN(AccessibilityTest)
#include "Accessibility_test.moc"
