// Chapter times stay inside their title: the chapter dialog and the tree's chapter
// editor take no time past the title's end, and a new chapter is proposed inside it.

#include "DesktopTest.h"

#include "desktop/C_TimeSpinBox.h"
#include "desktop/F_AuteurMain.h"
#include "desktop/F_Chapters.h"
#include "desktop/PreviewPanel.h"
#include "desktop/SegmentTexts.h"
#include "desktop/SegmentTreeModel.h"
#include "desktop/U_DialogValues.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;

namespace {

// A title of `seconds` with chapters at `chapters` (seconds).
void MakeTitle(TVideoSegmentstorage& seg, int seconds, std::initializer_list<int> chapters = {}) {
  seg.friendly_name = "Clip";
  seg.FileSet.Add().duration_from_user = int64_t{seconds} * 1000000;
  for (int c : chapters) seg.Chapters.AddChapter(int64_t{c} * 1000);
}

}  // namespace

class ChapterTimeTest : public QObject {
  Q_OBJECT
 private slots:
  // Where "Add Chapter" puts a chapter, for titles of several lengths.
  void proposals() {
    struct Case {
      const char* what;
      int lengthSeconds;
      std::vector<int> chapters;
      int64_t preferredMs;
      int64_t expected;
    };
    const int64_t interval = 300000;  // five minutes, the default interval
    const std::vector<Case> cases = {
        {"length unknown: the interval", 0, {}, -1, 300},
        {"30 s clip: its middle, not five minutes", 30, {}, -1, 15},
        {"the preview's position wins", 30, {}, 12500, 12},
        {"the preview's second is taken: middle of the longest stretch", 30, {12}, 12400, 21},
        {"long title: the interval after the last", 3600, {300}, -1, 600},
        {"interval past the end: the longest stretch", 400, {300}, -1, 150},
        {"preview past the end is ignored", 30, {}, 45000, 15},
        {"a two-second clip has one second", 2, {}, -1, 1},
        {"and nothing once it is taken", 2, {1}, -1, -1},
    };
    for (const Case& c : cases) {
      TChapter_collection chapters;
      for (int s : c.chapters) chapters.AddChapter(int64_t{s} * 1000);
      TChapterEdits edits(chapters);
      QVERIFY2(edits.ProposedSeconds(interval, int64_t{c.lengthSeconds} * 1000, c.preferredMs) == c.expected,
               qPrintable(QString("%1: %2").arg(c.what).arg(edits.ProposedSeconds(interval, int64_t{c.lengthSeconds} * 1000,
                                                                                  c.preferredMs))));
    }
    QCOMPARE(ChapterSecondsRange(30000).maximum, 29);
    QCOMPARE(ChapterSecondsRange(30000).minimum, 15);
    QCOMPARE(ChapterSecondsRange(8000).minimum, 7);
    QCOMPARE(ChapterSecondsRange(0).maximum, 0);
  }

  // The dialog on a 30 s clip: 10:00 cannot be typed, Add Chapter proposes 00:15, and
  // the field stops at 00:29.
  void dialogRefusesTimesPastTheEnd() {
    TVideoSegmentstorage seg;
    MakeTitle(seg, 30);
    TFrm_Chapters dialog(seg);
    dialog.SetTitleLength(30000);
    dialog.show();
    dialog.AddChapter();
    auto* field = dialog.findChild<TTimeSpinBox*>("ChapterStart");
    QVERIFY(field);
    QCOMPARE(field->value(), 15);
    QCOMPARE(field->maximum(), 29);
    // "10" reads as ten minutes: refused as it is typed.
    QLineEdit* line = field->findChild<QLineEdit*>();
    line->selectAll();
    QTest::keyClicks(line, "10");
    field->interpretText();
    QVERIFY2(field->value() <= 29, qPrintable(line->text()));
    line->selectAll();
    QTest::keyClicks(line, "0:25");
    field->interpretText();
    QCOMPARE(field->value(), 25);
    field->setValue(600);  // a program setting it gets the maximum
    QCOMPARE(field->value(), 29);
    dialog.accept();
    QCOMPARE(seg.Chapters.Count(), size_t{1});
    QCOMPARE(seg.Chapters[0].start, int64_t{29000});
  }

  // Through the main window: Add Chapter opens the dialog, which proposes the second the
  // preview shows (the middle: a file preview opens there).
  void windowProposesThePreviewPosition() {
    TDesktopEnv env;
    const fs::path clip = env.dir / "half.mkv";
    QVERIFY(MakeClip(clip, 30));
    TFrm_AuteurMain w;
    w.show();
    w.AddPending({clip});
    QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000);
    w.Tree().setCurrentIndex(w.TreeModel().SegmentIndex(0));
    QTRY_VERIFY(w.Preview().PositionMs() > 0);
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<TFrm_Chapters*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QCOMPARE(dialog->MaximumSeconds() >= 29, true);
      dialog->AddChapter();
      dialog->accept();
    });
    w.Command("Add Chapter")->trigger();
    QCOMPARE(w.Session().Project()[0].Chapters.Count(), size_t{1});
    const int64_t start = w.Session().Project()[0].Chapters[0].start;
    QVERIFY2(start >= 14000 && start <= 16000, qPrintable(QString::number(start)));
    // The chapter's editor in the tree stops at the title's end too.
    QModelIndex chapter;
    const QModelIndex title = w.TreeModel().SegmentIndex(0);
    for (int r = 0; r < w.TreeModel().rowCount(title); ++r) {
      const QModelIndex g = w.TreeModel().index(r, 0, title);
      if (w.TreeModel().NodeAt(g)->kind == TSegmentTreeModel::Kind::ChapterGroup) chapter = w.TreeModel().index(0, 0, g);
    }
    QVERIFY(chapter.isValid());
    w.Tree().expandAll();
    auto* editor = qobject_cast<TTimeSpinBox*>(OpenEditor(w.Tree(), chapter));
    QVERIFY(editor);
    // The clip lasts a little over 30 s (its audio's last frame): its last whole second.
    const int64_t lengthMs = SegmentDurationUs(w.Session().Project()[0]) / 1000;
    QVERIFY(lengthMs >= 30000 && lengthMs < 31000);
    QCOMPARE(editor->maximum(), static_cast<int>((lengthMs - 1) / 1000));
    w.Tree().closePersistentEditor(chapter);
  }
};

QTEST_MAIN(ChapterTimeTest)
#include "ChapterTime_test.moc"
