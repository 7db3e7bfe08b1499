/*
 * A small tool window that asks whether the program may look for an update. Yes accepts and No
 * rejects the dialog. The caller reads exec()'s result and then DoNotAskAgain for the state of the
 * checkbox.
 */
#include "F_AskForUpdatecheck.h"

#include "app/C_TextStorage.h"
#include "platform/MessageFormat.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vidoria {

// Qt::Tool makes this a tool window rather than a normal dialog frame.
TFrm_SearchUpdate::TFrm_SearchUpdate(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("Frm_SearchUpdate");
  setWindowTitle(QString::fromStdString(TTextStorage::Lookup("Search for update")));
  const char* question = "Do you allow %s to connect to the internet to search for an update?";
  // FormatMessage receives both the looked-up text and the untranslated question, with the product
  // name as the value for %s.
  auto* label = new QLabel(QString::fromStdString(FormatMessage(TTextStorage::Lookup(question), question, "Vidoria")), this);
  label->setObjectName("lb_searchupdatetitle");
  label->setWordWrap(true);
  doNotAsk_ = new QCheckBox(QString::fromStdString(TTextStorage::Lookup("Do not ask again")), this);
  doNotAsk_->setObjectName("cb_DoNotAskAgain");
  auto* yes = new QPushButton(QString::fromStdString(TTextStorage::Lookup("Yes")), this);
  yes->setObjectName("BtYes");
  // Yes is the default button, so pressing Enter accepts.
  yes->setDefault(true);
  auto* no = new QPushButton(QString::fromStdString(TTextStorage::Lookup("No")), this);
  no->setObjectName("BtNo");
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(doNotAsk_);
  buttons->addStretch(1);
  buttons->addWidget(yes);
  buttons->addWidget(no);
  auto* column = new QVBoxLayout(this);
  column->addWidget(label);
  column->addLayout(buttons);
}

// Only meaningful once the dialog has closed; it reports the checkbox as the user left it,
// whichever button was pressed.
bool TFrm_SearchUpdate::DoNotAskAgain() const { return doNotAsk_->isChecked(); }

}  // namespace vidoria
