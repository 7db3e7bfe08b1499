/*
 * Builds the settings page's controls from the VIDORIA_SETTINGS list. Each property marked for the
 * dialog gets a TBoundField, which pairs the property's getter and setter with an editor picked by
 * the property's type and name. An editor shows a value, reads one back, says whether its label is
 * its own text, and gives the widget that goes into the page row. Load shows the stored value and
 * keeps it together with what the control reads back; Store passes the control's value through
 * that kept pair, so Load must come before Store. The quality floor and the encoder preset share
 * one combo, TQualityField.
 */
#include "C_SettingFields.h"

#include "C_TimeSpinBox.h"
#include "U_WriterList.h"
#include "app/C_TextStorage.h"
#include "LanguageItems.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <limits>
#include <type_traits>

namespace vidoria {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// Looks up an English catalogue text in the active text store.
QString L(const char* english) { return Q(TTextStorage::Lookup(english)); }

// Empty until SetWriterSource is called. Writer combos built before then list no writers.
std::function<std::vector<TWriterEntry>()>& WriterSource() {
  static std::function<std::vector<TWriterEntry>()> source;
  return source;
}

// A control showing one value of type T.
template <typename T>
class TEditor {
 public:
  virtual ~TEditor() = default;
  virtual QWidget* Widget() const = 0;
  virtual void Show(const T& value) = 0;
  virtual T Read() const = 0;
  // True for a control whose own text serves as its label, such as a check box.
  virtual bool LabelInside() const { return false; }
  // What goes into the page: the control, or the control with its helpers.
  virtual QWidget* Row() const { return Widget(); }
};

template <typename T>
class TBoundField : public TSettingField {
 public:
  using Getter = const T& (TAuteurSettings::*)() const;
  using Setter = void (TAuteurSettings::*)(const T&);
  // The editor's widget takes the property's name as its objectName, so its component path is the
  // form's name, a point and the property's name.
  TBoundField(std::string name, Getter get, Setter set, std::unique_ptr<TEditor<T>> editor)
      : TSettingField(std::move(name)), get_(get), set_(set), editor_(std::move(editor)) {
    editor_->Widget()->setObjectName(Q(Name()));
  }
  bool LabelInside() const override { return editor_->LabelInside(); }
  QWidget* Widget() const override { return editor_->Widget(); }
  QWidget* Row() const override { return editor_->Row(); }
  // Reads the control back right after showing the value. A control that cannot hold the value
  // exactly (a clamped spin box, a time in whole seconds) reads something else, and kept_ holds
  // both values.
  void Load(const TAuteurSettings& settings) override {
    const T& value = (settings.*get_)();
    editor_->Show(value);
    kept_ = TKeptValue<T>(value, editor_->Read());
  }
  // kept_.Result gets the control's current value along with the pair kept at Load.
  void Store(TAuteurSettings& settings) const override { (settings.*set_)(kept_.Result(editor_->Read())); }

 private:
  Getter get_;
  Setter set_;
  std::unique_ptr<TEditor<T>> editor_;
  TKeptValue<T> kept_;
};

class TCheckEditor : public TEditor<bool> {
 public:
  explicit TCheckEditor(QWidget* parent) : box_(new QCheckBox(parent)) {}
  QWidget* Widget() const override { return box_; }
  void Show(const bool& v) override { box_->setChecked(v); }
  bool Read() const override { return box_->isChecked(); }
  bool LabelInside() const override { return true; }

 private:
  QCheckBox* box_;
};

class TLineEditor : public TEditor<std::string> {
 public:
  explicit TLineEditor(QWidget* parent) : edit_(new QLineEdit(parent)) {}
  QWidget* Widget() const override { return edit_; }
  void Show(const std::string& v) override { edit_->setText(Q(v)); }
  std::string Read() const override { return edit_->text().toStdString(); }

 private:
  QLineEdit* edit_;
};

// A path typed in or picked with "...". The line edit carries the property's name.
class TPathEditor : public TEditor<std::string> {
 public:
  // box_ holds the edit and the "..." button. The picker starts at the text typed so far.
  TPathEditor(QWidget* parent, bool folder) : box_(new QWidget(parent)), edit_(new QLineEdit(box_)) {
    auto* layout = new QHBoxLayout(box_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browse = new QToolButton(box_);
    browse->setText("...");
    layout->addWidget(edit_, 1);
    layout->addWidget(browse);
    // The connection lives as long as box_. A cancelled picker returns an empty string and leaves
    // the text as it was.
    QObject::connect(browse, &QToolButton::clicked, box_, [this, folder] {
      QString picked = folder ? QFileDialog::getExistingDirectory(box_, QString(), edit_->text())
                              : QFileDialog::getOpenFileName(box_, QString(), edit_->text());
      if (!picked.isEmpty()) edit_->setText(picked);
    });
  }
  QWidget* Widget() const override { return edit_; }
  void Show(const std::string& v) override { edit_->setText(Q(v)); }
  std::string Read() const override { return edit_->text().toStdString(); }
  QWidget* Row() const override { return box_; }

 private:
  QWidget* box_;
  QLineEdit* edit_;
};

template <typename T>
class TSpinEditor : public TEditor<T> {
 public:
  // QSpinBox holds int, so the bounds are clamped to plus or minus INT_MAX. For example, a high
  // bound of 5000000000 becomes 2147483647. setValue keeps shown values inside the range.
  TSpinEditor(QWidget* parent, int64_t lo, int64_t hi) : spin_(new QSpinBox(parent)) {
    constexpr int64_t kMax = std::numeric_limits<int>::max();
    spin_->setRange(static_cast<int>(std::clamp<int64_t>(lo, -kMax, kMax)),
                    static_cast<int>(std::clamp<int64_t>(hi, -kMax, kMax)));
  }
  QWidget* Widget() const override { return spin_; }
  void Show(const T& v) override { spin_->setValue(static_cast<int>(v)); }
  T Read() const override { return static_cast<T>(spin_->value()); }

 private:
  QSpinBox* spin_;
};

// Milliseconds in a field of whole seconds, minutes:seconds, stepping by 15 seconds.
class TTimeEditor : public TEditor<int64_t> {
 public:
  // The minimum is in seconds.
  TTimeEditor(QWidget* parent, int minimumSeconds) : spin_(new TTimeSpinBox(parent)) {
    spin_->setMinimum(minimumSeconds);
  }
  QWidget* Widget() const override { return spin_; }
  // Whole seconds only: 90500 ms shows as 90 and reads back as 90000.
  void Show(const int64_t& ms) override { spin_->setValue(static_cast<int>(ms / 1000)); }
  int64_t Read() const override { return int64_t{spin_->value()} * 1000; }

 private:
  TTimeSpinBox* spin_;
};

// A fixed list of texts; the value maps to an item and back.
template <typename T>
class TChoiceEditor : public TEditor<T> {
 public:
  // Items are looked up in the text store once, when built.
  TChoiceEditor(QWidget* parent, const std::vector<std::string>& items, std::function<int(T)> toIndex,
                std::function<T(int)> fromIndex)
      : combo_(new QComboBox(parent)), toIndex_(std::move(toIndex)), fromIndex_(std::move(fromIndex)) {
    for (const auto& item : items) combo_->addItem(Q(TTextStorage::Lookup(item)));
  }
  QWidget* Widget() const override { return combo_; }
  // A value mapping past the items shows the last item, and a negative index shows the first; for
  // example, with three items index 5 shows item 2.
  void Show(const T& v) override { combo_->setCurrentIndex(std::clamp(toIndex_(v), 0, combo_->count() - 1)); }
  T Read() const override { return fromIndex_(combo_->currentIndex()); }

 private:
  QComboBox* combo_;
  std::function<int(T)> toIndex_;
  std::function<T(int)> fromIndex_;
};

// Item i is the enumerator with value i, so an item list must follow its enum's order.
template <typename T>
std::unique_ptr<TEditor<T>> EnumChoice(QWidget* parent, const std::vector<std::string>& items) {
  return std::make_unique<TChoiceEditor<T>>(
      parent, items, [](T v) { return static_cast<int>(v); }, [](int i) { return static_cast<T>(i); });
}

// "DVD-5 (4400 MB)", "DVD-9 (8200 MB)" or a size of one's own.
class TTargetSizeEditor : public TEditor<int32_t> {
 public:
  explicit TTargetSizeEditor(QWidget* parent) : combo_(new QComboBox(parent)) {
    // Editable, with NoInsert, so a typed size stays as the edit text without being added as an
    // item.
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    const auto choices = TargetSizeChoices();
    for (const auto& c : choices) combo_->addItem(Q(TTextStorage::Lookup(c)));
    QObject::connect(combo_, &QComboBox::activated, combo_, [this](int index) {
      if (index == 2) combo_->setEditText("4400");
    });
  }
  QWidget* Widget() const override { return combo_; }
  // The two disc sizes show in the user's language and are read back as the English
  // texts the settings translate.
  void Show(const int32_t& mb) override { combo_->setEditText(Q(TTextStorage::Lookup(TargetSizeToDialog(mb)))); }
  // The text is compared with each choice as translated now, so a disc size shown in the user's
  // language reads back as its English choice. Any other text is passed on as typed.
  int32_t Read() const override {
    const auto choices = TargetSizeChoices();
    const QString text = combo_->currentText();
    for (const std::string& c : choices)
      if (text == Q(TTextStorage::Lookup(c))) return TargetSizeFromDialog(c);
    return TargetSizeFromDialog(text.toStdString());
  }

 private:
  QComboBox* combo_;
};

// The languages by name in the user's language, with their codes; the value is the
// two-letter code.
class TLanguageEditor : public TEditor<std::string> {
 public:
  explicit TLanguageEditor(QWidget* parent) : combo_(new QComboBox(parent)) { FillLanguageBox(combo_, true); }
  QWidget* Widget() const override { return combo_; }
  void Show(const std::string& code) override { combo_->setCurrentIndex(LanguageIndex(combo_, code)); }
  std::string Read() const override { return ChosenLanguage(combo_); }

 private:
  QComboBox* combo_;
};

// A speed text from a fixed list; an empty setting shows the first.
class TSpeedEditor : public TEditor<std::string> {
 public:
  explicit TSpeedEditor(QWidget* parent) : combo_(new QComboBox(parent)) {
    for (const auto& s : BurnSpeedChoices()) combo_->addItem(Q(s));
  }
  QWidget* Widget() const override { return combo_; }
  // findText gives -1 for an empty or unlisted setting, and max turns that into row 0, "Max".
  void Show(const std::string& v) override { combo_->setCurrentIndex(std::max(0, combo_->findText(Q(v)))); }
  std::string Read() const override { return combo_->currentText().toStdString(); }

 private:
  QComboBox* combo_;
};

// The writers found on the machine, each once; the value is the device. An empty setting
// (the first writer found) and a stored writer that is not connected now are offered too.
class TWriterEditor : public TEditor<std::string> {
 public:
  explicit TWriterEditor(QWidget* parent) : combo_(new QComboBox(parent)) {
    // The first item's data is an empty string, which is what Read gives for it.
    combo_->addItem(L("First writer found"), QString());
    const auto writers = WriterSource() ? DistinctWriters(WriterSource()()) : std::vector<TWriterEntry>{};
    for (const TWriterEntry& w : writers) combo_->addItem(WriterText(w), Q(w.device));
  }
  QWidget* Widget() const override { return combo_; }
  // A device not among the items is appended as "Not connected", so a stored writer is kept when
  // it is not plugged in. A second Show of the same device finds that entry instead of adding
  // another.
  void Show(const std::string& device) override {
    int index = combo_->findData(Q(device));
    if (index < 0) {
      combo_->addItem(L("Not connected: %1").arg(Q(device)), Q(device));
      index = combo_->count() - 1;
    }
    combo_->setCurrentIndex(index);
  }
  std::string Read() const override { return combo_->currentData().toString().toStdString(); }

 private:
  QComboBox* combo_;
};

// A button naming the font, drawn in its colour; it opens the font and colour choosers.
class TFontEditor : public TEditor<TFontDesc> {
 public:
  explicit TFontEditor(QWidget* parent) : button_(new QPushButton(parent)) {
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { Choose(); });
  }
  QWidget* Widget() const override { return button_; }
  void Show(const TFontDesc& f) override {
    // font_ is what Read returns, so the value comes from the last Show, not from the button's
    // text.
    font_ = f;
    // The font's name is its own; the words about it are the user's language.
    QString text = Q(f.Name) + ", " + QString::number(f.Size) + " pt";
    if (f.Bold) text += ", " + L("bold");
    if (f.Italic) text += ", " + L("italic");
    if (f.Underline) text += ", " + L("underlined");
    button_->setText(text);
    const QColor c(f.Color.r, f.Color.g, f.Color.b);
    // The text colour on a background it can be read against.
    const QColor back = c.lightness() > 140 ? QColor(64, 64, 64) : QColor(235, 235, 235);
    button_->setStyleSheet(QString("QPushButton { color: %1; background: %2; padding: 3px 8px; }")
                               .arg(c.name(), back.name()));
  }
  TFontDesc Read() const override { return font_; }

 private:
  // Cancelling the font dialog changes nothing. If the colour dialog is cancelled, the new font
  // still applies with the old colour.
  void Choose() {
    QFont start(Q(font_.Name), font_.Size);
    start.setBold(font_.Bold);
    start.setItalic(font_.Italic);
    start.setUnderline(font_.Underline);
    bool ok = false;
    QFont picked = QFontDialog::getFont(&ok, start, button_);
    if (!ok) return;
    TFontDesc f = font_;
    f.Name = picked.family().toStdString();
    // A point size of 0 or less, as Qt reports for a font set in pixels, keeps the old size.
    f.Size = picked.pointSize() > 0 ? picked.pointSize() : f.Size;
    f.Bold = picked.bold();
    f.Italic = picked.italic();
    f.Underline = picked.underline();
    QColor color = QColorDialog::getColor(QColor(f.Color.r, f.Color.g, f.Color.b), button_);
    if (color.isValid())
      f.Color = TRgb{static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                     static_cast<uint8_t>(color.blue())};
    Show(f);
  }

  QPushButton* button_;
  TFontDesc font_;
};

// ---- which control a property gets ------------------------------------------------

std::unique_ptr<TEditor<bool>> MakeEditor(QWidget* parent, const std::string&, int64_t, int64_t, bool*) {
  // The overload is picked by the type of the null pointer (bool*, std::string*, TFontDesc* or
  // T*); the pointer itself is never read.
  return std::make_unique<TCheckEditor>(parent);
}

std::unique_ptr<TEditor<std::string>> MakeEditor(QWidget* parent, const std::string& name, int64_t, int64_t,
                                                 std::string*) {
  // Names pick the special editors. Any other string property gets a plain line edit.
  if (name == "Gen_Workingfolder") return std::make_unique<TPathEditor>(parent, true);
  if (name == "Menu_Default_Background") return std::make_unique<TPathEditor>(parent, false);
  if (name == "Stt_default_language" || name == "Aud_default_language")
    return std::make_unique<TLanguageEditor>(parent);
  if (name == "Burn_Speed") return std::make_unique<TSpeedEditor>(parent);
  if (name == "Burn_Writer") return std::make_unique<TWriterEditor>(parent);
  return std::make_unique<TLineEditor>(parent);
}

std::unique_ptr<TEditor<TFontDesc>> MakeEditor(QWidget* parent, const std::string&, int64_t, int64_t, TFontDesc*) {
  return std::make_unique<TFontEditor>(parent);
}

template <typename T>
std::unique_ptr<TEditor<T>> MakeEditor(QWidget* parent, const std::string& name, int64_t lo, int64_t hi, T*) {
  // Enumerations get a choice list whose items must follow the enum's order (see EnumChoice).
  if constexpr (std::is_same_v<T, e_video_standard>) return EnumChoice<T>(parent, VideoStandardChoices());
  else if constexpr (std::is_same_v<T, e_tv_screen>) return EnumChoice<T>(parent, TvScreenChoices());
  else if constexpr (std::is_same_v<T, e_audio_format>) return EnumChoice<T>(parent, AudioFormatChoices());
  else if constexpr (std::is_same_v<T, TThreadPriority>) return EnumChoice<T>(parent, PriorityChoices());
  else if constexpr (std::is_same_v<T, e_enc_quality>) return EnumChoice<T>(parent, EncQualityChoices());
  else {
    if constexpr (std::is_same_v<T, int64_t>) {
      // Chapter times: the interval cannot be shorter than one step of the field.
      if (name == "Chap_Duration_Ms") return std::make_unique<TTimeEditor>(parent, 15);
      if (name == "Chap_Minimum_Segment_Duration_Ms") return std::make_unique<TTimeEditor>(parent, 0);
    }
    if constexpr (std::is_same_v<T, int32_t>) {
      if (name == "Enc_target_size") return std::make_unique<TTargetSizeEditor>(parent);
    }
    // Any other number is a spin box over the property's declared range.
    return std::make_unique<TSpinEditor<T>>(parent, lo, hi);
  }
}

// The quality choice: the quality floor and the encoder preset from one choice. Each choice sets
// both; settings that were not edited keep their values, whichever pair they are.
class TQualityField : public TSettingField {
 public:
  // Carries the name of the qmin property, both as its field name and as the combo's objectName.
  explicit TQualityField(QWidget* parent) : TSettingField("Enc_video_qmin"), combo_(new QComboBox(parent)) {
    combo_->setObjectName("Enc_video_qmin");
    for (const auto& item : QualityChoices()) combo_->addItem(Q(TTextStorage::Lookup(item)));
  }
  QWidget* Widget() const override { return combo_; }
  QWidget* Row() const override { return combo_; }
  void Load(const TAuteurSettings& settings) override {
    // shown_ records the index shown at load, so Store can tell whether the user picked another
    // choice.
    shown_ = QminToDialog(settings.Enc_video_qmin());
    combo_->setCurrentIndex(shown_);
  }
  void Store(TAuteurSettings& settings) const override {
    const int index = combo_->currentIndex();
    // Nothing is written when the choice is unchanged, so an unedited page keeps both settings,
    // even a pair no choice produces. An index below 0 means an empty combo.
    if (index == shown_ || index < 0) return;
    // Choice 0 pairs with eq_best, 1 with eq_normal and 2 with eq_fast. An index above 2 is
    // clamped and takes eq_fast.
    static constexpr e_enc_quality kPreset[] = {eq_best, eq_normal, eq_fast};
    settings.Set_Enc_video_qmin(QminFromDialog(index));
    settings.Set_Enc_Quality(kPreset[std::clamp(index, 0, 2)]);
  }

 private:
  QComboBox* combo_;
  int shown_ = -1;
};

template <typename T>
std::unique_ptr<TSettingField> MakeField(QWidget* parent, const char* name, int64_t lo, int64_t hi,
                                         const T& (TAuteurSettings::*get)() const,
                                         void (TAuteurSettings::*set)(const T&)) {
  // T comes from the getter's return type, and the typed null pointer selects the matching
  // MakeEditor.
  auto editor = MakeEditor(parent, name, lo, hi, static_cast<T*>(nullptr));
  return std::make_unique<TBoundField<T>>(name, get, set, std::move(editor));
}

}  // namespace

// Expands VIDORIA_SETTINGS once per property, so fields come in the list's order. Enc_video_qmin
// gets the combined quality field whatever its dialog flag, and Enc_Quality never gets a field of
// its own because that combo sets it.
std::vector<std::unique_ptr<TSettingField>> MakeSettingFields(QWidget* parent) {
  std::vector<std::unique_ptr<TSettingField>> fields;
#define VIDORIA_FIELD(kind, type, name, def, lo, hi, dialog)                                           \
  if (std::string_view(#name) == "Enc_video_qmin") fields.push_back(std::make_unique<TQualityField>(parent)); \
  else if (dialog && std::string_view(#name) != "Enc_Quality")                                          \
    fields.push_back(MakeField<type>(parent, #name, lo, hi, &TAuteurSettings::name, &TAuteurSettings::Set_##name));
  VIDORIA_SETTINGS(VIDORIA_FIELD)
#undef VIDORIA_FIELD
  return fields;
}

// Only writer editors built after this call use the new source.
void SetWriterSource(std::function<std::vector<TWriterEntry>()> source) { WriterSource() = std::move(source); }

std::vector<std::string> BurnSpeedChoices() {
  // The first entry is the one an empty or unknown setting shows.
  return {"Max", "16x", "12x", "10x", "8x", "6x", "4x", "2.4x", "2x", "1x"};
}


}  // namespace vidoria
