// The options dialog, the chapter dialog, the subtitle bar's code-page excerpt and the
// value handling under them.

#include "DesktopTest.h"

#include "desktop/F_Chapters.h"
#include "desktop/F_Options.h"
#include "desktop/SubtitleBar.h"
#include "desktop/U_DialogValues.h"
#include "platform/KeyValueStore.h"
#include "project/U_AuteurSettings.h"
#include "project/U_VTHelper.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace vidoria;

namespace {

std::vector<int64_t> Starts(const TChapter_collection& chapters) {
  std::vector<int64_t> out;
  for (const Tchapter& c : chapters) out.push_back(c.start);
  return out;
}

// Focusing and selecting all first makes the typed text replace what the spin box shows instead of
// adding to it. keyClicks sends real key events, so the box's own validation and parsing run as
// they would for a user.
void TypeInto(QAbstractSpinBox* spin, const QString& text) {
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, text);
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

  // Settings as a user has them: a working folder that exists, values that the
  // dialog's controls show only approximately.
  struct Fixture {
    // The folder is declared before the store and the settings, which both use its path. It is
    // therefore built before them and removed after them.
    test::TempDir dir;
    TKeyValueStore store{dir / "vidoria.ini"};
    TAuteurSettings settings{dir.path()};
    Fixture() {
      settings.Set_Gen_Workingfolder(dir.path().string());
      settings.Set_Chap_Minimum_Segment_Duration_Ms(900500);  // not whole seconds
      settings.Set_Enc_target_size(8200);                     // no choice of its own
      settings.Set_Burn_Speed("");                            // shown as the first speed
      settings.Set_Stt_relative_position(80);
    }
    // OK writes into this same settings object, as the tests below check, so the fixture must
    // outlive the dialog. The working folder already exists, so no folder question is expected;
    // the installed handler refuses and warns, which makes an unexpected question show up in the
    // test output.
    std::unique_ptr<TFrm_Options> Open() {
      auto dlg = std::make_unique<TFrm_Options>(settings);
      dlg->SetStore(&store);
      dlg->ConfirmFolderCreation = [](const QString&) {
        qWarning("unexpected question about the working folder");
        return false;
      };
      dlg->show();
      return dlg;
    }
  };

 private slots:
  // Rows trace the parser: "1:75" is 1*60+75 = 135, "7" alone is 7 minutes = 420, "120:00" stays
  // in minutes = 7200. The minimum is in seconds: "0:10" under a minimum of 15 is refused, "0:15"
  // is taken.
  void secondsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<qint64>("seconds");  // -1: refused
    QTest::newRow("minutes and seconds") << "7:30" << 0 << qint64(450);
    QTest::newRow("as shown") << "07:30" << 0 << qint64(450);
    QTest::newRow("plain number is minutes") << "7" << 0 << qint64(420);
    QTest::newRow("seconds beyond 59") << "1:75" << 0 << qint64(135);
    QTest::newRow("hours as minutes") << "120:00" << 0 << qint64(7200);
    QTest::newRow("blanks around") << " 2 : 05 " << 0 << qint64(125);
    QTest::newRow("below the minimum") << "0:10" << 15 << qint64(-1);
    QTest::newRow("at the minimum") << "0:15" << 15 << qint64(15);
    QTest::newRow("missing seconds") << "1:" << 0 << qint64(-1);
    QTest::newRow("not a time") << "abc" << 0 << qint64(-1);
    QTest::newRow("empty") << "" << 0 << qint64(-1);
  }
  // The round trip shows the display and the parser agree. For example, 135 is shown as "02:15"
  // and reads back as 135.
  void secondsText() {
    QFETCH(QString, text);
    QFETCH(int, minimum);
    QFETCH(qint64, seconds);
    auto parsed = SecondsFromText(text.toStdString(), minimum);
    QCOMPARE(parsed.value_or(-1), seconds);
    // What is shown reads back as the same time.
    if (parsed) QCOMPARE(SecondsFromText(SecondsText(*parsed)).value_or(-1), seconds);
  }

  // Minutes are never folded into hours: 5025 s is 83*60+45, shown as "83:45".
  void secondsShownAsTotalMinutes() {
    QCOMPARE(SecondsText(0), std::string("00:00"));
    QCOMPARE(SecondsText(7), std::string("00:07"));
    QCOMPARE(SecondsText(450), std::string("07:30"));
    QCOMPARE(SecondsText(5025), std::string("83:45"));
  }

  // The kept value answers with the original 12345 only while the control still reads the 12000 it
  // started with. Any other reading, here 20000, replaces it. This is how a chapter at 12.345 s
  // survives being shown as 12 s.
  void keptValueReturnsTheOriginalUntilTheReadingChanges() {
    TKeptValue<int64_t> kept(12345, 12000);
    QCOMPARE(kept.Result(12000), int64_t(12345));
    QCOMPARE(kept.Result(20000), int64_t(20000));
  }

  // ---- options dialog ----

  void optionsOkStoresEditsOfSeveralPagesAndKeepsTheRest() {
    Fixture f;
    const TAuteurSettings before = f.settings;
    {
      // The dialog lives only inside this block, so the checks below look at the settings after it
      // is destroyed.
      auto dlg = f.Open();
      dlg->ShowPage(TFrm_Options::pgChapters);
      dlg->findChild<QCheckBox*>("Chap_AutoInsertChapter")->setChecked(false);
      // "7:30" parses to 450 seconds, stored as 450000 ms.
      TypeInto(dlg->findChild<QAbstractSpinBox*>("Chap_Duration_Ms"), "7:30");
      dlg->ShowPage(TFrm_Options::pgMenu);
      dlg->findChild<QLineEdit*>("Menu_Default_title")->setText("Holidays");
      dlg->ShowPage(TFrm_Options::pgTvFormat);
      // Index 2 of this box corresponds to vs_forcentsc, as the check below expects.
      dlg->findChild<QComboBox*>("TvFmt_Video_Standard")->setCurrentIndex(2);
      dlg->ShowPage(TFrm_Options::pgEncoding);
      // One quality choice sets the quality floor and the encoder preset together.
      dlg->findChild<QComboBox*>("Enc_video_qmin")->setCurrentIndex(0);
      // There is no separate quality box. Index 0 of the quality floor gives Enc_video_qmin 1 and
      // Enc_Quality eq_best together.
      QVERIFY(!dlg->findChild<QComboBox*>("Enc_Quality"));
      dlg->accept();
      QCOMPARE(dlg->result(), int(QDialog::Accepted));
    }
    QCOMPARE(f.settings.Chap_AutoInsertChapter(), false);
    QCOMPARE(f.settings.Chap_Duration_Ms(), int64_t(450000));
    QCOMPARE(f.settings.Menu_Default_title(), std::string("Holidays"));
    QCOMPARE(f.settings.TvFmt_Video_Standard(), vs_forcentsc);
    QCOMPARE(f.settings.Enc_video_qmin(), 1);
    QCOMPARE(f.settings.Enc_Quality(), eq_best);
    // SettingsDiff puts a space after every name, hence the trailing space. Only the edited
    // settings appear, so the approximately shown values from the fixture survive OK unchanged:
    // the 900500 ms minimum segment, the 8200 target size and the empty burn speed.
    QCOMPARE(QString::fromStdString(test::SettingsDiff(before, f.settings)),
             QString("Chap_AutoInsertChapter Chap_Duration_Ms Menu_Default_title TvFmt_Video_Standard Enc_video_qmin "
                     "Enc_Quality "));

    // What OK saved is what a later start loads.
    TKeyValueStore again(f.dir / "vidoria.ini");
    // A fresh store and settings object read the file back. An empty diff means every setting
    // round-trips through the file.
    TAuteurSettings loaded(f.dir.path());
    QVERIFY(loaded.LoadSettings(again));
    QCOMPARE(QString::fromStdString(test::SettingsDiff(loaded, f.settings)), QString());
  }

  // The edits span the General page, the subtitle position and a Reset on the Burning page, and
  // Cancel discards all of them.
  void optionsCancelLeavesTheSettingsAndTheStoreAlone() {
    Fixture f;
    const TAuteurSettings before = f.settings;
    {
      auto dlg = f.Open();
      dlg->findChild<QCheckBox*>("Gen_CheckForUpdate")->setChecked(!before.Gen_CheckForUpdate());
      dlg->findChild<QSpinBox*>("Stt_relative_position")->setValue(10);
      dlg->ShowPage(TFrm_Options::pgBurning);
      dlg->findChild<QPushButton*>("ResetButton")->click();
      dlg->reject();
    }
    QCOMPARE(QString::fromStdString(test::SettingsDiff(before, f.settings)), QString());
    // The fixture never writes the file itself, so its absence shows Cancel saved nothing.
    QVERIFY(!std::filesystem::exists(f.dir / "vidoria.ini"));
  }

  void optionsResetTouchesOnlyTheShownPage_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("then OK") << true;
    QTest::newRow("then Cancel") << false;
  }
  void optionsResetTouchesOnlyTheShownPage() {
    QFETCH(bool, confirm);
    Fixture f;
    f.settings.Set_Chap_AutoInsertChapter(false);
    f.settings.Set_Chap_Duration_Ms(600000);
    const TAuteurSettings before = f.settings;
    auto dlg = f.Open();
    dlg->findChild<QLineEdit*>("Menu_Default_title")->setText("Kept");
    dlg->ShowPage(TFrm_Options::pgChapters);
    dlg->findChild<QPushButton*>("ResetButton")->click();

    // The defaults are in the page's controls, and nowhere else yet.
    QCOMPARE(dlg->findChild<QCheckBox*>("Chap_AutoInsertChapter")->isChecked(), true);
    // The control counts whole seconds, as the 7:30 typed earlier became 450000 ms, so 300 here
    // reads as five minutes.
    QCOMPARE(dlg->findChild<QSpinBox*>("Chap_Duration_Ms")->value(), 300);
    QCOMPARE(dlg->findChild<QLineEdit*>("Menu_Default_title")->text(), QString("Kept"));
    QCOMPARE(QString::fromStdString(test::SettingsDiff(before, f.settings)), QString());

    if (confirm) dlg->accept();
    else dlg->reject();
    if (!confirm) {
      QCOMPARE(QString::fromStdString(test::SettingsDiff(before, f.settings)), QString());
      return;
    }
    // A freshly built settings object holds the defaults and serves as the reference for what
    // Reset put on the page.
    const TAuteurSettings defaults(f.dir.path());
    QCOMPARE(f.settings.Chap_AutoInsertChapter(), defaults.Chap_AutoInsertChapter());
    QCOMPARE(f.settings.Chap_Duration_Ms(), defaults.Chap_Duration_Ms());
    QCOMPARE(f.settings.Chap_Minimum_Segment_Duration_Ms(), defaults.Chap_Minimum_Segment_Duration_Ms());
    QCOMPARE(f.settings.Menu_Default_title(), std::string("Kept"));
    // The 8200 set by the fixture proves Reset on the chapters page left the encoding page alone.
    QCOMPARE(f.settings.Enc_target_size(), 8200);  // another page: untouched
  }

  void optionsAsksBeforeCreatingTheWorkingFolder_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
  }
  void optionsAsksBeforeCreatingTheWorkingFolder() {
    QFETCH(bool, yes);
    Fixture f;
    auto dlg = f.Open();
    const std::filesystem::path wanted = f.dir / "dvd";
    // The trailing slash is typed on purpose. The question must name the folder without it.
    dlg->findChild<QLineEdit*>("Gen_Workingfolder")->setText(QString::fromStdString(wanted.string() + "/"));
    QString asked;
    // This replaces the fixture's refusing handler. Captures are by reference so the asked folder
    // can be read after accept.
    dlg->ConfirmFolderCreation = [&](const QString& folder) {
      asked = folder;
      return yes;
    };
    dlg->accept();
    QCOMPARE(asked, QString::fromStdString(wanted.string()));  // without the trailing slash
    QCOMPARE(std::filesystem::is_directory(wanted), yes);
    // Answering "no" keeps the dialog open, creates nothing and leaves the working folder setting
    // as it was.
    QCOMPARE(dlg->isVisible(), !yes);  // "no" stays in the dialog
    QCOMPARE(f.settings.Gen_Workingfolder() == wanted.string(), yes);
  }

  // ---- chapter dialog ----

  void chaptersPassThroughUntouched() {
    TVideoSegmentstorage segment;
    // 12345 and 615500 are not whole seconds, so any rounding by merely selecting rows would show
    // in the comparison.
    for (int64_t ms : {7000, 12345, 300000, 615500}) segment.Chapters.AddChapter(ms);
    const auto before = Starts(segment.Chapters);
    TFrm_Chapters dlg(segment);
    dlg.show();
    // Looking at every chapter is no edit.
    for (int row = 0; row < 4; ++row) dlg.SelectRow(row);
    QVERIFY(!dlg.Edits().Changed());
    dlg.accept();
    QCOMPARE(Starts(segment.Chapters), before);
  }

  void chaptersEditChangesOnlyThatChapter_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<qint64>>("expected");
    // The rows follow chapter order. Moving 615500 to 30000 puts it before 300000. "6" is six
    // minutes, 360000 ms. Retyping "0:12" over the 12345 chapter keeps 12345, because the reading
    // did not change.
    QTest::newRow("move the 12.345 s chapter") << 1 << "0:20" << QList<qint64>{7000, 20000, 300000, 615500};
    QTest::newRow("move a chapter before another") << 3 << "0:30" << QList<qint64>{7000, 12345, 30000, 300000};
    QTest::newRow("retyping the shown time") << 1 << "0:12" << QList<qint64>{7000, 12345, 300000, 615500};
    QTest::newRow("plain minutes") << 2 << "6" << QList<qint64>{7000, 12345, 360000, 615500};
  }
  void chaptersEditChangesOnlyThatChapter() {
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QList<qint64>, expected);
    TVideoSegmentstorage segment;
    for (int64_t ms : {7000, 12345, 300000, 615500}) segment.Chapters.AddChapter(ms);
    TFrm_Chapters dlg(segment);
    dlg.show();
    dlg.SelectRow(row);
    TypeInto(dlg.findChild<QAbstractSpinBox*>("ChapterStart"), typed);
    dlg.accept();
    QCOMPARE(Starts(segment.Chapters), std::vector<int64_t>(expected.begin(), expected.end()));
  }

  void chaptersAddAndRemove() {
    TVideoSegmentstorage segment;
    for (int64_t ms : {7000, 615500}) segment.Chapters.AddChapter(ms);
    TFrm_Chapters dlg(segment);
    // With an interval of 300000 ms, the proposed start is 615500 + 300000 = 915500 ms. The
    // control shows it as 915 s, and after OK it is stored as 915000.
    dlg.SetInterval(300000);
    dlg.show();
    dlg.AddChapter();  // proposed: the last start plus the interval
    QCOMPARE(dlg.CurrentRow(), 2);
    QCOMPARE(dlg.findChild<QSpinBox*>("ChapterStart")->value(), 915);
    dlg.SelectRow(0);
    // Removing row 0 drops the 7000 chapter, leaving 615500 and the new one.
    dlg.RemoveChapter();
    dlg.accept();
    QCOMPARE(Starts(segment.Chapters), (std::vector<int64_t>{615500, 915000}));
  }

  void chaptersCancelChangesNothing() {
    TVideoSegmentstorage segment;
    segment.Chapters.AddChapter(12345);
    TFrm_Chapters dlg(segment);
    dlg.show();
    dlg.AddChapter();
    // The new chapter and its typed time are both dropped by reject.
    TypeInto(dlg.findChild<QAbstractSpinBox*>("ChapterStart"), "9:00");
    dlg.reject();
    QCOMPARE(Starts(segment.Chapters), std::vector<int64_t>{12345});
  }

  // ---- code-page excerpt ----

  void excerptDecodesWithTheChosenCodePage_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QString>("firstLine");
    // The first line is plain ASCII, so it reads "1" whatever the code page.
    const QByteArray cyrillic = "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n";
    QTest::newRow("Cyrillic as 1251") << cyrillic << 1251u << false << QString("1");
    // The UTF-8 byte-order mark makes the excerpt Unicode even though 1251 was chosen. The title
    // changes with it.
    QTest::newRow("UTF-8 with a mark") << QByteArray("\xef\xbb\xbf" "Gr\xc3\xbc\xc3\x9f" "e\n") << 1251u << true
                                       << QString::fromUtf8("Grüße");
  }
  void excerptDecodesWithTheChosenCodePage() {
    QFETCH(QByteArray, bytes);
    QFETCH(uint, codePage);
    QFETCH(bool, unicode);
    QFETCH(QString, firstLine);
    const TCodePageExcerpt e = CodePageExcerpt(bytes.toStdString(), codePage);
    QVERIFY(e.ok);
    QCOMPARE(e.unicode, unicode);
    QCOMPARE(QString::fromStdString(e.text).split('\n').first(), firstLine);
    QCOMPARE(QString::fromStdString(e.title), QString(unicode ? "Excerpt from the Unicode subtitle file"
                                                              : "Excerpt from the subtitle file with the selected codepage:"));
  }

  // Twenty lines give the first fifteen plus a "..." line, 16 entries after splitting. A short
  // text loses its final newline, so "a\nb\n" becomes "a\nb".
  void excerptShowsFifteenLinesThenDots() {
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
    const QStringList lines = QString::fromStdString(CodePageExcerpt(text, 0).text).split('\n');
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines[14], QString("line 15"));
    QCOMPARE(lines[15], QString("..."));
    QCOMPARE(QString::fromStdString(CodePageExcerpt("a\nb\n", 0).text), QString("a\nb"));
  }

  void subtitleBarPreviewsAndSavesTheCodePage() {
    test::TempDir dir;
    const auto file = dir / "ru.srt";
    test::WriteFile(file, "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n");
    TExternal_Subt subtitle;
    subtitle.filename = file.string();
    // line_break is checked again after saving to show the bar writes only the code page.
    subtitle.line_break = 0;  // not set yet: the field shows its minimum
    TSubtitleBar bar(subtitle);
    bar.show();
    // SetCodePage only changes the preview. code_page is written by SaveChanges, which also hides
    // the bar.
    bar.SetCodePage(1251);
    QVERIFY(QString::fromStdString(bar.Excerpt().text).contains(QString::fromUtf8("Привет")));
    QVERIFY(bar.findChild<QComboBox*>("CodePage")->isEnabled());
    QCOMPARE(subtitle.code_page, 0u);  // nothing written before "Save changes"
    bar.SaveChanges();
    QCOMPARE(subtitle.code_page, 1251u);
    QCOMPARE(subtitle.line_break, uint8_t(0));  // untouched
    QVERIFY(!bar.isVisible());
  }

  // With VIDORIA_SCREENSHOT_DIR set (and a real display, e.g. under Xvfb), saves the
  // dialogs as PNG files there for looking at; the file names carry the scale factor.
  void screenshots() {
    const QString out = qEnvironmentVariable("VIDORIA_SCREENSHOT_DIR");
    if (out.isEmpty()) QSKIP("VIDORIA_SCREENSHOT_DIR not set");
    // The file name gets 200 only when the variable is exactly "2". Every other value gives 100.
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1") == "2" ? "200" : "100";
    auto save = [&](QWidget& w, const QString& name) {
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QTest::qWait(200);  // let the window manager-less server paint everything
      QVERIFY(w.grab().save(out + "/" + name + "_" + scale + ".png"));
    };
    Fixture f;
    auto options = f.Open();
    // The names are indexed by page number, so their order must match the pages from 0 up to
    // pgCount-1.
    const char* pages[] = {"general", "chapters", "menu", "tvformat", "burning", "subtitles", "audio", "encoding",
                           "advanced"};
    for (int p = 0; p < TFrm_Options::pgCount; ++p) {
      options->ShowPage(p);
      save(*options, QString("options_") + pages[p]);
    }
    TVideoSegmentstorage segment;
    segment.friendly_name = "Holidays 2023";
    for (int64_t ms : {7000, 12345, 300000, 615500}) segment.Chapters.AddChapter(ms);
    TFrm_Chapters chapters(segment);
    save(chapters, "chapters");
  }
};

// QTEST_MAIN creates the application object and runs each private slot, feeding each _data slot's
// rows to its test. The moc include is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(DialogsTest)
#include "Dialogs_test.moc"
