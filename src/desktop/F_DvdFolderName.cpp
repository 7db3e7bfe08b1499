/*
 * Asks for the name of the DVD folder a build makes. The field holds the project's own name, and
 * the automatic name is its placeholder, so an empty field shows the name that will be used.
 * Name() gives the trimmed text once the dialog has run.
 */
#include "F_DvdFolderName.h"

#include "SegmentTexts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vidoria {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TFrm_DvdFolderName::TFrm_DvdFolderName(const QString& name, const QString& automatic, const QString& workingFolder,
                                       QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(this)) {
  setObjectName("Frm_DvdFolderName");
  setWindowTitle(Q(Tr("DVD folder")));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  edit_->setObjectName("DvdFolderName");
  edit_->setText(name);
  edit_->setPlaceholderText(automatic);
  edit_->setAccessibleName(Q(Tr("DVD folder name:")));
  // A folder name holds no '/': the build would write somewhere else.
  edit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[^/]*"), edit_));
  edit_->setClearButtonEnabled(true);
  auto* label = new QLabel(Q(Tr("DVD folder name:")), this);
  label->setBuddy(edit_);
  form->addRow(label, edit_);
  layout->addLayout(form);
  // Tr fills "%s" with the working folder, passed as a std::string.
  auto* where = new QLabel(Q(Tr("The DVD folder is made in \"%s\". Left empty, it is named after the project.",
                                workingFolder.toStdString())),
                           this);
  where->setWordWrap(true);
  layout->addWidget(where);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(Q(Tr("OK")));
  buttons->button(QDialogButtonBox::Cancel)->setText(Q(Tr("Cancel")));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

// Trimming makes a name of spaces alone empty, which stands for the automatic name.
QString TFrm_DvdFolderName::Name() const { return edit_->text().trimmed(); }

}  // namespace vidoria
