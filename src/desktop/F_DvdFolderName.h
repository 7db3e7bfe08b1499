#pragma once
// The name of the DVD folder a build writes in the working folder. Left empty, the build
// names it after the project (its file's name once saved, else its first file's name).

#include <QDialog>

class QLineEdit;

namespace vidoria {

class TFrm_DvdFolderName : public QDialog {
  Q_OBJECT
 public:
  // `name` is the project's own choice (may be empty), `automatic` the name used without one,
  // `workingFolder` where the folder goes.
  TFrm_DvdFolderName(const QString& name, const QString& automatic, const QString& workingFolder,
                     QWidget* parent = nullptr);
  // The name typed, trimmed; empty for the automatic name.
  QString Name() const;
  QLineEdit& Edit() { return *edit_; }

 private:
  QLineEdit* edit_;
};

}  // namespace vidoria
