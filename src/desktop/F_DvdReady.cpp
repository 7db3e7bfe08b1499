/*
 * Shown after a build that went well, with the DVD folder's path, which can be selected, and its
 * size. Open Folder calls the OpenUrl hook and leaves the dialog open. Save as ISO and Burn first
 * accept the dialog, then emit the folder path for the main window to act on. Close rejects.
 */
#include "F_DvdReady.h"

#include "DiscFillBar.h"
#include "SegmentTexts.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace vidoria {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TFrm_DvdReady::TFrm_DvdReady(const std::filesystem::path& dvdFolder, int64_t bytes, QWidget* parent)
    : QDialog(parent), folder_(dvdFolder), path_(new QLabel(this)) {
  setObjectName("Frm_DvdReady");
  setWindowTitle(Q(Tr("DVD ready")));
  setAccessibleName(Q(Tr("DVD ready")));
  // The usual opener, which can be replaced after construction.
  OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  // The icon takes the size the style gives message box icons.
  const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(side, side));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  auto* texts = new QVBoxLayout;
  auto* heading = new QLabel(Q(Tr("The DVD is ready.")), this);
  QFont f = heading->font();
  f.setBold(true);
  // The heading is 1.2 times the label's size: 10 points become 12.
  f.setPointSizeF(f.pointSizeF() * 1.2);
  heading->setFont(f);
  texts->addWidget(heading);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Q(Tr("Folder:")), this), 0, 0);
  path_->setText(QString::fromStdString(dvdFolder.string()));
  // Selectable by mouse and keyboard so the path can be copied.
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  path_->setWordWrap(true);
  path_->setObjectName("DvdFolderPath");
  path_->setAccessibleName(Q(Tr("Folder:")));
  grid->addWidget(path_, 0, 1);
  grid->addWidget(new QLabel(Q(Tr("Size:")), this), 1, 0);
  auto* size = new QLabel(LocaleSizeText(bytes), this);
  size->setObjectName("DvdFolderSize");
  size->setAccessibleName(Q(Tr("Size:")));
  grid->addWidget(size, 1, 1);
  grid->setColumnStretch(1, 1);
  texts->addLayout(grid);
  top->addLayout(texts, 1);
  layout->addLayout(top);

  auto* buttons = new QDialogButtonBox(this);
  open_ = buttons->addButton(Q(Tr("Open Folder")), QDialogButtonBox::ActionRole);
  iso_ = buttons->addButton(Q(Tr("Save as ISO")), QDialogButtonBox::ActionRole);
  burn_ = buttons->addButton(Q(Tr("Burn")), QDialogButtonBox::ActionRole);
  close_ = buttons->addButton(Q(Tr("Close")), QDialogButtonBox::RejectRole);
  // Screen readers say the translated captions.
  for (QPushButton* b : {open_, iso_, burn_, close_}) b->setAccessibleName(b->text());
  open_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  burn_->setIcon(style()->standardIcon(QStyle::SP_DriveDVDIcon));
  // Enter closes the dialog rather than starting a burn or an image.
  close_->setDefault(true);
  layout->addWidget(buttons);
  connect(open_, &QPushButton::clicked, this,
          [this] { OpenUrl(QUrl::fromLocalFile(QString::fromStdString(folder_.string()))); });
  // Writing or burning runs in the main window, which shows its progress: the dialog goes.
  connect(iso_, &QPushButton::clicked, this, [this] {
    // accept comes before emit, so the dialog is already hidden when a directly connected slot
    // starts its work.
    accept();
    emit SaveIsoRequested(QString::fromStdString(folder_.string()));
  });
  connect(burn_, &QPushButton::clicked, this, [this] {
    accept();
    emit BurnRequested(QString::fromStdString(folder_.string()));
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  setMinimumWidth(460);
}

// The label's text, which is the folder as the constructor converted it.
QString TFrm_DvdReady::PathText() const { return path_->text(); }

}  // namespace vidoria
