/*
 * Gets a movie's duration either from a minutes:seconds field or by measuring it on a worker
 * thread through IDurationScan. StartScan disables the controls and starts scan_; the thread posts
 * progress every kPacketsPerUpdate callbacks and, once done, posts ScanEnded, both queued onto the
 * dialog's thread. ScanEnded joins the thread and restores the controls; for a complete, positive
 * and uncancelled result it fills the field, keeps the exact microseconds in measured_ and
 * accepts. StopScan, called from Cancel and the destructor, sets cancelled_, asks the file to stop
 * and joins.
 */
#include "F_Duration.h"

#include "C_TimeSpinBox.h"
#include "engine/U_DurationScan.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vidoria {

namespace {
// One progress update is posted per this many scan callbacks.
constexpr int kPacketsPerUpdate = 100;
}

TFrm_Duration::TFrm_Duration(IDurationScan& file, QWidget* parent)
    : QDialog(parent), file_(file), measured_(0, -1) {
  setWindowTitle("Determine movie duration");

  auto* message = new QLabel("The duration of this movie is required but can't be determined", this);
  message->setWordWrap(true);
  auto* name = new QLabel(QString::fromStdString(file.FileName().filename().string()), this);
  seconds_ = new TTimeSpinBox(this);
  seconds_->setObjectName("Duration");
  automatic_ = new QPushButton("Automatic", this);
  automatic_->setObjectName("Automatic");
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  progress_->setTextVisible(false);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);

  auto* field = new QFormLayout();
  field->addRow("Duration (min:sec):", seconds_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addWidget(name);
  layout->addLayout(field);
  layout->addWidget(automatic_);
  layout->addWidget(progress_);
  layout->addWidget(buttons);

  connect(automatic_, &QPushButton::clicked, this, &TFrm_Duration::StartScan);
  connect(this, &TFrm_Duration::ScanProgress, progress_, &QProgressBar::setValue);
  connect(buttons, &QDialogButtonBox::accepted, this, &TFrm_Duration::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFrm_Duration::reject);
}

TFrm_Duration::~TFrm_Duration() { StopScan(); }

int64_t TFrm_Duration::DurationUs() const {
  // A measurement of 5,432,100 µs shows as 5 and keeps (5432100, 5000000): a field still at 5
  // gives 5432100, while a field changed to 6 gives 6000000.
  return measured_.Result(int64_t{seconds_->value()} * 1000000);
}

void TFrm_Duration::StartScan() {
  if (Scanning()) return;
  cancelled_ = false;
  automatic_->setEnabled(false);
  seconds_->setEnabled(false);
  ok_->setEnabled(false);
  progress_->setValue(0);
  // The thread uses this; ScanEnded or StopScan joins it before the dialog goes.
  scan_ = std::thread([this] {
    int packets = 0;
    const int64_t us = file_.Scan([this, &packets](int64_t, int64_t bytesRead, int64_t totalBytes) {
      // The scan clears its stop request when it begins; a Cancel that came before
      // that is honoured here.
      if (cancelled_) file_.Stop();
      if (++packets % kPacketsPerUpdate == 0) {
        const int permille = ScanPermille(bytesRead, totalBytes);
        // Queued so that the signal is emitted on the dialog's thread.
        QMetaObject::invokeMethod(this, [this, permille] { emit ScanProgress(permille); }, Qt::QueuedConnection);
      }
    });
    const bool complete = file_.Complete();
    // When StopScan has already joined, this still runs later: scan_ is no longer joinable, and
    // cancelled_ makes it return after the controls come back.
    QMetaObject::invokeMethod(this, [this, us, complete] { ScanEnded(us, complete); }, Qt::QueuedConnection);
  });
}

void TFrm_Duration::ScanEnded(int64_t microseconds, bool complete) {
  // Posting this was the thread's last act, so the join waits at most for the thread to return.
  if (scan_.joinable()) scan_.join();
  automatic_->setEnabled(true);
  seconds_->setEnabled(true);
  ok_->setEnabled(true);
  if (cancelled_ || !complete || microseconds <= 0) return;
  progress_->setValue(1000);
  // Whole seconds only: 5,432,100 µs becomes 5.
  seconds_->setValue(static_cast<int>(microseconds / 1000000));
  measured_ = TKeptValue<int64_t>(microseconds, int64_t{seconds_->value()} * 1000000);
  accept();
}

void TFrm_Duration::StopScan() {
  if (!scan_.joinable()) return;
  cancelled_ = true;
  file_.Stop();
  scan_.join();
}

void TFrm_Duration::reject() {
  StopScan();
  QDialog::reject();
}

}  // namespace vidoria
