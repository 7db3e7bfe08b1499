// Every text the desktop program shows reads in the chosen language. The test walks every
// window and dialog the program has, with a small project of generated files, once in
// English and then in German and in French, and collects each visible text by the path
// of the widget (or row) that shows it. A German or French text identical to the English
// one at the same path was never put through the catalogue, or has no translation:
// the test names each such text with its path. Names and units that read the same in
// every language are on one explicit list below.

#include "DesktopTest.h"

#include "burn/U_SimulatedDrive.h"
#include "desktop/C_LangApply.h"
#include "desktop/DiscFillBar.h"
#include "desktop/F_AskForUpdatecheck.h"
#include "desktop/F_AuteurMain.h"
#include "desktop/F_Chapters.h"
#include "desktop/F_Duration.h"
#include "desktop/F_DvdFolderName.h"
#include "desktop/F_DvdReady.h"
#include "desktop/F_NoWriter.h"
#include "desktop/F_Options.h"
#include "desktop/F_SelectBurner.h"
#include "desktop/F_TitleProperties.h"
#include "desktop/LogModel.h"
#include "desktop/PreviewPanel.h"
#include "desktop/SegmentTreeModel.h"
#include "desktop/SubtitleBar.h"
#include "desktop/U_ShellServices.h"
#include "engine/U_DurationScan.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFontComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace vidoria;
using namespace vidoria::test;
namespace fs = std::filesystem;

namespace {

// Text by the path of what shows it ("main/QMainWindow(Frm_AuteurMain)/.../text").
using TTexts = std::map<QString, QString>;

// Words that are names or units, the same in every language: a text made of these alone
// (and of numbers, signs and the test's own file names) needs no translation.
const std::set<QString> kNames = {
    // the product, formats, standards and character sets
    "Vidoria", "DVD", "ISO", "VIDEO_TS", "MPEG", "AC", "LPCM", "DTS", "PAL", "NTSC", "Dolby", "SubRip", "mkv", "srt",
    "Unicode", "UTF", "US", "ASCII", "Arial",
    // FFmpeg's own description of a stream (codec, channel layout, sample format)
    "ac", "mono", "fltp", "kb",
    // units, and the burning speed's factor (x16)
    "MB", "GB", "kB", "Mb", "Gb", "Kb", "kbit", "s", "ms", "min", "fps", "pt", "Hz", "kHz", "px", "x",
    // languages whose names German and French write as English does
    "Afar", "Afrikaans", "Bihari", "Sesotho", "Setswana", "Shona", "Sindhi", "Somali", "Swahili", "Tagalog", "Tsonga",
    "Twi", "Wolof", "Xhosa", "Yiddish", "Yoruba", "Zhuang",
    "OK"};

// Where the program shows names on purpose: the language list names each pack in its
// own language and in English, whatever the language shown.
const QStringList kNamesOnly = {"/QListWidget(LanguageList)/"};

// Words that are right in one language although English spells them the same way.
const std::map<QString, std::set<QString>> kSameWord = {
    {"de", {"Audio", "Pause", "Normal", "Debug", "Max", "Start"}},
    {"fr", {"Audio", "Options", "Menu", "Pause", "Max", "Europe"}},
};

// The test's own data (paths, file names), which no translation changes.
QStringList gData;

bool NeedsNoTranslation(QString text, const QString& language) {
  for (const QString& d : gData) text.remove(d);
  // Language codes, as in "Afar (aa)" and "[de] clip1".
  static const QRegularExpression code("\\([a-z]{2,3}\\)|\\[[a-z]{2,3}\\]");
  text.remove(code);
  const std::set<QString>& same = kSameWord.at(language);
  static const QRegularExpression word("[\\p{L}_]+");
  for (auto it = word.globalMatch(text.remove('&')); it.hasNext();) {
    const QString w = it.next().captured(0);
    if (!kNames.count(w) && !same.count(w)) return false;
  }
  return true;
}

QString Step(const QObject* o, const QString& prefix) {
  // Siblings of one class and name are told apart by their order, which is the order in
  // which the program made them, the same in every language.
  int nth = 0;
  if (const QObject* parent = o->parent())
    for (const QObject* sibling : parent->children()) {
      if (sibling == o) break;
      nth += sibling->metaObject() == o->metaObject() && sibling->objectName() == o->objectName();
    }
  return prefix + "/" + o->metaObject()->className() + "(" + o->objectName() + ")" + (nth ? QString("#%1").arg(nth) : "");
}

void Put(TTexts& out, const QString& path, const QString& text) {
  if (!text.trimmed().isEmpty()) out[path] = text;
}

bool Inside(const QObject* o, const QMetaObject& type) {
  for (const QObject* p = o->parent(); p; p = p->parent())
    if (p->metaObject()->inherits(&type)) return true;
  return false;
}

void Rows(TTexts& out, const QAbstractItemModel& model, const QModelIndex& parent, const QString& path) {
  for (int r = 0; r < model.rowCount(parent); ++r)
    for (int c = 0; c < model.columnCount(parent); ++c) {
      const QModelIndex i = model.index(r, c, parent);
      const QString at = path + QString("/row%1.%2").arg(r).arg(c);
      Put(out, at, model.data(i, Qt::DisplayRole).toString());
      Put(out, at + "/tooltip", model.data(i, Qt::ToolTipRole).toString());
      Put(out, at + "/accessible", model.data(i, Qt::AccessibleTextRole).toString());
      if (c == 0) Rows(out, model, i, at);
    }
}

// Every text `o` and what it holds show, under `prefix`.
void Collect(TTexts& out, const QObject* o, const QString& prefix) {
  const QString path = Step(o, prefix);
  if (const auto* w = qobject_cast<const QWidget*>(o)) {
    if (w->isWindow() || qobject_cast<const QDockWidget*>(w)) Put(out, path + "/title", w->windowTitle());
    Put(out, path + "/tooltip", w->toolTip());
    Put(out, path + "/statustip", w->statusTip());
    Put(out, path + "/whatsthis", w->whatsThis());
    Put(out, path + "/accessible", w->accessibleName());
    Put(out, path + "/description", w->accessibleDescription());
  }
  if (const auto* a = qobject_cast<const QAction*>(o)) {
    Put(out, path + "/text", a->text());
    Put(out, path + "/tooltip", a->toolTip());
    Put(out, path + "/statustip", a->statusTip());
  }
  if (const auto* l = qobject_cast<const QLabel*>(o)) Put(out, path + "/text", l->text());
  if (const auto* b = qobject_cast<const QAbstractButton*>(o)) Put(out, path + "/text", b->text());
  if (const auto* g = qobject_cast<const QGroupBox*>(o)) Put(out, path + "/text", g->title());
  if (const auto* m = qobject_cast<const QMenu*>(o)) Put(out, path + "/text", m->title());
  if (const auto* e = qobject_cast<const QLineEdit*>(o)) Put(out, path + "/placeholder", e->placeholderText());
  if (const auto* e = qobject_cast<const QTextEdit*>(o)) Put(out, path + "/placeholder", e->placeholderText());
  if (const auto* e = qobject_cast<const QPlainTextEdit*>(o)) Put(out, path + "/placeholder", e->placeholderText());
  if (const auto* p = qobject_cast<const QProgressBar*>(o); p && p->isTextVisible()) Put(out, path + "/text", p->text());
  if (const auto* s = qobject_cast<const QStatusBar*>(o)) Put(out, path + "/message", s->currentMessage());
  if (const auto* s = qobject_cast<const QAbstractSpinBox*>(o)) Put(out, path + "/special", s->specialValueText());
  if (const auto* s = qobject_cast<const QSpinBox*>(o)) {
    Put(out, path + "/prefix", s->prefix());
    Put(out, path + "/suffix", s->suffix());
  }
  if (const auto* s = qobject_cast<const QDoubleSpinBox*>(o)) {
    Put(out, path + "/prefix", s->prefix());
    Put(out, path + "/suffix", s->suffix());
  }
  // A font list names fonts, which are names.
  if (const auto* c = qobject_cast<const QComboBox*>(o); c && !qobject_cast<const QFontComboBox*>(o))
    for (int i = 0; i < c->count(); ++i) Put(out, path + QString("/item%1").arg(i), c->itemText(i));
  if (const auto* t = qobject_cast<const QTabBar*>(o))
    for (int i = 0; i < t->count(); ++i) {
      Put(out, path + QString("/tab%1").arg(i), t->tabText(i));
      Put(out, path + QString("/tab%1/tooltip").arg(i), t->tabToolTip(i));
    }
  // Views: their rows and the headers they show. A drop-down's list is its items, read
  // above; the log's lines are the program's messages, not the window's texts.
  if (const auto* v = qobject_cast<const QAbstractItemView*>(o); v && v->model() && !qobject_cast<const QHeaderView*>(v) &&
                                                                  !Inside(v, QComboBox::staticMetaObject) &&
                                                                  !qobject_cast<const TLogModel*>(v->model())) {
    Rows(out, *v->model(), {}, path);
    const auto* tree = qobject_cast<const QTreeView*>(v);
    const auto* table = qobject_cast<const QTableView*>(v);
    if ((tree && !tree->isHeaderHidden()) || (table && !table->horizontalHeader()->isHidden()))
      for (int c = 0; c < v->model()->columnCount(); ++c)
        Put(out, path + QString("/header%1").arg(c), v->model()->headerData(c, Qt::Horizontal).toString());
  }
  for (const QObject* child : o->children()) Collect(out, child, path);
}

// Runs `open`, which brings up a modal window, collects that window's texts under
// `name`, and closes it the way Escape would.
bool CollectModal(TTexts& out, const QString& name, const std::function<void()>& open) {
  bool seen = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || seen) return;
    seen = true;
    Collect(out, modal, name);
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->escapeButton()) box->escapeButton()->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  timer.start(10);
  open();
  return seen;
}

// Shows a window (a dialog is translated as it is first shown), collects it, and closes it.
void CollectShown(TTexts& out, const QString& name, QWidget& window) {
  window.show();
  Collect(out, &window, name);
  window.hide();
}

// The rows of the tree whose node is of `kind`.
QModelIndexList RowsOfKind(TSegmentTreeModel& model, TSegmentTreeModel::Kind kind, const QModelIndex& parent = {}) {
  QModelIndexList out;
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex i = model.index(r, 0, parent);
    if (model.NodeAt(i) && model.NodeAt(i)->kind == kind) out << i;
    out << RowsOfKind(model, kind, i);
  }
  return out;
}

// Texts of `language`'s walk identical to the English walk's at the same path.
QStringList Untranslated(const TTexts& english, const TTexts& translated, const QString& language) {
  QStringList out;
  for (const auto& [path, text] : translated)
    if (auto it = english.find(path); it != english.end() && it->second == text && !NeedsNoTranslation(text, language))
      if (std::none_of(kNamesOnly.begin(), kNamesOnly.end(), [&](const QString& p) { return path.contains(p); }))
        out << path + "  \"" + text + "\"";
  return out;
}

}  // namespace

class TranslationWalkTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TempDir> media_;
  std::vector<fs::path> clips_;
  fs::path srt_;
  TTexts english_;

  const TTexts& English() {
    if (english_.empty()) {
      QStringList missed;
      english_ = Walk("C", missed);
      if (!missed.isEmpty()) english_.clear();
    }
    return english_;
  }

  // Every window and dialog of the program, in the language `locale` starts it in.
  // Question boxes that did not come up are named in `missed`.
  // With `switchTo`, the window is made in English and switched to that language as the
  // language page does, once it is up.
  TTexts Walk(const char* locale, QStringList& missed, const QString& screenshot = {}, uint16_t switchTo = 0) {
    TLanguageEnv env(locale);
    TTexts out;
    const auto modal = [&](const QString& name, const std::function<void()>& open) {
      if (!CollectModal(out, name, open)) missed << name;
    };
    TFrm_AuteurMain w;
    w.resize(1000, 650);
    w.show();
    if (switchTo) {
      // As a click on the language page: the pack applies, the window redoes its texts.
      TLangList& languages = w.Shell().Languages();
      int row = -1;
      for (size_t i = 0; i < languages.Packs().size(); ++i)
        if (languages.Packs()[i].LanguageId() == switchTo) row = static_cast<int>(i);
      if (row < 0 || !languages.SelectIndex(row, nullptr)) missed << "the language pack";
      w.UpdateEstimate();  // as its timer does shortly after
      [&] { QTRY_VERIFY(!w.Estimating()); }();
    }
    Collect(out, &w, "empty");

    w.AddPending(clips_);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!w.Adding(), 60000); }();
    // The subtitle file beside the first clip is attached as the clip is added.
    if (w.Session().Project()[0].External_Subts.Count() == 0) w.AddPending({srt_}, 0);
    w.AddChapterAt(0, 2000);
    w.AddChapterAt(0, 4000);
    w.UpdateEstimate();
    [&] { QTRY_VERIFY(!w.Estimating()); }();
    w.Tree().expandAll();
    TSegmentTreeModel& model = w.TreeModel();
    // A subtitle file selected: its settings bar opens; then a title: the preview shows it.
    const QModelIndexList subtitleFiles = RowsOfKind(model, TSegmentTreeModel::Kind::SubtitleFile);
    if (!subtitleFiles.isEmpty()) w.Tree().setCurrentIndex(subtitleFiles.front());
    [&] { QTRY_VERIFY(w.findChild<TSubtitleBar*>()); }();
    if (auto* bar = w.findChild<TSubtitleBar*>()) Collect(out, bar, "subtitle-bar");
    w.Tree().setCurrentIndex(model.SegmentIndex(1));
    [&] { QTRY_VERIFY(w.Preview().Mode() == TPreviewMode::InputFile); }();
    Collect(out, &w, "main");
    if (!screenshot.isEmpty()) {
      // The three titles open with what they hold, the first one's chapters too.
      w.Tree().collapseAll();
      for (int s = 0; s < 3; ++s) w.Tree().expand(model.SegmentIndex(s));
      for (const QModelIndex& chapters : RowsOfKind(model, TSegmentTreeModel::Kind::ChapterGroup, model.SegmentIndex(0)))
        w.Tree().expand(chapters);
      w.Tree().scrollToTop();
      Screenshot(w, screenshot, "-");
    }

    // The tree's menu on each kind of row.
    for (int k = 0; k <= static_cast<int>(TSegmentTreeModel::Kind::SourceStream); ++k) {
      const QModelIndexList rows = RowsOfKind(model, static_cast<TSegmentTreeModel::Kind>(k));
      if (rows.isEmpty()) continue;
      std::unique_ptr<QMenu> menu(w.TreeContextMenu(rows.front()));
      if (menu) Collect(out, menu.get(), QString("context%1").arg(k));
    }

    // The options, every page (the language page too) and every choice of every list.
    {
      TFrm_Options options(w.Settings(), &w);
      w.Shell().AddLanguagePage(options);
      CollectShown(out, "options", options);
      // Its questions on OK: a working folder that is not there, a disc size out of range.
      TFrm_Options ask(w.Settings(), &w);
      if (auto* folder = ask.findChild<QLineEdit*>("Gen_Workingfolder"))
        folder->setText(QString::fromStdString((env.dir / "none").string()));
      ask.show();
      modal("options-folder-question", [&] { ask.accept(); });
      if (auto* size = ask.findChild<QComboBox*>("Enc_target_size")) {
        size->setCurrentText("5");
        modal("options-size-refused", [&] { ask.accept(); });
      }
      ask.hide();
    }

    // The dialogs, each as the window opens it.
    TVideoSegmentstorage& seg = w.Session().Project()[0];
    {
      TFrm_Chapters chapters(seg, &w);
      CollectShown(out, "chapters", chapters);
      TFrm_TitleProperties properties(seg, &w);
      CollectShown(out, "title-properties", properties);
      TFrm_DvdFolderName name("", "clip1", QString::fromStdString(env.work.string()), &w);
      CollectShown(out, "dvd-folder-name", name);
      TFrm_DvdReady ready(env.work / "clip1", 123456789, &w);
      CollectShown(out, "dvd-ready", ready);
      TFrm_NoWriter noWriter(env.work / "clip1", &w);
      CollectShown(out, "no-writer", noWriter);
      TFixedScan scan(clips_[0]);
      TFrm_Duration duration(scan, &w);
      CollectShown(out, "duration", duration);
      TFrm_SearchUpdate update(&w);
      CollectShown(out, "update-question", update);
    }
    {
      TMainThreadDispatcher dispatcher;
      TSimulatedDrive drive(dispatcher, env.dir / "disc.iso");
      TMediaCheck check(drive);
      check.Open("", 1000, "Max");
      dispatcher.Drain();
      TFrm_SelectBurner burner(check, &w);
      CollectShown(out, "burner-empty", burner);
      drive.InsertDisc({});
      dispatcher.Drain();
      CollectShown(out, "burner-disc", burner);
    }

    // The message boxes the window shows: a question, a warning, the unsaved changes,
    // and the update check's report.
    modal("question", [&] { w.AskYesNo(Tr("Save changes?")); });
    w.ShowWarning(Tr("At least one file can't be converted."));
    const QList<QMessageBox*> warnings = w.findChildren<QMessageBox*>();
    if (warnings.isEmpty()) missed << "warning";
    for (QMessageBox* box : warnings) {
      Collect(out, box, "warning");
      box->close();
    }
    modal("unsaved", [&] { w.close(); });
    w.Settings().Set_Gen_UpdateAddress("");
    modal("update-report", [&] { w.Shell().CheckNow(); });
    return out;
  }

  static std::string Tr(const char* text) { return TTextStorage::Lookup(text); }

 private slots:
  void initTestCase() {
    media_ = std::make_unique<TempDir>();
    for (const char* name : {"clip1.mkv", "clip2.mkv", "clip3.mkv"}) {
      clips_.push_back(*media_ / name);
      QVERIFY(MakeClip(clips_.back(), 6));
    }
    srt_ = *media_ / "clip1.srt";
    WriteFile(srt_, "1\n00:00:01,000 --> 00:00:04,000\nHallo\n");
    // The menu's title is a setting's value; message boxes carry the program's name.
    gData = {QString::fromStdString(media_->path().string()), "clip1", "clip2", "clip3", "Hallo", "My DVD",
             QApplication::applicationName()};
  }

  // The walk reaches what it is meant to: the tree's counted rows are among its texts,
  // and a text that never went through the catalogue is reported.
  void walkSeesTheWindow() {
    const TTexts& english = English();
    QVERIFY2(!english.empty(), "A question box of the English walk did not come up");
    QSet<QString> texts;
    for (const auto& [path, text] : english) texts << text;
    for (const char* row : {"Audio (1 stream)", "Subtitle (0 streams)", "Subtitle (1 stream)", "Chapter (2 entries)"})
      QVERIFY2(texts.contains(row), row);
    QVERIFY(texts.contains("Options"));
    QVERIFY(english.size() > 500);

    TTexts before, after;
    QDialog dialog;
    dialog.setObjectName("Frm_Probe");
    auto* label = new QLabel("A text nobody translates", &dialog);
    Collect(before, &dialog, "probe");
    const TLanguageEnv german("de_DE.UTF-8");
    TFrm_AuteurMain w;  // applies the German pack
    TranslateForm(&dialog);
    Collect(after, &dialog, "probe");
    QCOMPARE(label->text(), QString("A text nobody translates"));
    QCOMPARE(Untranslated(before, after, "de"), QStringList{"probe/QDialog(Frm_Probe)/QLabel()/text  \"A text nobody translates\""});
  }

  // The counted rows take the number each language asks for: French puts no title's
  // subtitles in the singular.
  void everyTextTranslated_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("switchTo");  // 0: started in the language
    QTest::newRow("German") << "de_DE.UTF-8" << "de"
                            << QStringList{"Audio (1 Spur)", "Untertitel (1 Spur)", "Untertitel (0 Spuren)",
                                           "Kapitel (2 Einträge)", "Kapitel (0 Einträge)"}
                            << 0;
    QTest::newRow("French") << "fr_FR.UTF-8" << "fr"
                            << QStringList{"Audio (1 piste)", "Sous-titres (1 piste)", "Sous-titres (0 piste)",
                                           "Chapitres (2 entrées)", "Chapitres (0 entrée)"}
                            << 0;
    QTest::newRow("French, chosen while running") << "C" << "fr"
                                                 << QStringList{"Sous-titres (0 piste)", "Chapitres (2 entrées)"}
                                                 << 0x040C;
  }
  void everyTextTranslated() {
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(QStringList, rows);
    QFETCH(int, switchTo);
    const TTexts& english = English();
    QVERIFY(!english.empty());
    QStringList missed;
    const TTexts translated = Walk(locale.toUtf8().constData(), missed, language == "de" ? "main-window-german" : QString(),
                                   static_cast<uint16_t>(switchTo));
    QVERIFY2(missed.isEmpty(), qPrintable("Not reached: " + missed.join(", ")));
    QSet<QString> texts;
    for (const auto& [path, text] : translated) texts << text;
    for (const QString& row : rows) QVERIFY2(texts.contains(row), qPrintable(row));
    const QStringList untranslated = Untranslated(english, translated, language);
    // One line each: the test's own message would be cut short.
    for (const QString& line : untranslated) qWarning().noquote() << "still in English:" << line;
    QVERIFY2(untranslated.isEmpty(), qPrintable(QString("%1 texts still in English (listed above)").arg(untranslated.size())));
  }

  void cleanupTestCase() { media_.reset(); }
};

QTEST_MAIN(TranslationWalkTest)
#include "TranslationWalk_test.moc"
