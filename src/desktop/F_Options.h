#pragma once
// The options dialog: every setting the user may change, on pages by subject. The
// dialog edits its own controls only; the settings change when OK is pressed, and are
// then saved to the store.

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QListWidget;
class QStackedWidget;

namespace vidoria {

class TAuteurSettings;
class TKeyValueStore;
class TSettingField;

class TFrm_Options : public QDialog {
  Q_OBJECT
 public:
  enum Page { pgGeneral, pgChapters, pgMenu, pgTvFormat, pgBurning, pgSubtitles, pgAudio, pgEncoding, pgAdvanced, pgCount };

  explicit TFrm_Options(TAuteurSettings& settings, QWidget* parent = nullptr);
  ~TFrm_Options() override;

  // Where OK saves the settings; without one, the user's default store.
  void SetStore(TKeyValueStore* store) { store_ = store; }

  void ShowPage(int page);
  // A page that edits something other than the settings (the language); returns its index.
  int AddPage(const QString& title, QWidget* page);
  int CurrentPage() const;
  // Puts the defaults into the controls of the page shown; nothing is kept before OK.
  void ResetPage();

  // Asked on OK when the working folder does not exist; true creates it. Replaceable
  // so that the dialog can run without a user.
  std::function<bool(const QString& folder)> ConfirmFolderCreation;

  void accept() override;

 private:
  void BuildPages();

  TAuteurSettings& settings_;
  TKeyValueStore* store_ = nullptr;
  std::vector<std::unique_ptr<TSettingField>> fields_;
  std::vector<int> fieldPage_;  // page of each field
  QListWidget* pageList_ = nullptr;
  QStackedWidget* pages_ = nullptr;
};

}  // namespace vidoria
