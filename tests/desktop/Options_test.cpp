// The options dialog offers only choices that do something, each once: no control for
// settings no step reads, one quality choice, the priority in the Build menu, the
// writers the machine has (each once), and the burning jargon on an "Advanced" page
// with tooltips. Settings files written before still load and keep their values.
#include "DesktopTest.h"
#include "PackTest.h"

#include "desktop/C_SettingFields.h"
#include "desktop/F_Options.h"
#include "platform/KeyValueStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>

using namespace vidoria;

namespace {

QStringList VisibleTexts(QWidget& w) {
  QStringList out;
  for (auto* l : w.findChildren<QLabel*>()) out << l->text();
  for (auto* b : w.findChildren<QAbstractButton*>()) out << b->text();
  return out;
}

int PageOfControl(TFrm_Options& dlg, QWidget* control) {
  auto* pages = dlg.findChild<QStackedWidget*>();
  for (int i = 0; i < pages->count(); ++i)
    if (pages->widget(i)->isAncestorOf(control)) return i;
  return -1;
}

struct TWriterSource {
  explicit TWriterSource(std::vector<TWriterEntry> writers) {
    SetWriterSource([writers] { return writers; });
  }
  ~TWriterSource() { SetWriterSource(nullptr); }
};

}  // namespace

class OptionsTest : public QObject {
  Q_OBJECT
 private slots:
  void onlyChoicesThatDoSomething() {
    test::TempDir dir;
    TAuteurSettings settings(dir.path());
    settings.Set_Gen_Workingfolder(dir.path().string());
    TFrm_Options dlg(settings);
    for (const char* gone : {"TvFmt_Resize", "Burn_Send_Stats", "Aud_format", "Aud_auto_select_on_dvd", "Enc_Quality",
                             "Enc_Conversion_priority"})
      QVERIFY2(!dlg.findChild<QWidget*>(gone), gone);
    const QStringList texts = VisibleTexts(dlg);
    for (const QString& t : texts) {
      QVERIFY2(!t.contains("not part of this version"), qPrintable(t));
      QVERIFY2(!t.contains("statistics", Qt::CaseInsensitive), qPrintable(t));
    }
    QVERIFY(!texts.contains("Video quality:"));
    QVERIFY(!texts.contains("Encoder preset:"));
    // The writer is chosen from a list, not typed.
    QVERIFY(qobject_cast<QComboBox*>(dlg.findChild<QWidget*>("Burn_Writer")));
    // Jargon together on the "Advanced" page, each with a tooltip.
    for (const char* advanced : {"Burn_Prefer_SAO_Mode", "Gen_UpdateAddress", "enc_Log_Engine_Messages"}) {
      QWidget* control = dlg.findChild<QWidget*>(advanced);
      QVERIFY2(control, advanced);
      QCOMPARE(PageOfControl(dlg, control), int(TFrm_Options::pgAdvanced));
      QVERIFY2(!control->toolTip().isEmpty(), advanced);
    }
    QCOMPARE(dlg.findChild<QListWidget*>()->item(TFrm_Options::pgAdvanced)->text(), QString("Advanced"));
  }

  // Each quality choice sets the floor and the preset; an untouched choice keeps both.
  void oneQualityChoice_data() {
    QTest::addColumn<int>("choice");  // -1: untouched
    QTest::addColumn<int>("qmin");
    QTest::addColumn<int>("preset");
    QTest::newRow("untouched keeps an odd pair") << -1 << 3 << int(eq_best);
    QTest::newRow("high quality") << 0 << 1 << int(eq_best);
    QTest::newRow("medium") << 1 << 2 << int(eq_normal);
  }
  void oneQualityChoice() {
    QFETCH(int, choice);
    QFETCH(int, qmin);
    QFETCH(int, preset);
    test::TempDir dir;
    TKeyValueStore store(dir / "vidoria.ini");
    TAuteurSettings settings(dir.path());
    settings.Set_Gen_Workingfolder(dir.path().string());
    settings.Set_Enc_video_qmin(3);  // shown as "Low quality / Fast encoding"
    settings.Set_Enc_Quality(eq_best);
    TFrm_Options dlg(settings);
    dlg.SetStore(&store);
    auto* quality = dlg.findChild<QComboBox*>("Enc_video_qmin");
    QVERIFY(quality);
    QCOMPARE(quality->count(), 3);
    QCOMPARE(quality->currentIndex(), 2);
    if (choice >= 0) quality->setCurrentIndex(choice);
    dlg.accept();
    QCOMPARE(settings.Enc_video_qmin(), qmin);
    QCOMPARE(int(settings.Enc_Quality()), preset);
  }

  // Each writer once, named once; the stored writer selected; a stored writer that is
  // not connected is kept.
  void writersListedOnce() {
    test::TempDir dir;
    TAuteurSettings settings(dir.path());
    settings.Set_Gen_Workingfolder(dir.path().string());
    settings.Set_Burn_Writer("/dev/sr1");
    TWriterSource source({{"HL-DT-ST DVDRAM (/dev/sr0)", "/dev/sr0"},
                          {"HL-DT-ST DVDRAM (/dev/sr0)", "/dev/sr0"},
                          {"ASUS DRW", "/dev/sr1"}});
    {
      TFrm_Options dlg(settings);
      auto* writers = dlg.findChild<QComboBox*>("Burn_Writer");
      QStringList items;
      for (int i = 0; i < writers->count(); ++i) items << writers->itemText(i);
      QCOMPARE(items, (QStringList{"First writer found", "HL-DT-ST DVDRAM (/dev/sr0)", "ASUS DRW (/dev/sr1)"}));
      QCOMPARE(writers->currentText(), QString("ASUS DRW (/dev/sr1)"));
      writers->setCurrentIndex(1);
      dlg.accept();
      QCOMPARE(settings.Burn_Writer(), std::string("/dev/sr0"));
    }
    settings.Set_Burn_Writer("/dev/sr7");
    TFrm_Options dlg(settings);
    auto* writers = dlg.findChild<QComboBox*>("Burn_Writer");
    QCOMPARE(writers->currentText(), QString("Not connected: /dev/sr7"));
  }

  // A settings file of an older version, with the choices the dialog no longer offers,
  // loads without a complaint, and OK keeps every value it had.
  void olderSettingsFilesStillLoad() {
    test::TempDir dir;
    test::WriteFile(dir / "vidoria.ini", std::string("[") + TAuteurSettings::kSettingsKey +
                                              "]\nGen_Workingfolder=" + dir.path().string() +
                                              "\nTvFmt_Resize=2\nBurn_Send_Stats=0\nAud_format=3\n"
                                              "Aud_auto_select_on_dvd=0\nEnc_Conversion_priority=1\n"
                                              "Enc_Quality=0\nEnc_video_qmin=3\nBurn_Writer=/dev/sr0\n");
    TKeyValueStore store(dir / "vidoria.ini");
    store.Load();
    TAuteurSettings settings(dir.path());
    QVERIFY(settings.LoadSettings(store));
    QCOMPARE(int(settings.TvFmt_Resize()), int(r_panscan));
    QCOMPARE(settings.Burn_Send_Stats(), false);
    QCOMPARE(int(settings.Aud_format()), int(af_pcm));
    QCOMPARE(int(settings.Enc_Conversion_priority()), int(tpLowest));
    const TAuteurSettings before = settings;
    {
      TFrm_Options dlg(settings);
      dlg.SetStore(&store);
      dlg.accept();
    }
    QCOMPARE(QString::fromStdString(test::SettingsDiff(before, settings)), QString());
    TKeyValueStore again(dir / "vidoria.ini");
    again.Load();
    TAuteurSettings reloaded(dir.path());
    QVERIFY(reloaded.LoadSettings(again));
    QCOMPARE(QString::fromStdString(test::SettingsDiff(before, reloaded)), QString());
  }

  // Under Xvfb with VIDORIA_SCREENSHOT_DIR: every page, in English and in German.
  void screenshots_data() {
    QTest::addColumn<int>("languageId");
    QTest::addColumn<QString>("stem");
    QTest::newRow("English") << 0 << "options-en";
    QTest::newRow("German") << 0x0407 << "options-de";
  }
  void screenshots() {
    QFETCH(int, languageId);
    QFETCH(QString, stem);
    if (qEnvironmentVariable("VIDORIA_SCREENSHOT_DIR").isEmpty()) QSKIP("VIDORIA_SCREENSHOT_DIR not set");
    std::unique_ptr<test::TShippedPack> pack;
    if (languageId) pack = std::make_unique<test::TShippedPack>(static_cast<uint16_t>(languageId));
    test::TempDir dir;
    TAuteurSettings settings(dir.path());
    settings.Set_Gen_Workingfolder("/home/anna/Videos/Vidoria");
    TWriterSource source(std::vector<TWriterEntry>{{"HL-DT-ST DVDRAM GH24NSD1 (/dev/sr0)", "/dev/sr0"}});
    TFrm_Options dlg(settings);
    const char* pages[] = {"general", "chapters", "menu", "tvformat", "burning", "subtitles", "audio", "encoding",
                           "advanced"};
    for (int p = 0; p < TFrm_Options::pgCount; ++p) {
      dlg.ShowPage(p);
      test::Screenshot(dlg, stem + "-" + pages[p], "-", QSize(640, 440));
    }
  }
};

QTEST_MAIN(OptionsTest)
#include "Options_test.moc"
