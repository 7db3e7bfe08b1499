// Language packs in the desktop program (the packs that ship, the "Language" page, a
// pack entry by component path) and the update check's questions and reports.
#include "DesktopTest.h"

#include "app/C_LangPack.h"
#include "app/C_TextStorage.h"
#include "desktop/C_LangApply.h"
#include "desktop/C_LanguageChoice.h"
#include "desktop/F_AuteurMain.h"
#include "desktop/F_Options.h"
#include "desktop/U_ShellServices.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>

using namespace vidoria;
using namespace vidoria::test;

namespace {

QStringList MenuTitles(QMainWindow& w) {
  QStringList out;
  for (QAction* a : w.menuBar()->actions()) out << a->text();
  return out;
}

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT
 private slots:
  void mainWindowFollowsLang() {
    TLanguageEnv env("de_DE.UTF-8");
    TFrm_AuteurMain w;
    QVERIFY(MenuTitles(w).contains("&Projekt"));
    QVERIFY(MenuTitles(w).contains("&Hilfe"));
    QVERIFY(w.Command("Videodatei hinzufügen"));
    w.resize(1000, 650);
    test::Screenshot(w, "main-window-german", "_");
  }

  // A click on the page switches every open window at once, the dialog included; the
  // choice is saved once the pack applied; English comes back from its own pack.
  void languagePageSwitchesEverything() {
    TLanguageEnv env("de_DE.UTF-8");
    TFrm_AuteurMain w;
    TFrm_Options options(w.Settings(), &w);
    const int page = w.Shell().AddLanguagePage(options);
    options.ShowPage(page);
    options.show();
    auto* choice = options.findChild<TLanguageChoice*>();
    QVERIFY(choice);
    QStringList rows;
    for (int i = 0; i < choice->List()->count(); ++i) rows << choice->List()->item(i)->text();
    QCOMPARE(rows, (QStringList{"English [2.1.0.0] - English", "Français [2.1.0.0] - French", "Deutsch [2.1.0.0] - German"}));
    QVERIFY(!choice->List()->item(1)->icon().isNull());  // the flag
    QCOMPARE(choice->findChild<QLabel*>("LbCurrentLanguage")->text(), QString("  Deutsch"));
    test::Screenshot(options, "options-language-german", "_");

    QVERIFY(choice->Choose(1));
    QVERIFY(MenuTitles(w).contains("&Projet"));
    QVERIFY(w.Command("Ajouter un fichier vidéo"));
    QCOMPARE(options.windowTitle(), QString("Options"));
    bool frenchLabel = false;
    for (QLabel* l : options.findChildren<QLabel*>()) frenchLabel |= l->text() == "Dossier de travail :";
    QVERIFY(frenchLabel);
    QCOMPARE(choice->findChild<QLabel*>("LbCurrentLanguage")->text(), QString("  Français"));
    TKeyValueStore saved;
    saved.Load();
    QCOMPARE(saved.ReadInteger("Software\\Qor\\Vidoria", "Lng_LangId").value_or(0), int64_t{0x040C});
    // Text the program sets after the switch comes through the new language too.
    QCOMPARE(QString::fromStdString(TTextStorage::Lookup("Build DVD")), QString("Créer le DVD"));

    QVERIFY(choice->Choose(0));
    QVERIFY(MenuTitles(w).contains("&Project"));
    QVERIFY(w.Command("Add video file"));
  }

  // A pack entry names a component by form and object name; only marked texts apply.
  void packEntriesApplyByComponentPath() {
    TLanguageEnv env("C");
    TFrm_AuteurMain w;
    QAction* check = w.findChild<QAction*>("MnucheckUpdate");
    QVERIFY(check);
    QCOMPARE(ComponentPath(check), QString("Frm_AuteurMain.MnucheckUpdate"));
    auto pack = std::make_shared<TLanguagePack>();
    TPackEntry marked, unmarked;
    marked.Path = "Frm_AuteurMain.MnucheckUpdate";
    marked.Caption = {lptCaption | lptTranslatedBit, "Look for a new version"};
    marked.Hint = {lptHintNoShowHint | lptTranslatedBit, "Asks the web site"};
    unmarked.Path = "Frm_AuteurMain";
    unmarked.Caption = {lptCaption, "Not translated"};
    pack->Entries = {marked, unmarked};
    QVERIFY(ApplyLanguagePack(pack));
    QCOMPARE(check->text(), QString("Look for a new version"));
    QCOMPARE(check->toolTip(), QString("Asks the web site"));
    QCOMPARE(w.windowTitle(), QString("Untitled[*] - Vidoria"));
  }

  // "Do not ask again" with No turns the check off; with Yes it stops asking. A refused
  // request sends nothing; a failed one is a warning in the log.
  void updatePromptAnswers() {
    TLanguageEnv env("C");
    TFrm_AuteurMain w;
    w.Settings().Set_Gen_CheckForUpdate(true);
    w.Settings().Set_Gen_UpdateAddress("https://127.0.0.1:1/");
    TShellServices& shell = w.Shell();
    int asked = 0;
    shell.AskPermission = [&](bool& doNotAsk) {
      ++asked;
      doNotAsk = true;
      return false;
    };
    shell.AutomaticCheck();
    QTRY_VERIFY(!shell.Updater().Running());
    QCOMPARE(asked, 1);
    QVERIFY(!w.Settings().Gen_CheckForUpdate());
    TKeyValueStore saved;
    saved.Load();
    QCOMPARE(saved.ReadBool(TAuteurSettings::kSettingsKey, "Gen_CheckForUpdate").value_or(true), false);

    w.Settings().Set_Gen_CheckForUpdate(true);
    shell.AskPermission = [&](bool& doNotAsk) {
      ++asked;
      doNotAsk = true;
      return true;
    };
    shell.AutomaticCheck();
    QTRY_VERIFY_WITH_TIMEOUT(!shell.Updater().Running(), 20000);
    QVERIFY(w.Settings().Gen_BypassPromptForUpdateDialog());
    bool warned = false;
    for (size_t i = 0; i < w.Log().Count(); ++i) warned |= w.Log().Entry(i).Text.find("Unable to reach the Internet update site") == 0;
    QVERIFY(warned);
    shell.AutomaticCheck();  // no longer asks (the failure recorded nothing, so it goes out)
    QTRY_VERIFY_WITH_TIMEOUT(!shell.Updater().Running(), 20000);
    QCOMPARE(asked, 2);
  }

  // "Check update" against a local https server: a newer version opens the download
  // page when the user agrees. The server's certificate, made here, is trusted through
  // the request's own authority file, as a private update server's would be.
  void checkNowOpensTheDownloadPage() {
    TLanguageEnv env("C");
    WriteFile(env.dir / "site" / "update" / "vidoria.htm", "9.9.9.9\t2030/01/01 00:00:00\n");
    const QString cert = QString::fromStdString((env.dir / "cert.pem").string());
    const QString key = QString::fromStdString((env.dir / "key.pem").string());
    QCOMPARE(QProcess::execute("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                           "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                           "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert}),
             0);
    QProcess server;
    server.setWorkingDirectory(QString::fromStdString((env.dir / "site").string()));
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("python3", {"-u", "-c",
                             "import http.server, ssl, sys\n"
                             "s = http.server.HTTPServer(('127.0.0.1', 0), http.server.SimpleHTTPRequestHandler)\n"
                             "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                             "c.load_cert_chain(sys.argv[1], sys.argv[2])\n"
                             "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
                             "print('port', s.server_address[1])\n"
                             "s.serve_forever()\n",
                             cert, key});
    QVERIFY(server.waitForStarted());
    QString banner;
    QRegularExpressionMatch port;
    QTRY_VERIFY_WITH_TIMEOUT((banner += server.readAll(), port = QRegularExpression("port (\\d+)").match(banner)).hasMatch(), 10000);
    TFrm_AuteurMain w;
    const QString base = "https://127.0.0.1:" + port.captured(1);
    w.Settings().Set_Gen_UpdateAddress(base.toStdString());
    w.Shell().Updater().RequestTemplate.CaFile = cert.toStdString();
    QUrl opened;
    QString question;
    w.Shell().OpenUrl = [&](const QUrl& url) { opened = url; };
    w.Shell().AskYesNo = [&](const QString& q) {
      question = q;
      return true;
    };
    w.Shell().CheckNow();
    QTRY_VERIFY_WITH_TIMEOUT(!w.Shell().Updater().Running(), 20000);
    QVERIFY(question.startsWith("Update is available."));
    QCOMPARE(opened, QUrl(base + "/"));
    QCOMPARE(QString::fromStdString(w.Shell().Updater().LatestVersion()), QString("9.9.9.9"));
    server.kill();
    server.waitForFinished();
  }
};

QTEST_MAIN(LanguageTest)
#include "Language_test.moc"
