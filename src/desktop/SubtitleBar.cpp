/*
 * Edits one external subtitle file's settings. The constructor reads the initial values from the
 * TExternal_Subt reference into widgets and into textRgb_ and outlineRgb_. SaveChanges alone
 * writes them back, then hides the bar and emits Saved. For non-VobSub files the constructor keeps
 * the first 16384 bytes; Preview decodes them with the chosen code page and shows the result as a
 * tooltip under the code page box. Font, size and style changes refresh the line break hint, and
 * the colour buttons show swatches rebuilt from the two stored colours.
 */
#include "SubtitleBar.h"

#include "app/C_TextStorage.h"
#include "LanguageItems.h"
#include "platform/CodePages.h"
#include "project/U_VTHelper.h"
#include "engine/U_Session.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QToolTip>

#include <fstream>

namespace vidoria {

namespace {

// How long the preview tooltip stays, in milliseconds (50 seconds), so the excerpt can be read.
constexpr int kBalloonMs = 50000;
// Preset entries of the editable size box; any other number can still be typed.
const int kSizes[] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 72};

QString Q(const std::string& s) { return QString::fromStdString(s); }
// A text of the bar in the program's language.
QString L(const char* text) { return Q(TTextStorage::Lookup(text)); }

// Reads at most `bytes` from the start of the file. resize trims to what was actually read, so a
// short, empty or unreadable file gives fewer or no bytes, and no bytes later disables the code
// page box.
std::string ReadStart(const std::string& file, size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string data(bytes, '\0');
  in.read(data.data(), static_cast<std::streamsize>(bytes));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

QColor ToQColor(uint32_t rgb) { return QColor::fromRgb(rgb); }

// A strip of `fill` framed in `frame`, as the colour buttons show it.
QIcon Swatch(const QColor& fill, const QColor& frame) {
  QPixmap strip(24, 8);
  strip.fill(frame);
  QPainter p(&strip);
  // The inner rectangle leaves a 2-pixel frame on every side: 2 + 20 + 2 = 24 wide, 2 + 4 + 2 = 8
  // high.
  p.fillRect(2, 2, 20, 4, fill);
  return QIcon(strip);
}

}  // namespace

TSubtitleBar::TSubtitleBar(TExternal_Subt& subtitle, QWidget* parent) : QWidget(parent), subtitle_(subtitle) {
  // VobSub subtitles get no bytes, so fileBytes_ stays empty, Preview disables the code page box,
  // and SaveChanges keeps the stored code page.
  if (!TExternal_Subt::IsVobSubName(subtitle.filename)) fileBytes_ = ReadStart(subtitle.filename, 16384);

  language_ = new QComboBox(this);
  FillLanguageBox(language_, true);
  language_->setCurrentIndex(LanguageIndex(language_, subtitle.language));

  font_ = new QFontComboBox(this);
  font_->setCurrentFont(QFont(Q(subtitle.Font.Name)));
  size_ = new QComboBox(this);
  size_->setEditable(true);
  for (int s : kSizes) size_->addItem(QString::number(s));
  // The stored size is set as edit text, so a size missing from kSizes still shows.
  size_->setEditText(QString::number(subtitle.Font.Size));
  bold_ = new QCheckBox(L("Bold"), this);
  bold_->setChecked(subtitle.Font.Bold);
  italic_ = new QCheckBox(L("Italic"), this);
  italic_->setChecked(subtitle.Font.Italic);
  auto* fontDialog = new QToolButton(this);
  fontDialog->setText("...");

  lineBreak_ = new QSpinBox(this);
  lineBreak_->setRange(8, 99);
  lineBreak_->setValue(subtitle.line_break);
  // Pairs the stored line break with what the spin box shows after its 8 to 99 clamp; SaveChanges
  // passes the final spin value to Result.
  keptLineBreak_ = TKeptValue<int>(subtitle.line_break, lineBreak_->value());
  // Colours are held as 0xRRGGBB integers while editing; the subtitle gets them only on save.
  textRgb_ = subtitle.Font.Color.ToRgb();
  outlineRgb_ = subtitle.outline_color.ToRgb();
  textColor_ = new QToolButton(this);
  textColor_->setToolTip(L("Text inner color"));
  outlineColor_ = new QToolButton(this);
  outlineColor_->setToolTip(L("Text outline color"));
  outlineSize_ = new QSpinBox(this);
  outlineSize_->setRange(0, 16);
  outlineSize_->setValue(subtitle.Outline_size);

  codePage_ = new QComboBox(this);
  codePage_->setObjectName("CodePage");
  // 0 is what a new file starts with: UTF-8 when the text is valid UTF-8, else Windows-1252.
  codePage_->addItem(L("System default"), 0u);
  // Each entry carries its code page number as item data, which SetCodePage finds with findData
  // and CodePage reads back.
  for (const TCodePageInfo& cp : InstalledCodePages()) codePage_->addItem(L(cp.Name), cp.Number);
  codePageCaption_ = new QLabel(this);
  auto* save = new QPushButton(L("Save changes"), this);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  // Each field takes its caption as the name screen readers say.
  const auto caption = [this](const char* text, QWidget* field) {
    auto* label = new QLabel(L(text), this);
    label->setBuddy(field);
    return label;
  };
  // The colour buttons have no caption label, so their tooltips serve as their accessible names.
  textColor_->setAccessibleName(textColor_->toolTip());
  outlineColor_->setAccessibleName(outlineColor_->toolTip());
  grid->addWidget(caption("Languages", language_), 0, 0);
  grid->addWidget(language_, 0, 1, 1, 3);
  grid->addWidget(caption("Fonts", font_), 1, 0);
  grid->addWidget(font_, 1, 1);
  grid->addWidget(caption("Sizes", size_), 1, 2);
  grid->addWidget(size_, 1, 3);
  grid->addWidget(bold_, 1, 4);
  grid->addWidget(italic_, 1, 5);
  grid->addWidget(fontDialog, 1, 6);
  grid->addWidget(caption("Automatic line break", lineBreak_), 2, 0);
  grid->addWidget(lineBreak_, 2, 1);
  // The "Colors" label has no buddy, since it stands for two buttons.
  grid->addWidget(new QLabel(L("Colors"), this), 2, 2);
  auto* colors = new QHBoxLayout();
  colors->addWidget(textColor_);
  colors->addWidget(outlineColor_);
  grid->addLayout(colors, 2, 3);
  grid->addWidget(caption("Outline size", outlineSize_), 2, 4);
  grid->addWidget(outlineSize_, 2, 5);
  grid->addWidget(codePageCaption_, 3, 0);
  grid->addWidget(codePage_, 3, 1, 1, 3);
  grid->addWidget(save, 3, 4, 1, 3);

  UpdateColorButtons();
  UpdateLineBreakHint();
  // Selects the stored code page, falling back to the 0 entry.
  SetCodePage(subtitle.code_page);

  // The change signal previews the newly chosen code page.
  connect(codePage_, &QComboBox::currentIndexChanged, this, [this] { Preview(); });
  for (QCheckBox* box : {bold_, italic_}) connect(box, &QCheckBox::toggled, this, [this] { UpdateLineBreakHint(); });
  connect(font_, &QFontComboBox::currentFontChanged, this, [this] { UpdateLineBreakHint(); });
  connect(size_, &QComboBox::currentTextChanged, this, [this] { UpdateLineBreakHint(); });
  connect(fontDialog, &QToolButton::clicked, this, &TSubtitleBar::ChooseFont);
  connect(textColor_, &QToolButton::clicked, this, [this] {
    QColor c = QColorDialog::getColor(ToQColor(textRgb_), this, L("Text inner color"));
    // rgb() carries an alpha byte on top, and the mask keeps only 0xRRGGBB. A cancelled dialog
    // gives an invalid colour and keeps the old one.
    if (c.isValid()) textRgb_ = c.rgb() & 0xFFFFFF;
    UpdateColorButtons();
  });
  connect(outlineColor_, &QToolButton::clicked, this, [this] {
    QColor c = QColorDialog::getColor(ToQColor(outlineRgb_), this, L("Text outline color"));
    if (c.isValid()) outlineRgb_ = c.rgb() & 0xFFFFFF;
    UpdateColorButtons();
  });
  connect(save, &QPushButton::clicked, this, &TSubtitleBar::SaveChanges);
}

// An unknown number falls back to the 0 entry. When the index is already current, no change signal
// would fire, so Preview is called directly; the same happens when not even the 0 entry is found.
void TSubtitleBar::SetCodePage(uint32_t codePage) {
  int index = codePage_->findData(codePage);
  if (index < 0) index = codePage_->findData(0u);
  if (index == codePage_->currentIndex() || index < 0) Preview();
  else codePage_->setCurrentIndex(index);  // previews through the change signal
}

// Gives 0 while "System default" is chosen.
uint32_t TSubtitleBar::CodePage() const { return codePage_->currentData().toUInt(); }

void TSubtitleBar::Preview() {
  // The caption is set first, so it is shown even when there are no bytes to preview.
  codePageCaption_->setText(QString::fromStdString(TTextStorage::Lookup("Code Page %1")).arg(codePage_->currentText()));
  // No bytes (VobSub, or an empty or unreadable file): the box is disabled, and excerpt_ keeps
  // whatever it held.
  if (fileBytes_.empty()) {
    codePage_->setEnabled(false);
    return;
  }
  excerpt_ = CodePageExcerpt(fileBytes_, CodePage());
  // A file with a byte-order mark says its own encoding.
  codePage_->setEnabled(!excerpt_.unicode);
  // The tooltip appears only while the bar is visible, and previewed_ records that it did, so
  // showEvent does not preview a second time.
  if (isVisible()) {
    previewed_ = true;
    // Both parts are HTML-escaped because the tooltip is rich text; <pre> keeps the excerpt's line
    // breaks and spacing.
    const QString text = "<b>" + L(excerpt_.title.c_str()).toHtmlEscaped() + "</b><pre>" + Q(excerpt_.text).toHtmlEscaped() + "</pre>";
    // Placed under the code page box's bottom-left corner, in global coordinates.
    QToolTip::showText(codePage_->mapToGlobal(QPoint(0, codePage_->height())), text, codePage_, QRect(), kBalloonMs);
  }
}

void TSubtitleBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first show previews whenever no preview has yet been shown while the bar was visible.
  if (!previewed_) Preview();
}

// Text that is not a number falls back to 24, and anything below 8 is raised to 8; for example,
// "abc" gives 24 and "5" gives 8.
int TSubtitleBar::FontSize() const {
  bool ok = false;
  const int size = size_->currentText().trimmed().toInt(&ok);
  return std::max(8, ok ? size : 24);
}

// Only the tooltip changes; the line break value stays as the user set it.
void TSubtitleBar::UpdateLineBreakHint() {
  const int recommended = RecommendedSubtitleLineBreak(font_->currentFont().family().toStdString(), FontSize(),
                                                             bold_->isChecked(), italic_->isChecked());
  lineBreak_->setToolTip(
      QString::fromStdString(
          TTextStorage::Lookup("Automatic line break:\nWith the current font settings, we recommend a value of %1"))
          .arg(recommended));
}

// The text button shows the text colour framed in the outline colour; the outline button shows the
// outline colour alone.
void TSubtitleBar::UpdateColorButtons() {
  textColor_->setIcon(Swatch(ToQColor(textRgb_), ToQColor(outlineRgb_)));
  outlineColor_->setIcon(Swatch(ToQColor(outlineRgb_), ToQColor(outlineRgb_)));
}

void TSubtitleBar::ChooseFont() {
  QFont start(font_->currentFont().family(), FontSize());
  start.setBold(bold_->isChecked());
  start.setItalic(italic_->isChecked());
  bool ok = false;
  QFont picked = QFontDialog::getFont(&ok, start, this);
  // A cancelled dialog leaves every field as it was.
  if (!ok) return;
  font_->setCurrentFont(picked);
  // pointSize() is -1 for a font sized in pixels; the size box then keeps its text.
  if (picked.pointSize() > 0) size_->setEditText(QString::number(picked.pointSize()));
  // Setting the check boxes fires toggled, which refreshes the line break hint.
  bold_->setChecked(picked.bold());
  italic_->setChecked(picked.italic());
}

void TSubtitleBar::SaveChanges() {
  // The language is written only when an entry is selected.
  if (language_->currentIndex() >= 0) subtitle_.language = ChosenLanguage(language_);
  subtitle_.Font.Name = font_->currentFont().family().toStdString();
  bool ok = false;
  const int size = size_->currentText().trimmed().toInt(&ok);
  // A size that is not a number is stored as 16, and numbers below 8 are raised to 8.
  subtitle_.Font.Size = ok ? std::max(8, size) : 16;
  subtitle_.Font.Bold = bold_->isChecked();
  subtitle_.Font.Italic = italic_->isChecked();
  subtitle_.Font.Color = TRgb::FromRgb(textRgb_);
  subtitle_.outline_color = TRgb::FromRgb(outlineRgb_);
  subtitle_.Outline_size = outlineSize_->value();
  // The spin box range of 8 to 99 fits uint8_t.
  subtitle_.line_break = static_cast<uint8_t>(keptLineBreak_.Result(lineBreak_->value()));
  // Without preview bytes the code page box was disabled, so the stored code page is kept.
  if (!fileBytes_.empty()) subtitle_.code_page = CodePage();
  // Closes the preview tooltip along with the bar.
  QToolTip::hideText();
  hide();
  emit Saved();
}

}  // namespace vidoria
