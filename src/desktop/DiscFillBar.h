#pragma once
// The status bar's disc-fill gauge: what the build would write against the chosen disc,
// from the session's estimate (the build's own size budget), red with a warning when the
// titles do not fit. Also the size and playing-time texts the status bar shows.

#include "engine/U_Session.h"

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace vidoria {

// Sizes such as 42.1 MB or 4.3 GB, with the locale's decimal separator and the catalogue's units
// (Mo and Go in French). Below 1000 MB in megabytes, from there in gigabytes (decimal
// units, as discs are sold).
QString LocaleSizeText(int64_t bytes);
// "0:42", "12:05", "1:02:03": minutes and seconds, with hours only when there are any.
QString PlayingTimeText(int64_t microseconds);

class TDiscFillBar : public QWidget {
  Q_OBJECT
 public:
  explicit TDiscFillBar(QWidget* parent = nullptr);
  // Shows an estimate; one not known (empty project) shows an empty gauge.
  void Show(const TDiscEstimate& estimate);
  const TDiscEstimate& Estimate() const { return estimate_; }
  bool Over() const { return estimate_.Over(); }
  QString Text() const;
  QProgressBar& Bar() { return *bar_; }

 private:
  TDiscEstimate estimate_;
  QProgressBar* bar_;
  QLabel* label_;
};

}  // namespace vidoria
