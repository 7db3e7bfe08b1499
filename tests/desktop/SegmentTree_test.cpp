// The segment tree's texts and its in-place editors, driven through the tree view.
#include "DesktopTest.h"

#include "desktop/F_AuteurMain.h"
#include "desktop/SegmentTexts.h"
#include "desktop/SegmentTreeModel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeView>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;
using Kind = TSegmentTreeModel::Kind;

namespace {

// The child of `parent` of the given kind.
QModelIndex Child(const TSegmentTreeModel& m, const QModelIndex& parent, Kind kind, int nth = 0) {
  // Matches are counted only on rows of the wanted kind, because nth-- runs only after the kind
  // test passes. So with nth = 2 the loop skips two matching rows and returns the third.
  for (int r = 0; r < m.rowCount(parent); ++r) {
    const QModelIndex i = m.index(r, 0, parent);
    if (m.NodeAt(i)->kind == kind && nth-- == 0) return i;
  }
  // Fewer matching rows than nth + 1 give an invalid index, which the callers pass on unchecked.
  return {};
}

// Enter ends an edit; the delegate commits from the event loop.
void PressEnter(QWidget* target) {
  QTest::keyClick(target, Qt::Key_Return);
  // The key click only queues the delegate's commit. Without this pass the checks that follow
  // would read the model as it was before the edit.
  QCoreApplication::processEvents();
}

// Types `text` into the editor of `index` (replacing what it shows) and presses Enter;
// an empty text only passes through.
void EditAndEnter(QTreeView& tree, const QModelIndex& index, const QString& text) {
  QWidget* editor = OpenEditor(tree, index);
  QVERIFY(editor);
  QWidget* target = TypingTarget(editor);
  if (!text.isEmpty()) {
    // Selecting first makes the typed text replace the line's current text rather than join it.
    // Other editors get the keys as they stand.
    if (auto* line = qobject_cast<QLineEdit*>(target)) line->selectAll();
    QTest::keyClicks(target, text);
  }
  PressEnter(target);
}

}  // namespace

class SegmentTreeTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TDesktopEnv> env_;
  std::unique_ptr<TFrm_AuteurMain> w_;
  fs::path clip_;

  // initTestCase adds one segment, and every test shares it. So each test sets the fields it
  // reads, and some tests put back what they change.
  TVideoSegmentstorage& Segment() { return w_->Session().Project()[0]; }
  TSegmentTreeModel& Model() { return w_->TreeModel(); }
  QModelIndex SegmentNode() { return Model().SegmentIndex(0); }

 private slots:
  // The window and its single clip are made once for all slots, which run in declaration order.
  // Later slots see what earlier ones left, such as the name "Holiday".
  void initTestCase() {
    env_ = std::make_unique<TDesktopEnv>();
    // Audio first, then the video, then a second audio: the second audio child of the
    // tree is the file's third stream.
    clip_ = env_->dir / "clip.mkv";
    // The inputs map as audio, video, audio, so Streams[0] and Streams[2] are audio and
    // AudioStream(1) is Streams[2]. -t 2 ends the otherwise endless generated sources at two
    // seconds.
    QVERIFY(MakeMedia(clip_, "-f lavfi -i sine=frequency=500:sample_rate=48000 -f lavfi -i testsrc=size=320x240:rate=25 "
                             "-f lavfi -i sine=frequency=900:sample_rate=48000 -t 2 -map 0:a -map 1:v -map 2:a "
                             "-c:v mpeg4 -c:a ac3 -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu"));
    w_ = std::make_unique<TFrm_AuteurMain>();
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    w_->AddPending({clip_});
    QTRY_VERIFY_WITH_TIMEOUT(!w_->Adding(), 60000);
    QCOMPARE(w_->Session().Project().Count(), size_t{1});
  }
  void cleanupTestCase() {
    // The window is destroyed before the environment it was made in.
    w_.reset();
    env_.reset();
  }

  void segmentTextCountsTheWholeSegment_data() {
    QTest::addColumn<QList<qlonglong>>("clusterSeconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("a short clip in seconds") << QList<qlonglong>{10} << "a - (0:10)";
    // The clusters add up: 50 + 50 = 100 s, which shows as 1:40.
    QTest::newRow("two clusters add up") << QList<qlonglong>{50, 50} << "a - (1:40)";
    QTest::newRow("just under ten minutes") << QList<qlonglong>{599} << "a - (9:59)";
    // 600 + 2090 = 2690 s, which is about 44.8 minutes. It shows as "~ 45 min.", so the minutes
    // are rounded, not cut off. 599 s still shows as m:ss.
    QTest::newRow("long ones in minutes") << QList<qlonglong>{600, 2090} << "a - (~ 45 min.)";
  }
  void segmentTextCountsTheWholeSegment() {
    QFETCH(QList<qlonglong>, clusterSeconds);
    QFETCH(QString, text);
    TVideoSegmentstorage s;
    s.friendly_name = "a";
    // duration_from_user holds microseconds, so seconds are multiplied by 1000000.
    for (qlonglong sec : clusterSeconds) s.FileSet.Add().duration_from_user = sec * 1000000;
    QCOMPARE(QString::fromStdString(SegmentText(s)), text);
  }

  void nodesShowTheSegment() {
    TSegmentTreeModel& m = Model();
    // The menu is the first top-level row, and titles are reached through SegmentIndex.
    QCOMPARE(m.index(0, 0).data().toString(), QString("Menu - \"%1\"").arg(QString::fromStdString(w_->Session().Menu().title)));
    const QModelIndex audio = Child(m, SegmentNode(), Kind::AudioGroup);
    QCOMPARE(audio.data().toString(), QString("Audio (2 streams)"));
    QCOMPARE(m.rowCount(audio), 2);
    QVERIFY(m.index(1, 0, audio).data().toString().startsWith("[" + QString::fromStdString(Segment().AudioStream(1)->language) + "]"));
    QCOMPARE(Child(m, SegmentNode(), Kind::MenuText).data().toString(), QString("Menu text: \"clip\""));
    // "matroska,webm" is FFmpeg's name for the container that read the .mkv file.
    QCOMPARE(m.index(0, 0, Child(m, SegmentNode(), Kind::SourceDetails)).data().toString(), QString("Input file type: matroska,webm"));
  }

  // The play options keep their short names; what each does to the disc is in its tooltip
  // (and told to screen readers), and only these rows of the menu carry one.
  void playOptionsSayWhatTheDiscDoes() {
    TSegmentTreeModel& m = Model();
    const QModelIndex menu = m.index(0, 0);
    const QModelIndex autoStart = Child(m, menu, Kind::MenuAutoStart);
    QCOMPARE(autoStart.data().toString(), QString("Auto start playback"));
    QCOMPARE(autoStart.data(Qt::ToolTipRole).toString(),
             QString("Start playing the first title when the disc is inserted (otherwise show the menu)"));
    // The accessible description must repeat the tooltip exactly.
    QCOMPARE(autoStart.data(Qt::AccessibleDescriptionRole), autoStart.data(Qt::ToolTipRole));
    QCOMPARE(Child(m, menu, Kind::MenuLoop).data(Qt::ToolTipRole).toString(),
             QString("After the last title, start again with the first"));
    QCOMPARE(Child(m, menu, Kind::MenuSequential).data(Qt::ToolTipRole).toString(),
             QString("After a title, play the next one (otherwise go back to the menu)"));
    QVERIFY(!Child(m, menu, Kind::MenuTitle).data(Qt::ToolTipRole).isValid());
    QVERIFY(!menu.data(Qt::ToolTipRole).isValid());
  }

  void uncheckingAnAudioStreamDiscardsThatStream() {
    const QModelIndex second = Model().index(1, 0, Child(Model(), SegmentNode(), Kind::AudioGroup));
    // The second audio child stands for Streams[2], so its check state becomes that stream's
    // discard flag. The first audio stream must stay kept.
    QVERIFY(Model().setData(second, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(Segment().AudioStream(1)->discard);
    QVERIFY(!Segment().AudioStream(0)->discard);
    QCOMPARE(Segment().Streams[2].stream_type, ST_AUDIO);
    QVERIFY(Segment().Streams[2].discard);
    // The check is put back so that later slots still see both audio streams kept.
    Model().setData(second, Qt::Checked, Qt::CheckStateRole);
  }

  void namesAreEditedInPlace() {
    EditAndEnter(w_->Tree(), SegmentNode(), "Holiday");
    QCOMPARE(Segment().friendly_name, std::string("Holiday"));
    // The menu's title child edits the menu title, not a segment.
    EditAndEnter(w_->Tree(), Model().index(0, 0, Model().index(0, 0)), "My DVD");
    QCOMPARE(w_->Session().Menu().title, std::string("My DVD"));
    QCOMPARE(Segment().friendly_name, std::string("Holiday"));
    // Pressing Enter on the menu text's editor without typing leaves the segment's name as it was.
    EditAndEnter(w_->Tree(), Child(Model(), SegmentNode(), Kind::MenuText), "");
    QCOMPARE(Segment().friendly_name, std::string("Holiday"));
  }

  void audioLanguageIsEditedInPlace_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("chosen");  // empty: Enter without another choice
    QTest::addColumn<QString>("expected");
    QTest::newRow("an unknown code stays") << "xx" << "" << "xx";
    QTest::newRow("a known code stays") << "de" << "" << "de";
    QTest::newRow("another row stores its code") << "de" << "fr" << "fr";
  }
  void audioLanguageIsEditedInPlace() {
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    // The language is written straight into the stream, so the combo box opens with that value.
    Segment().AudioStream(1)->language = stored.toStdString();
    const std::string firstBefore = Segment().AudioStream(0)->language;
    const QModelIndex node = Model().index(1, 0, Child(Model(), SegmentNode(), Kind::AudioGroup));
    auto* box = qobject_cast<QComboBox*>(OpenEditor(w_->Tree(), node));
    QVERIFY(box);
    // The unknown code "xx" opens as "Unspecified", yet Enter without another choice keeps "xx"
    // instead of storing the shown choice.
    if (stored == "xx") QCOMPARE(box->currentText(), QString("Unspecified"));
    // findData looks up items by their stored language code, not by their shown name.
    if (!chosen.isEmpty()) box->setCurrentIndex(box->findData(chosen));
    PressEnter(box);
    QCOMPARE(QString::fromStdString(Segment().AudioStream(1)->language), expected);
    QCOMPARE(Segment().AudioStream(0)->language, firstBefore);
    // Streams[2] must carry the same code as AudioStream(1), and the first audio stream must keep
    // its own.
    QCOMPARE(Segment().Streams[2].language, expected.toStdString());
  }

  void chapterTimesAreEditedInPlace_data() {
    QTest::addColumn<qlonglong>("startMs");
    QTest::addColumn<QString>("typed");  // empty: Enter only
    QTest::addColumn<qlonglong>("expectedMs");
    QTest::newRow("7 s opens as 00:15 and stays 7 s") << 7000LL << "" << 7000LL;
    QTest::newRow("milliseconds survive a pass") << 61500LL << "" << 61500LL;
    QTest::newRow("plain minutes") << 7000LL << "2" << 120000LL;
    QTest::newRow("minutes and seconds") << 7000LL << "1:30" << 90000LL;
  }
  void chapterTimesAreEditedInPlace() {
    QFETCH(qlonglong, startMs);
    QFETCH(QString, typed);
    QFETCH(qlonglong, expectedMs);
    Segment().Chapters.Clear();
    Segment().Chapters.AddChapter(startMs);
    // The storage was changed behind the model, so Refresh rebuilds the chapter rows before an
    // index is taken.
    Model().Refresh();
    const QModelIndex chapter = Model().index(0, 0, Child(Model(), SegmentNode(), Kind::ChapterGroup));
    QWidget* editor = OpenEditor(w_->Tree(), chapter);
    auto* spin = qobject_cast<QSpinBox*>(editor);
    QVERIFY(spin);
    // Below 15 s the spin box shows 00:15. The "7 s" row checks that Enter alone still keeps 7000
    // ms rather than the shown value.
    if (startMs < 15000) QCOMPARE(spin->text(), QString("00:15"));
    QWidget* target = TypingTarget(spin);
    if (!typed.isEmpty()) {
      spin->selectAll();
      QTest::keyClicks(target, typed);
    }
    PressEnter(target);
    QCOMPARE(Segment().Chapters.Count(), size_t{1});
    // A typed "2" means minutes, giving 120000 ms, and "1:30" gives 90000 ms. With nothing typed,
    // even 61500 ms keeps its half second.
    QCOMPARE(static_cast<qlonglong>(Segment().Chapters[0].start), expectedMs);
  }

  // Enter stores the value and goes on with the next node's editor, so chapters can be
  // typed one after the other.
  void enterMovesOnToTheNextNode() {
    Segment().Chapters.Clear();
    Segment().Chapters.AddChapter(60000);
    Segment().Chapters.AddChapter(120000);
    Model().Refresh();
    const QModelIndex group = Child(Model(), SegmentNode(), Kind::ChapterGroup);
    QWidget* editor = OpenEditor(w_->Tree(), Model().index(0, 0, group));
    QVERIFY(editor);
    PressEnter(TypingTarget(editor));
    // Enter has moved the current row on to the second chapter and opened its editor.
    QCOMPARE(w_->Tree().currentIndex(), Model().index(1, 0, group));
    QWidget* next = nullptr;
    // The newly opened editor is taken as the last visible direct child of the viewport.
    for (QWidget* wdg : w_->Tree().viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (wdg->isVisible()) next = wdg;
    QVERIFY(next);
    PressEnter(TypingTarget(next));
    // Passing through both editors with Enter leaves both starts untouched.
    QCOMPARE(static_cast<qlonglong>(Segment().Chapters[0].start), 60000LL);
    QCOMPARE(static_cast<qlonglong>(Segment().Chapters[1].start), 120000LL);
  }

  void streamOffsetIsEditedInPlace_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qlonglong>("expectedDelayUs");
    QTest::newRow("passing through keeps the delay") << "" << 1234LL;
    QTest::newRow("a new offset sets the delay") << "300" << -1LL;  // computed below
  }
  void streamOffsetIsEditedInPlace() {
    QFETCH(QString, typed);
    QFETCH(qlonglong, expectedDelayUs);
    Tsegment_stream& st = Segment().Streams[2];
    // The delay is in microseconds. 1234 µs is under one millisecond, so Enter alone must keep
    // 1234 rather than a rounded value.
    st.delay = 1234;  // below a millisecond: the editor cannot show it
    Model().Refresh();
    const QModelIndex details = Child(Model(), SegmentNode(), Kind::SourceDetails);
    // nth = 2 picks the third stream row under the source details, which is the second audio
    // stream.
    const QModelIndex node = Child(Model(), details, Kind::SourceStream, 2);
    QWidget* editor = OpenEditor(w_->Tree(), node);
    QVERIFY(qobject_cast<QSpinBox*>(editor));
    QWidget* target = TypingTarget(editor);
    if (!typed.isEmpty()) {
      qobject_cast<QSpinBox*>(editor)->selectAll();
      QTest::keyClicks(target, typed);
    }
    PressEnter(target);
    // The editor shows delay plus Pts_Offset in milliseconds, so a typed value v is stored as v ×
    // 1000 − Pts_Offset. For example, 300 with Pts_Offset 0 gives 300000.
    if (expectedDelayUs < 0) expectedDelayUs = typed.toLongLong() * 1000 - st.Pts_Offset;
    QCOMPARE(static_cast<qlonglong>(st.delay), expectedDelayUs);
  }
};

QTEST_MAIN(SegmentTreeTest)
#include "SegmentTree_test.moc"
