#include "F_SelectBurner.h"

#include "app/C_TextStorage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vidoria {
namespace {
QString T(const char* text) { return QString::fromStdString(TTextStorage::Lookup(text)); }
}  // namespace

TFrm_SelectBurner::TFrm_SelectBurner(TMediaCheck& check, QWidget* parent) : QDialog(parent), check_(check) {
  setWindowTitle(T("Burn DVD"));
  auto* form = new QFormLayout;
  writers_ = new QComboBox(this);
  speeds_ = new QComboBox(this);
  title_ = new QLabel(this);  // says what disc is in, and the countdown
  title_->setWordWrap(true);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  form->addRow(T("Writer"), writers_);
  form->addRow(T("Speed"), speeds_);
  form->addRow(T("Media"), title_);
  auto* buttons = new QDialogButtonBox(this);
  burn_ = buttons->addButton(T("&Burn"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(T("&Cancel"), QDialogButtonBox::RejectRole);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(status_);
  layout->addWidget(buttons);

  connect(writers_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    if (!refreshing_ && i >= 0) check_.SelectWriter(i);
  });
  connect(speeds_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
    if (!refreshing_ && i >= 0) check_.SelectSpeed(i);
  });
  connect(burn_, &QPushButton::clicked, this, [this] { check_.Close(true); });
  connect(cancel, &QPushButton::clicked, this, [this] { check_.Close(false); });
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { check_.Tick(); });
  check_.OnChanged = [this] { Refresh(); };
  check_.OnClosed = [this](bool ok) { ok ? accept() : reject(); };
  Refresh();
}

TFrm_SelectBurner::~TFrm_SelectBurner() {
  check_.OnChanged = nullptr;
  check_.OnClosed = nullptr;
}

void TFrm_SelectBurner::Refresh() {
  refreshing_ = true;
  writers_->clear();
  for (const auto& w : check_.Writers) writers_->addItem(QString::fromStdString(w.name + " (" + w.device + ")"));
  writers_->setCurrentIndex(check_.SelectedWriter);
  speeds_->clear();
  for (const auto& s : check_.Speeds) speeds_->addItem(QString::fromStdString(s.label));
  speeds_->setCurrentIndex(check_.SelectedSpeed);
  speeds_->setVisible(check_.SpeedsVisible);
  title_->setText(QString::fromStdString(check_.Title));
  status_->setText(QString::fromStdString(check_.Status));
  burn_->setEnabled(check_.BurnEnabled);
  if (check_.TimerRunning && !timer_.isActive()) timer_.start();
  if (!check_.TimerRunning) timer_.stop();
  refreshing_ = false;
}

}  // namespace vidoria
