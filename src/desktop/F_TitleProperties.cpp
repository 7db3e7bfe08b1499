/*
 * Shows a title's menu name for editing and, read-only, its length, chapter count, source lines
 * and one line per stream. Nothing changes on OK: the caller calls Apply, which writes the trimmed
 * name back into the segment only when it is non-empty and new.
 */
#include "F_TitleProperties.h"

#include "SegmentTexts.h"
#include "workflow/U_Workflow.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vidoria {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TFrm_TitleProperties::TFrm_TitleProperties(TVideoSegmentstorage& segment, QWidget* parent)
    : QDialog(parent), segment_(segment) {
  setObjectName("Frm_TitleProperties");
  setWindowTitle(Q(Tr("Title properties")));
  name_ = new QLineEdit(Q(segment.friendly_name), this);
  name_->setObjectName("TitleName");
  name_->setAccessibleName(Q(Tr("Name on the menu")));
  auto* nameLabel = new QLabel(Q(Tr("&Name on the menu:")), this);
  nameLabel->setBuddy(name_);

  // Microseconds down to whole seconds, truncating: 90 900 000 µs is 90 s.
  const int64_t seconds = SegmentDurationUs(segment) / 1000000;
  auto* length = new QLabel(Q(TWorkflow::Elapsed(std::chrono::seconds(seconds))), this);
  length->setAccessibleName(Q(Tr("Length")));
  auto* chapters = new QLabel(QString::number(segment.Chapters.Count()), this);
  chapters->setAccessibleName(Q(Tr("Chapters")));

  QString details;
  // The source's own lines come first, then one line per stream, each numbered by its index in the
  // segment's streams.
  for (const std::string& line : SourceDetailLines(segment)) details += Q(line) + "\n";
  for (size_t i = 0; i < segment.Streams.Count(); ++i)
    details += Q(StreamDetailText(static_cast<int>(i), segment.Streams[i])) + "\n";
  auto* source = new QPlainTextEdit(details, this);
  source->setReadOnly(true);
  source->setObjectName("SourceDetails");
  source->setAccessibleName(Q(Tr("Source Details")));
  // Tab moves focus on instead of typing a tab into the read-only text.
  source->setTabChangesFocus(true);
  auto* sourceLabel = new QLabel(Q(Tr("Source Details")), this);
  // The label's buddy gives the text box a keyboard shortcut and a name screen readers announce.
  sourceLabel->setBuddy(source);

  auto* form = new QFormLayout;
  form->addRow(nameLabel, name_);
  form->addRow(Q(Tr("Length:")), length);
  form->addRow(Q(Tr("Chapters:")), chapters);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(Q(Tr("OK")));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(Q(Tr("Cancel")));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(sourceLabel);
  // Stretch factor 1: the details box takes all the height the dialog gains on resizing.
  layout->addWidget(source, 1);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(420, 360);
}

// "  Intro " becomes "Intro"; a name that is blank after trimming, or equal to the current one,
// leaves the segment untouched and returns false.
bool TFrm_TitleProperties::Apply() {
  const std::string name = name_->text().trimmed().toStdString();
  if (name.empty() || name == segment_.friendly_name) return false;
  segment_.friendly_name = name;
  return true;
}

}  // namespace vidoria
