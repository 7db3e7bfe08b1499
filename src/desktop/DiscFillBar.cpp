/*
 * Turns a session disc estimate into a 0–1000 progress bar, a short label and a matching tooltip.
 * The bar turns red when the titles do not fit. It also provides the locale-formatted size and
 * playing-time texts the status bar uses elsewhere.
 */
#include "DiscFillBar.h"

#include "SegmentTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>

namespace vidoria {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

QString LocaleSizeText(int64_t bytes) {
  const QLocale locale;
  const double mb = static_cast<double>(bytes) / 1e6;
  // Below the threshold one decimal is shown under 100 MB and none above. For example, 42,100,000
  // bytes gives "42.1 MB" and 512,000,000 bytes gives "512 MB".
  if (mb < 999.95) return Q(Tr("%s MB", locale.toString(mb, 'f', mb < 100 ? 1 : 0).toStdString()));
  // Gigabytes always get two decimals, so 4,300,000,000 bytes gives "4.30 GB".
  return Q(Tr("%s GB", locale.toString(mb / 1000, 'f', 2).toStdString()));
}

QString PlayingTimeText(int64_t microseconds) {
  // Adding half a million rounds to the nearest second, and negative inputs count as 0.
  const int64_t s = std::max<int64_t>(0, (microseconds + 500000) / 1000000);
  // Minutes are not padded and seconds get two digits. For example, 3723.4 s rounds to 3723 and,
  // on the next line, gives "1:02:03".
  if (s < 3600) return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
  return QString("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
}

TDiscFillBar::TDiscFillBar(QWidget* parent) : QWidget(parent), bar_(new QProgressBar(this)), label_(new QLabel(this)) {
  setObjectName("DiscFill");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The bar counts in permille (0–1000), which Show computes, so that fractions of a percent still
  // move it.
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setFixedWidth(140);
  bar_->setMaximumHeight(14);
  layout->addWidget(bar_);
  layout->addWidget(label_);
  setAccessibleName(Q(Tr("Disc fill")));
  bar_->setAccessibleName(Q(Tr("Disc fill")));
  // Running the constructor's state through Show sets the label, tooltips and colours the same way
  // any later estimate does.
  Show({});
}

QString TDiscFillBar::Text() const { return label_->text(); }

void TDiscFillBar::Show(const TDiscEstimate& estimate) {
  // The estimate is stored so Estimate() and Over() report what is on show.
  estimate_ = estimate;
  const QString capacity = LocaleSizeText(estimate.capacity);
  QString text, tip;
  int permille = 0;
  if (!estimate.known) {
    // An unknown estimate leaves the bar at 0. The label reads "0 of …" only when a positive
    // capacity gives a size text.
    text = capacity.isEmpty() || estimate.capacity <= 0 ? QString() : Q(Tr("0 of %s", capacity.toStdString()));
    tip = Q(Tr("Estimated size of the DVD against the chosen disc (%s)", capacity.toStdString()));
  } else if (estimate.Over()) {
    // The titles need more than the disc holds even at the lowest picture quality.
    const QString needed = LocaleSizeText(std::max(estimate.smallest, estimate.estimated));
    text = Q(Tr("%s of %s: too big", needed.toStdString(), capacity.toStdString()));
    tip = Q(Tr("The titles need at least %s and do not fit on the chosen disc (%s). Remove titles or choose a larger disc.",
               needed.toStdString(), capacity.toStdString()));
    // An estimate that is over fills the whole bar.
    permille = 1000;
  } else {
    const QString size = LocaleSizeText(estimate.estimated);
    text = Q(Tr("%s of %s", size.toStdString(), capacity.toStdString()));
    tip = Q(Tr("Estimated size of the DVD: %s of %s (%d %%)", size.toStdString(), capacity.toStdString(),
               static_cast<int>(estimate.capacity > 0 ? estimate.estimated * 100 / estimate.capacity : 0)));
    // The fill is capped at 1000. For example, 2.35e9 bytes estimated against a 4.7e9 capacity
    // gives 500 permille and 50 % in the tooltip, while a zero capacity gives 0 rather than a
    // division.
    permille = estimate.capacity > 0 ? static_cast<int>(std::min<int64_t>(1000, estimate.estimated * 1000 / estimate.capacity)) : 0;
  }
  bar_->setValue(permille);
  label_->setText(text);
  setToolTip(tip);
  bar_->setToolTip(tip);
  label_->setToolTip(tip);
  // Red says it is too big before anyone reads the text.
  const QString red = estimate.Over() ? "QProgressBar::chunk { background-color: #c0392b; }" : QString();
  // An empty style sheet clears the red left by an earlier estimate that was over.
  bar_->setStyleSheet(red);
  label_->setStyleSheet(estimate.Over() ? "color: #c0392b; font-weight: bold;" : QString());
}

}  // namespace vidoria
