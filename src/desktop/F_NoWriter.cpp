/*
 * Tells that no DVD writer was found and names the DVD folder that is kept. The dialog offers Save
 * as ISO image, which accepts, or Close, which rejects, so the result of exec is the answer.
 * DvdFolderRefusal checks a folder the user picked with HoldsDvd and gives a translated reason
 * only when the check fails.
 */
#include "F_NoWriter.h"

#include "app/C_TextStorage.h"
#include "burn/U_BurnFolder.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vidoria {
namespace {
// Looks up the English text in the program's language.
QString T(const char* text) { return QString::fromStdString(TTextStorage::Lookup(text)); }
}  // namespace

TFrm_NoWriter::TFrm_NoWriter(const std::filesystem::path& dvdFolder, QWidget* parent) : QDialog(parent) {
  setObjectName("Frm_NoWriter");
  setWindowTitle(T("No DVD writer found"));
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  auto* heading = new QLabel(T("No DVD writer found"), this);
  heading->setObjectName("Heading");
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  // The text is translated with %1 still in it, and the folder is filled in afterwards, so each
  // translation places the path itself.
  auto* text = new QLabel(T("The DVD folder is kept in \"%1\". You can save it as an ISO disc image and burn "
                            "that on another computer, or play it with a virtual drive.")
                              .arg(QString::fromStdString(dvdFolder.string())),
                          this);
  text->setObjectName("Explanation");
  text->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* iso = buttons->addButton(T("Save as ISO image"), QDialogButtonBox::AcceptRole);
  iso->setObjectName("SaveIso");
  // Enter chooses the disc image.
  iso->setDefault(true);
  QPushButton* close = buttons->addButton(T("Close"), QDialogButtonBox::RejectRole);
  close->setObjectName("Close");
  connect(iso, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* words = new QVBoxLayout;
  words->addWidget(heading);
  words->addWidget(text);
  top->addLayout(words, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

QString DvdFolderRefusal(const std::filesystem::path& picked) {
  // An empty result means HoldsDvd accepted the folder.
  if (HoldsDvd(picked)) return {};
  // Translated first, then the picked path fills %1.
  return T("\"%1\" is not a DVD folder: it has no VIDEO_TS folder with a VIDEO_TS.IFO file in it. Pick the "
           "folder that holds VIDEO_TS, or VIDEO_TS itself.")
      .arg(QString::fromStdString(picked.string()));
}

}  // namespace vidoria
