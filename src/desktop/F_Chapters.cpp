/*
 * Edits one segment's chapters on a TChapterEdits copy, one row per chapter with its start as
 * minutes:seconds. Choosing a row fills the time field through ShowRow, which raises showing_ so
 * that TimeEdited ignores the filling; a real edit changes the copy and that row's text. Adding
 * and removing rebuild every row with FillRows and then select a row again. Nothing reaches the
 * segment before accept, which hands the copy to ApplyTo.
 */
#include "F_Chapters.h"

#include "C_TimeSpinBox.h"
#include "app/C_TextStorage.h"
#include "project/U_AuteurSettings.h"
#include "project/U_VTHelper.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace vidoria {

namespace {
// New chapters cannot be closer together than one step of the field.
constexpr int kMinimumSeconds = 15;
// A text of the dialog in the program's language: the header, the names screen readers
// say and the captions alike (the language switch only reaches the captions).
QString L(const char* text) { return QString::fromStdString(TTextStorage::Lookup(text)); }
}  // namespace

TFrm_Chapters::TFrm_Chapters(TVideoSegmentstorage& segment, QWidget* parent)
    : QDialog(parent), segment_(segment), edits_(segment.Chapters), intervalMs_(TAuteurSettings().Chap_Duration_Ms()) {
  setWindowTitle(L("Chapter edition"));

  list_ = new QTreeWidget(this);
  list_->setObjectName("ChapterList");
  list_->setHeaderLabels({L("Chapter"), L("Start")});
  list_->setAccessibleName(L("Chapters"));
  list_->setRootIsDecorated(false);
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list_->header()->setStretchLastSection(true);

  time_ = new TTimeSpinBox(this);
  time_->setObjectName("ChapterStart");
  time_->setAccessibleName(L("Chapter start"));
  auto* add = new QPushButton(L("Add Chapter"), this);
  add->setObjectName("AddChapter");
  add->setAccessibleName(L("Add Chapter"));
  remove_ = new QPushButton(L("Remove Chapter"), this);
  remove_->setObjectName("RemoveChapter");
  remove_->setAccessibleName(L("Remove Chapter"));

  auto* field = new QFormLayout();
  auto* startLabel = new QLabel(L("Start (min:sec):"), this);
  startLabel->setBuddy(time_);
  field->addRow(startLabel, time_);
  auto* actions = new QHBoxLayout();
  actions->addWidget(add);
  actions->addWidget(remove_);
  actions->addStretch(1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromStdString(segment_.friendly_name), this));
  layout->addWidget(list_, 1);
  layout->addLayout(field);
  layout->addLayout(actions);
  layout->addWidget(buttons);

  // A row chosen by mouse, key or SelectRow refills the field through this connection.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { ShowRow(CurrentRow()); });
  connect(time_, &QSpinBox::valueChanged, this, &TFrm_Chapters::TimeEdited);
  connect(add, &QPushButton::clicked, this, &TFrm_Chapters::AddChapter);
  connect(remove_, &QPushButton::clicked, this, &TFrm_Chapters::RemoveChapter);
  connect(buttons, &QDialogButtonBox::accepted, this, &TFrm_Chapters::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFrm_Chapters::reject);

  FillRows();
  // With no chapter, row -1 leaves the field and Remove disabled.
  SelectRow(edits_.Count() > 0 ? 0 : -1);
  resize(340, 360);
}

int TFrm_Chapters::CurrentRow() const {
  QTreeWidgetItem* item = list_->currentItem();
  // -1 when no item is current, which the other methods take as no chapter.
  return item ? list_->indexOfTopLevelItem(item) : -1;
}

void TFrm_Chapters::SelectRow(int row) {
  list_->setCurrentItem(row >= 0 ? list_->topLevelItem(row) : nullptr);
  // Called directly as well: when the current item does not change, currentItemChanged does not
  // fire, and the field would keep the old bounds.
  ShowRow(row);
}

void TFrm_Chapters::FillRows() {
  list_->clear();
  // Rows are numbered from 1, and their starts are read back from edits_.
  for (size_t i = 0; i < edits_.Count(); ++i)
    new QTreeWidgetItem(list_, {QString::number(i + 1), QString::fromStdString(SecondsText(edits_.Seconds(i)))});
}

void TFrm_Chapters::ShowRow(int row) {
  // setMinimum can clamp the old value and setValue changes it, and both emit valueChanged;
  // without the flag, TimeEdited would write that passing value into the row being shown.
  showing_ = true;
  time_->setEnabled(row >= 0);
  remove_->setEnabled(row >= 0);
  if (row >= 0) {
    const int seconds = static_cast<int>(edits_.Seconds(static_cast<size_t>(row)));
    const TChapterSecondsRange range = ChapterSecondsRange(lengthMs_);
    // A chapter already closer to the start than a step, or past the end of a title that
    // was shortened, stays where it is unless moved.
    time_->setMaximum(range.maximum > 0 ? std::max(range.maximum, seconds) : std::numeric_limits<int>::max() / 2);
    time_->setMinimum(std::min(range.minimum, seconds));
    time_->setValue(seconds);
  }
  showing_ = false;
}

void TFrm_Chapters::TimeEdited(int seconds) {
  const int row = CurrentRow();
  if (showing_ || row < 0) return;
  edits_.SetSeconds(static_cast<size_t>(row), seconds);
  // The row shows what edits_ holds after SetSeconds, not the raw field value.
  list_->topLevelItem(row)->setText(1, QString::fromStdString(SecondsText(edits_.Seconds(static_cast<size_t>(row)))));
}

void TFrm_Chapters::SetTitleLength(int64_t milliseconds) {
  lengthMs_ = milliseconds;
  // The current row is shown again so that the field's bounds follow the new length.
  ShowRow(CurrentRow());
}

// This is the bound ShowRow set last, for the row shown then.
int TFrm_Chapters::MaximumSeconds() const { return time_->maximum(); }

void TFrm_Chapters::AddChapter() {
  // Without a known length the proposal is at least 15 seconds: a proposal of 10 becomes 15.
  int64_t seconds = std::max<int64_t>(kMinimumSeconds, edits_.ProposedSeconds(intervalMs_));
  if (lengthMs_ > 0) {
    // With a length, the proposal takes the length and the preferred start, and the 15-second
    // floor is not applied.
    seconds = edits_.ProposedSeconds(intervalMs_, lengthMs_, preferredMs_);
    preferredMs_ = -1;  // the preview's position serves once
    if (seconds < 0) return;  // every second of the title has its chapter
  }
  const size_t row = edits_.Add(seconds);
  FillRows();
  SelectRow(static_cast<int>(row));
  // Focus and selection let typing replace the proposed time at once.
  time_->setFocus();
  time_->selectAll();
}

void TFrm_Chapters::RemoveChapter() {
  const int row = CurrentRow();
  if (row < 0) return;
  edits_.Remove(static_cast<size_t>(row));
  FillRows();
  // The same index stays selected, or the last row: removing row 1 of 3 selects the old third row,
  // and removing the only chapter gives -1.
  SelectRow(std::min(row, static_cast<int>(edits_.Count()) - 1));
}

void TFrm_Chapters::accept() {
  time_->interpretText();  // a time typed but not confirmed with Enter counts
  edits_.ApplyTo(segment_.Chapters);
  QDialog::accept();
}

}  // namespace vidoria
