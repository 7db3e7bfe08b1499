#pragma once
// The end of a build that went well: where the DVD folder is and how big, and what to do
// with it next (look at it, write it as a disc image, burn it).

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <functional>

class QLabel;
class QPushButton;
class QUrl;

namespace vidoria {

class TFrm_DvdReady : public QDialog {
  Q_OBJECT
 public:
  TFrm_DvdReady(const std::filesystem::path& dvdFolder, int64_t bytes, QWidget* parent = nullptr);
  const std::filesystem::path& Folder() const { return folder_; }
  // The path as the dialog shows it.
  QString PathText() const;
  QPushButton& OpenFolderButton() { return *open_; }
  QPushButton& SaveIsoButton() { return *iso_; }
  QPushButton& BurnButton() { return *burn_; }
  QPushButton& CloseButton() { return *close_; }

  // Opens a folder in the file manager; QDesktopServices unless set (tests look here).
  std::function<bool(const QUrl&)> OpenUrl;

 signals:
  void SaveIsoRequested(const QString& folder);
  void BurnRequested(const QString& folder);

 private:
  std::filesystem::path folder_;
  QLabel* path_;
  QPushButton *open_, *iso_, *burn_, *close_;
};

}  // namespace vidoria
