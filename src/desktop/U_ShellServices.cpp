/*
 * Wires up the window's language and update services. The constructor installs default hooks for
 * the URL opener and the three dialogs. AutomaticCheck and CheckNow both call Configure, then
 * attach their own callbacks to the shared updater before starting it. The automatic run carries
 * the Request permission step and reports silently when the version is up to date; the manual run
 * has no request hook and shows a box either way.
 */
#include "U_ShellServices.h"

#include "app/C_Logger.h"
#include "app/U_Versions.h"
#include "C_LangApply.h"
#include "C_LanguageChoice.h"
#include "F_AskForUpdatecheck.h"
#include "F_Options.h"
#include "project/U_AuteurSettings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

namespace vidoria {
namespace {
// Texts go through the language pack lookup.
QString Tq(const char* text) { return QString::fromStdString(TTextStorage::Lookup(text)); }
}  // namespace

// The window is the QObject parent, so it owns this object.
TShellServices::TShellServices(QWidget* window, TMainThreadDispatcher& dispatcher, TKeyValueStore& store,
                               TAuteurSettings& settings, TLog& log)
    : QObject(window), window_(window), store_(store), settings_(settings), log_(log), updater_(dispatcher, store) {
  // The pack is copied into a new shared pointer for ApplyLanguagePack.
  languages_.ApplyPack = [](const TLanguagePack& pack) { return ApplyLanguagePack(std::make_shared<TLanguagePack>(pack)); };
  // AfterLanguageSwitch is checked at each switch, so a handler set after construction is still
  // called.
  languages_.AfterLanguageSwitch = [this] {
    if (AfterLanguageSwitch) AfterLanguageSwitch();
  };
  OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  AskPermission = [this](bool& doNotAskAgain) {
    TFrm_SearchUpdate dialog(window_);
    const bool yes = dialog.exec() == QDialog::Accepted;
    doNotAskAgain = dialog.DoNotAskAgain();
    return yes;
  };
  AskYesNo = [this](const QString& question) {
    return QMessageBox::question(window_, QApplication::applicationName(), question) == QMessageBox::Yes;
  };
  ShowBox = [this](const QString& text, bool warning) {
    if (warning) QMessageBox::warning(window_, QApplication::applicationName(), text);
    else QMessageBox::information(window_, QApplication::applicationName(), text);
  };
}

void TShellServices::LoadLanguage() {
  languages_.ListPacks();
  std::string error;
  // A false result with no error text writes no warning.
  if (!languages_.SelectSaved(store_, false, &error) && !error.empty()) log_.WarningFmt("Language pack not loaded: %s", error);
}

int TShellServices::AddLanguagePage(TFrm_Options& dialog) {
  return dialog.AddPage(Tq("Language"), new TLanguageChoice(languages_, &store_));
}

void TShellServices::Configure() {
  updater_.WebBaseForUpdateFiles = settings_.Gen_UpdateAddress();
  // The download page is the site the control file comes from.
  updater_.DownloadPage = UpdateAddress(settings_.Gen_UpdateAddress(), "");
}

bool TShellServices::Request() {
  if (!settings_.Gen_CheckForUpdate()) return false;
  // With the prompt bypassed, the check proceeds without asking.
  if (settings_.Gen_BypassPromptForUpdateDialog()) return true;
  bool doNotAskAgain = false;
  const bool yes = AskPermission(doNotAskAgain);
  // The answer and the tick box become the new settings, which are saved at once so the next start
  // sees them; Allowed decides this run.
  const TUpdatePromptOutcome outcome = UpdatePromptOutcome(yes, doNotAskAgain, settings_.Gen_BypassPromptForUpdateDialog());
  settings_.Set_Gen_CheckForUpdate(outcome.CheckForUpdate);
  settings_.Set_Gen_BypassPromptForUpdateDialog(outcome.BypassPrompt);
  settings_.SaveSettings(store_);
  return outcome.Allowed;
}

void TShellServices::Report(bool available, bool interactive) {
  if (available) {
    log_.InfoFmt("Newer version (%s) is available on internet", updater_.LatestVersion());
    if (AskYesNo(Tq("Update is available.\r\nDo you want to open the update site.")))
      OpenUrl(QUrl(QString::fromStdString(updater_.DownloadPage)));
  } else {
    log_.Info("Version is up to date");
    if (interactive) ShowBox(Tq("Your version is up to date."), false);
  }
}

void TShellServices::Failure(const std::string& reason, bool interactive) {
  // The failure is logged in both cases; only an interactive check shows it.
  log_.WarningFmt("Unable to reach the Internet update site (%s)", reason);
  if (interactive)
    ShowBox(Tq("Check for update failed, Internet access might be unavailable.\r\nSee the log for more details."), true);
}

void TShellServices::AutomaticCheck() {
  // A disabled check or an empty address returns without any message, unlike CheckNow.
  if (!settings_.Gen_CheckForUpdate() || settings_.Gen_UpdateAddress().empty()) return;
  Configure();
  updater_.OnUpdateCheckRequest = [this] { return Request(); };
  updater_.OnUpdateCheckReport = [this](bool available) { Report(available, false); };
  updater_.OnUpdateCheckFailure = [this](const std::string& reason, int) { Failure(reason, false); };
  updater_.CheckForUpdate(false);
}

void TShellServices::CheckNow() {
  if (updater_.Running()) return;  // the automatic check is still on its way
  if (settings_.Gen_UpdateAddress().empty()) {
    log_.Warning("No update address is set (Options, General).");
    ShowBox(Tq("No update address is set (Options, General)."), true);
    return;
  }
  Configure();
  // The request hook left by an earlier AutomaticCheck is cleared, so Request is not attached to
  // this run.
  updater_.OnUpdateCheckRequest = nullptr;
  updater_.OnUpdateCheckReport = [this](bool available) { Report(available, true); };
  updater_.OnUpdateCheckFailure = [this](const std::string& reason, int) { Failure(reason, true); };
  updater_.CheckForUpdate(true);
}

}  // namespace vidoria
