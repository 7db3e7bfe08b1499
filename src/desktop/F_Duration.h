#pragma once
// "Determine movie duration": asked when a file's container tells no duration. The user
// types it as minutes:seconds, or lets "Automatic" read the file to measure it; the
// reading runs on its own thread so the window stays live, and Cancel stops it.

#include "U_DialogValues.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <thread>

class QProgressBar;
class QPushButton;

namespace vidoria {

class IDurationScan;
class TTimeSpinBox;

class TFrm_Duration : public QDialog {
  Q_OBJECT
 public:
  explicit TFrm_Duration(IDurationScan& file, QWidget* parent = nullptr);
  ~TFrm_Duration() override;

  // The duration given, in microseconds: a measured one exactly, unless the field was
  // changed after the measurement.
  int64_t DurationUs() const;
  bool Scanning() const { return scan_.joinable(); }

  // Starts measuring; the dialog closes with OK when the measurement ends.
  void StartScan();

  void reject() override;

 signals:
  // Progress of a measurement, 0..1000, on the dialog's thread.
  void ScanProgress(int permille);

 private:
  void ScanEnded(int64_t microseconds, bool complete);
  void StopScan();

  IDurationScan& file_;
  TTimeSpinBox* seconds_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* automatic_ = nullptr;
  QPushButton* ok_ = nullptr;
  TKeptValue<int64_t> measured_;  // microseconds, and the field's reading in seconds
  std::thread scan_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace vidoria
