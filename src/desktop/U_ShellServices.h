#pragma once
// The main window's language and update services: the language packs (chosen at start,
// switched from the options dialog's "Language" page) and the update check with the
// questions and reports the window shows for it.

#include "app/C_LangPack.h"
#include "app/C_NetUpdater.h"

#include <QObject>
#include <QUrl>

#include <functional>

class QWidget;

namespace vidoria {

class TAuteurSettings;
class TFrm_Options;
class TKeyValueStore;
class TLog;

class TShellServices : public QObject {
  Q_OBJECT
 public:
  TShellServices(QWidget* window, TMainThreadDispatcher& dispatcher, TKeyValueStore& store, TAuteurSettings& settings,
                 TLog& log);

  TLangList& Languages() { return languages_; }
  TNetUpdater& Updater() { return updater_; }

  // At start, before the window makes its texts: the saved language, else the locale's.
  void LoadLanguage();
  // Raised after every switch; the window refreshes what it built from texts.
  std::function<void()> AfterLanguageSwitch;
  // Adds the "Language" page; returns its index.
  int AddLanguagePage(TFrm_Options& dialog);

  // At first activation, when the settings allow it.
  void AutomaticCheck();
  // "Check update": always asks the site, and reports either way.
  void CheckNow();

  // Replaceable so that tests run without a user or a browser.
  std::function<void(const QUrl&)> OpenUrl;
  std::function<bool(bool& doNotAskAgain)> AskPermission;  // "Check for update"
  std::function<bool(const QString& question)> AskYesNo;
  std::function<void(const QString& text, bool warning)> ShowBox;

 private:
  void Configure();
  bool Request();
  void Report(bool available, bool interactive);
  void Failure(const std::string& reason, bool interactive);

  QWidget* window_;
  TKeyValueStore& store_;
  TAuteurSettings& settings_;
  TLog& log_;
  TLangList languages_;
  TNetUpdater updater_;
};

}  // namespace vidoria
