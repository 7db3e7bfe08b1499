#pragma once
// What a burn says when the machine has no DVD writer: the DVD folder is kept, and it can
// be saved as a disc image instead, for a writer elsewhere or a virtual drive.

#include <QDialog>

#include <filesystem>

namespace vidoria {

class TFrm_NoWriter : public QDialog {
  Q_OBJECT
 public:
  explicit TFrm_NoWriter(const std::filesystem::path& dvdFolder, QWidget* parent = nullptr);
  // Accepted: the user wants the disc image.
};

// Why `picked` can't be burned as a DVD (it holds no VIDEO_TS/VIDEO_TS.IFO), in the
// user's language; empty when it can.
QString DvdFolderRefusal(const std::filesystem::path& picked);

}  // namespace vidoria
