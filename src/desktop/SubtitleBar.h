#pragma once
// The subtitle settings bar: shown over a subtitle file's node while it is edited, it
// sets the file's language, font, colours, line break and code page. Choosing a code
// page shows the first lines of the file decoded with it, so the user sees at once
// whether the accents come out right. "Save changes" writes everything back; closing
// the bar any other way writes nothing.

#include "U_DialogValues.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QSpinBox;
class QToolButton;

namespace vidoria {

class TExternal_Subt;

class TSubtitleBar : public QWidget {
  Q_OBJECT
 public:
  explicit TSubtitleBar(TExternal_Subt& subtitle, QWidget* parent = nullptr);

  // Picks a code page by number and previews the file with it.
  void SetCodePage(uint32_t codePage);
  uint32_t CodePage() const;
  // What the last preview showed.
  const TCodePageExcerpt& Excerpt() const { return excerpt_; }

  // Writes the bar's values into the subtitle file's settings.
  void SaveChanges();

 signals:
  void Saved();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Preview();
  void UpdateLineBreakHint();
  void UpdateColorButtons();
  void ChooseFont();
  int FontSize() const;

  TExternal_Subt& subtitle_;
  std::string fileBytes_;  // the start of a text file, for the preview
  TCodePageExcerpt excerpt_;
  bool previewed_ = false;
  QComboBox* language_ = nullptr;
  QFontComboBox* font_ = nullptr;
  QComboBox* size_ = nullptr;
  QCheckBox* bold_ = nullptr;
  QCheckBox* italic_ = nullptr;
  QSpinBox* lineBreak_ = nullptr;
  QToolButton* textColor_ = nullptr;
  QToolButton* outlineColor_ = nullptr;
  QSpinBox* outlineSize_ = nullptr;
  QComboBox* codePage_ = nullptr;
  QLabel* codePageCaption_ = nullptr;
  TKeptValue<int> keptLineBreak_;  // 0 (none yet) shows as the field's minimum
  uint32_t textRgb_ = 0xFFFFFF;
  uint32_t outlineRgb_ = 0;
};

}  // namespace vidoria
