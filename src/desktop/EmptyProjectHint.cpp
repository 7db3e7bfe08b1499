/*
 * Places a centred prompt and an "Add video files" button over a list's viewport. An event filter
 * on that viewport keeps the hint the same size as the viewport. The button's click is passed on
 * as AddFilesClicked, and Emphasize draws attention to the hint when a build is asked for with
 * nothing to build.
 */
#include "EmptyProjectHint.h"

#include "SegmentTexts.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vidoria {

TEmptyProjectHint::TEmptyProjectHint(QWidget* viewport)
    : QWidget(viewport), label_(new QLabel(this)), button_(new QPushButton(this)) {
  setObjectName("EmptyProjectHint");
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  label_->setText(QString::fromStdString(Tr("Add video files or drop them here")));
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  QFont big = label_->font();
  // The prompt is drawn 1.4 times the label's normal point size.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  label_->setFont(big);
  // Mouse events pass through the label to the widgets beneath it.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(label_);
  button_->setText(QString::fromStdString(Tr("Add video files...")));
  button_->setObjectName("AddFilesButton");
  button_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  button_->setAccessibleName(QString::fromStdString(Tr("Add video files...")));
  // With autoDefault, the button responds to Enter once it has focus, which Emphasize gives it.
  button_->setAutoDefault(true);
  layout->addWidget(button_, 0, Qt::AlignHCenter);
  layout->addStretch();
  setAccessibleName(label_->text());
  connect(button_, &QPushButton::clicked, this, &TEmptyProjectHint::AddFilesClicked);
  // Watching the viewport lets eventFilter follow its resizes, and the setGeometry call on the
  // next line sets the starting size.
  viewport->installEventFilter(this);
  setGeometry(viewport->rect());
}

void TEmptyProjectHint::Emphasize() {
  // A hidden hint (project not empty) is left alone, so it neither takes focus nor changes font.
  if (!isVisible()) return;
  button_->setFocus(Qt::OtherFocusReason);
  QFont f = label_->font();
  f.setBold(true);
  // The bold font stays for as long as this hint exists.
  label_->setFont(f);
}

bool TEmptyProjectHint::eventFilter(QObject* watched, QEvent* event) {
  // Only resize events of the viewport are acted on. The base-class call returns the usual result,
  // so the viewport still processes the event.
  if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

}  // namespace vidoria
