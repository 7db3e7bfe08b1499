/*
 * A modal front end for TMediaCheck: the constructor builds the writer and speed lists, the disc
 * name, the eject and delete choices and two labels, then wires each control to write straight
 * into the check. The check calls back through OnChanged, and Refresh copies its whole state back
 * into the controls, starting or stopping a one-second timer whose ticks go to Tick(). Burn and
 * Cancel go to Close() rather than closing the dialog, and the dialog ends only when the check's
 * OnClosed answers. The check must outlive the dialog; the destructor drops both callbacks.
 */
#include "F_SelectBurner.h"

#include "U_WriterList.h"
#include "app/C_TextStorage.h"

#include <QCheckBox>
#include <QLineEdit>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vidoria {
namespace {
// Looks the English text up in the program's text store and returns it as a QString.
QString T(const char* text) { return QString::fromStdString(TTextStorage::Lookup(text)); }
}  // namespace

TFrm_SelectBurner::TFrm_SelectBurner(TMediaCheck& check, QWidget* parent) : QDialog(parent), check_(check) {
  setObjectName("Frm_SelectBurner");
  setWindowTitle(T("Burn DVD"));
  auto* form = new QFormLayout;
  writers_ = new QComboBox(this);
  writers_->setObjectName("Writers");
  writers_->setAccessibleName(T("Writer"));
  speeds_ = new QComboBox(this);
  speeds_->setObjectName("Speeds");
  speeds_->setAccessibleName(T("Speed"));
  volume_ = new QLineEdit(QString::fromStdString(check_.Volume), this);
  volume_->setObjectName("Volume");
  volume_->setAccessibleName(T("Disc name"));
  volume_->setMaxLength(32);
  volume_->setToolTip(T("The name a computer shows for the disc."));
  eject_ = new QCheckBox(T("Eject the disc when done"), this);
  eject_->setObjectName("Eject");
  eject_->setChecked(check_.Eject);
  deleteFolder_ = new QCheckBox(T("Delete the DVD folder after burning"), this);
  deleteFolder_->setObjectName("DeleteFolder");
  // The box starts ticked only when deletion is allowed and was already asked for.
  deleteFolder_->setChecked(check_.DeleteAllowed && check_.DeleteFolder);
  deleteFolder_->setEnabled(check_.DeleteAllowed);
  if (!check_.DeleteAllowed) deleteFolder_->setToolTip(T("A folder you picked is yours: it is never deleted."));
  title_ = new QLabel(this);  // says what disc is in, and the countdown
  title_->setWordWrap(true);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  form->addRow(T("Writer"), writers_);
  form->addRow(T("Speed"), speeds_);
  form->addRow(T("Disc name"), volume_);
  form->addRow(T("Media"), title_);
  form->addRow(eject_);
  form->addRow(deleteFolder_);
  auto* buttons = new QDialogButtonBox(this);
  burn_ = buttons->addButton(T("&Burn"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(T("&Cancel"), QDialogButtonBox::RejectRole);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(status_);
  layout->addWidget(buttons);

  // Refresh clears and refills this box, which fires this signal with -1 and then with the
  // restored index; refreshing_ keeps those from being passed back as a user's choice.
  connect(writers_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    if (!refreshing_ && i >= 0) check_.SelectWriter(i);
  });
  connect(speeds_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    if (!refreshing_ && i >= 0) check_.SelectSpeed(i);
  });
  // textEdited fires only for typing, not for a setText, so only the user's edits reach the check,
  // trimmed of spaces.
  connect(volume_, &QLineEdit::textEdited, this, [this](const QString& text) {
    check_.Volume = text.trimmed().toStdString();
    check_.VolumeNameEdited();
  });
  connect(eject_, &QCheckBox::toggled, this, [this](bool on) { check_.Eject = on; });
  // Even a toggle that reaches this slot cannot set DeleteFolder while DeleteAllowed is false.
  connect(deleteFolder_, &QCheckBox::toggled, this, [this](bool on) { check_.DeleteFolder = on && check_.DeleteAllowed; });
  // Burn and Cancel only report to the check; the box's own accepted and rejected signals are not
  // connected, so the dialog closes through OnClosed alone.
  connect(burn_, &QPushButton::clicked, this, [this] { check_.Close(true); });
  connect(cancel, &QPushButton::clicked, this, [this] { check_.Close(false); });
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { check_.Tick(); });
  check_.OnChanged = [this] { Refresh(); };
  check_.OnClosed = [this](bool ok) { ok ? accept() : reject(); };
  Refresh();
}

// The callbacks capture this dialog, so they are cleared before it is gone and the check cannot
// call into it.
TFrm_SelectBurner::~TFrm_SelectBurner() {
  check_.OnChanged = nullptr;
  check_.OnClosed = nullptr;
}

// Every control is rebuilt from the check each time, so it shows the check's state whatever
// changed.
void TFrm_SelectBurner::Refresh() {
  refreshing_ = true;
  writers_->clear();
  // The engine's names already carry their device; it is not added a second time.
  for (const auto& w : check_.Writers) writers_->addItem(WriterText(w));
  writers_->setCurrentIndex(check_.SelectedWriter);
  speeds_->clear();
  for (const auto& s : check_.Speeds) speeds_->addItem(QString::fromStdString(s.label));
  speeds_->setCurrentIndex(check_.SelectedSpeed);
  speeds_->setVisible(check_.SpeedsVisible);
  title_->setText(QString::fromStdString(check_.Title));
  status_->setText(QString::fromStdString(check_.Status));
  burn_->setEnabled(check_.BurnEnabled);
  // start() on a running QTimer restarts its interval, so it is only called when the timer is
  // idle; otherwise each refresh would push the next tick back by up to a second.
  if (check_.TimerRunning && !timer_.isActive()) timer_.start();
  if (!check_.TimerRunning) timer_.stop();
  refreshing_ = false;
}

}  // namespace vidoria
