/*
 * Lays every field from MakeSettingFields onto one of a fixed set of pages, chosen by the
 * kAdvanced list or by name prefix, with captions and tooltips from the tables here. The
 * constructor builds the pages, loads each field from the settings and shows General. Reset to
 * defaults reloads only the current page's fields from a fresh settings object. accept first
 * checks the target size and the working folder, then stores every field into the settings and
 * saves them to store_, or else to a new TKeyValueStore.
 */
#include "F_Options.h"

#include "app/C_TextStorage.h"
#include "C_SettingFields.h"
#include "platform/KeyValueStore.h"
#include "platform/MessageFormat.h"
#include "project/U_AuteurSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

namespace vidoria {

namespace {

// A page's title and up to two name prefixes; nullptr marks an unused slot.
struct TPageInfo {
  const char* title;
  std::array<const char*, 2> prefixes;  // properties whose names begin so
};

// The entries' order is the page index that PageOf returns and BuildPages compares with
// pgAdvanced. Advanced has no prefix: its fields come only from kAdvanced.
const std::array<TPageInfo, TFrm_Options::pgCount> kPages = {{
    {"General", {"Gen_", nullptr}},
    {"Chapters", {"Chap_", nullptr}},
    {"Menu", {"Auth_", "Menu_"}},
    {"TV format", {"TvFmt_", nullptr}},
    {"Burning", {"Burn_", nullptr}},
    {"Subtitles", {"Stt_", nullptr}},
    {"Audio", {"Aud_", nullptr}},
    {"Encoding", {"Enc_", nullptr}},
    {"Advanced", {nullptr, nullptr}},
}};

// Choices most users never need, whatever their subject: they go together on the
// "Advanced" page, each with a tooltip that says what it is for.
const std::array<std::string_view, 3> kAdvanced = {"Gen_UpdateAddress", "Burn_Prefer_SAO_Mode", "enc_Log_Engine_Messages"};

// Captions of the controls. A property missing here is shown under its own name.
const std::map<std::string_view, const char*> kCaptions = {
    {"Gen_Workingfolder", "Working folder:"},
    {"Gen_CheckForUpdate", "Check for updates at start"},
    {"Gen_UpdateAddress", "Address of the update check (empty: the usual one):"},
    {"Chap_AutoInsertChapter", "Insert chapters automatically"},
    {"Chap_dont_insert_in_small_segments", "No automatic chapters in short segments"},
    {"Chap_Duration_Ms", "Chapter every (min:sec):"},
    {"Chap_Minimum_Segment_Duration_Ms", "Shortest segment with chapters (min:sec):"},
    {"Auth_Auto_Start", "Start playing the first title when the disc is inserted (otherwise show the menu)"},
    {"Auth_Integrate_Menu", "Include a menu in new projects"},
    {"Auth_Sequential_Playback", "After a title, play the next one (otherwise go back to the menu)"},
    {"Auth_Loop_Playback", "After the last title, start again with the first"},
    {"Menu_Default_title", "Menu title:"},
    {"Menu_Default_Background", "Background picture:"},
    {"Menu_Entries_Per_Pages", "Buttons per menu page:"},
    {"Menu_Title_Font", "Title font:"},
    {"Menu_Font", "Button font:"},
    {"TvFmt_Video_Standard", "Video standard:"},
    {"TvFmt_TV_Screen", "TV screen:"},
    {"Burn_On_Dvd", "Burn the DVD after building it"},
    {"Burn_Writer", "Writer:"},
    {"Burn_AddOriginalFilesToDvd", "Add the original files to the DVD"},
    {"Burn_Speed", "Writing speed:"},
    {"Burn_delete_files", "Delete the DVD folder after burning"},
    {"Burn_Dont_Eject_At_Completion", "Do not eject the disc at completion"},
    {"Burn_Prefer_SAO_Mode", "Write DVD-R discs in one pass (SAO mode)"},
    {"Stt_default_language", "Language of new subtitles:"},
    {"Stt_Default_Font", "Font:"},
    {"Stt_relative_position", "Vertical position (%):"},
    {"Stt_auto_select_on_dvd", "First subtitle file is shown by default"},
    {"Aud_default_language", "Language of new audio tracks:"},
    {"Aud_no_fix_gaps", "Don't fix audio gaps"},
    {"Enc_target_size", "Target size:"},
    {"Enc_video_qmin", "Quality:"},
    {"enc_Log_Engine_Messages", "Log the media library's messages"},
};

// Tooltips: what a choice does, where its caption can't say it all.
const std::map<std::string_view, const char*> kTips = {
    {"Gen_Workingfolder", "Each DVD is made in a folder of its own inside this folder."},
    {"Gen_UpdateAddress",
     "The web address asked for the newest version. Leave it empty to ask the program's own site."},
    {"Burn_On_Dvd", "When the DVD folder is ready, the disc is written from it."},
    {"Burn_Writer", "The DVD writer used when several are connected."},
    {"Burn_delete_files", "After a good burn, the DVD folder the conversion made is deleted. Folders you "
                          "burn with \"Burn existing DVD\" are never deleted."},
    {"Burn_Prefer_SAO_Mode",
     "Session at once: the whole disc is written in one go. Some older players read DVD-R discs written "
     "so more reliably; it has no effect on other discs."},
    {"Enc_video_qmin", "Higher quality takes longer to convert; the DVD's size stays the same."},
    {"enc_Log_Engine_Messages",
     "Adds the media library's own messages to the log. Useful when a file can't be converted."},
    {"Enc_target_size", "The largest size of the DVD: a single-layer disc holds 4.7 GB, a double-layer one 8.5 GB."},
};

// Compares without regard to case, so "enc_Log_Engine_Messages" starts with "Enc_". Each char goes
// through unsigned char because std::tolower is undefined for negative values other than EOF.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// kAdvanced is checked first, so "Gen_UpdateAddress" lands on Advanced despite its "Gen_". After
// that the first matching prefix wins: "Menu_Font" matches the Menu page's second prefix. A name
// that matches nothing goes to General.
int PageOf(const std::string& name) {
  if (std::find(kAdvanced.begin(), kAdvanced.end(), name) != kAdvanced.end()) return TFrm_Options::pgAdvanced;
  for (size_t p = 0; p < kPages.size(); ++p)
    for (const char* prefix : kPages[p].prefixes)
      if (prefix && StartsWithNoCase(name, prefix)) return static_cast<int>(p);
  return TFrm_Options::pgGeneral;
}

// A text of the dialog in the chosen language.
QString L(const char* english) { return QString::fromStdString(TTextStorage::Lookup(english)); }

// A property without a caption shows its own name, untranslated.
QString CaptionOf(const std::string& name) {
  auto it = kCaptions.find(name);
  return it != kCaptions.end() ? L(it->second) : QString::fromStdString(name);
}

// No tip gives an empty string, which leaves the widget without a tooltip.
QString TipOf(const std::string& name) {
  auto it = kTips.find(name);
  return it != kTips.end() ? L(it->second) : QString();
}

bool AskFolderCreation(QWidget* parent, const QString& folder) {
  // Three translated lines joined by newlines, with the folder filled in after the lookup.
  const QString text = L("The folder \"%1\" doesn't exist.").arg(folder) + "\n" +
                       L("If you continue, this folder will be created.") + "\n" + L("Are you sure?");
  // Only Yes counts; closing the box counts as no.
  return QMessageBox::question(parent, L("Creating folder"), text) == QMessageBox::Yes;
}

}  // namespace

TFrm_Options::TFrm_Options(TAuteurSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName("Frm_Options");
  setWindowTitle(L("Options"));
  // The default question, which can be replaced after construction.
  ConfirmFolderCreation = [this](const QString& folder) { return AskFolderCreation(this, folder); };
  BuildPages();
  // Loading follows BuildPages, which is where fields_ is made.
  for (auto& field : fields_) field->Load(settings_);
  ShowPage(pgGeneral);
}

TFrm_Options::~TFrm_Options() = default;

void TFrm_Options::BuildPages() {
  pageList_ = new QListWidget(this);
  pageList_->setAccessibleName(L("Settings pages"));
  pages_ = new QStackedWidget(this);
  // One form per page, all made before any field is placed, since a field may go to any page.
  std::array<QFormLayout*, pgCount> forms{};
  for (size_t p = 0; p < kPages.size(); ++p) {
    pageList_->addItem(L(kPages[p].title));
    auto* page = new QWidget(pages_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    // The heading's text is the page's title alone, made bold by its font, so that the
    // language switch finds and translates it like any label.
    auto* heading = new QLabel(L(kPages[p].title), page);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    if (p == pgAdvanced) {
      auto* note = new QLabel(L("These choices are for special cases; the usual ones suit most discs."), page);
      note->setWordWrap(true);
      column->addWidget(note);
    }
    forms[p] = new QFormLayout();
    forms[p]->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    column->addLayout(forms[p]);
    column->addStretch(1);
    pages_->addWidget(page);
  }
  // The fields are made with pages_ as parent and are then placed in the forms by name.
  fields_ = MakeSettingFields(pages_);
  for (auto& field : fields_) {
    const int p = PageOf(field->Name());
    // fieldPage_ runs parallel to fields_ by index, for ResetPage and accept.
    fieldPage_.push_back(p);
    const QString caption = CaptionOf(field->Name());
    field->Widget()->setToolTip(TipOf(field->Name()));
    // The spoken name drops a trailing colon: "Working folder:" becomes "Working folder".
    field->Widget()->setAccessibleName(QString(caption).remove(QRegularExpression(":$")));
    if (field->LabelInside()) {
      // A check box carries its caption itself, and its row fills the form's width.
      if (auto* box = qobject_cast<QCheckBox*>(field->Widget())) box->setText(caption);
      forms[p]->addRow(field->Row());
    } else {
      auto* label = new QLabel(caption, pages_);
      label->setBuddy(field->Widget());
      label->setToolTip(TipOf(field->Name()));
      forms[p]->addRow(label, field->Row());
    }
  }
  // Fits the list to its widest title, plus both frames and 16 pixels.
  pageList_->setFixedWidth(pageList_->sizeHintForColumn(0) + 2 * pageList_->frameWidth() + 16);
  // List rows and stacked pages were added in the same order, so a row's number is its page's
  // index.
  connect(pageList_, &QListWidget::currentRowChanged, pages_, &QStackedWidget::setCurrentIndex);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(L("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(L("Cancel"));
  auto* reset = buttons->addButton(L("Reset to defaults"), QDialogButtonBox::ResetRole);
  reset->setObjectName("ResetButton");
  reset->setToolTip(L("Puts the defaults into this page; they are kept when you press OK."));
  connect(reset, &QPushButton::clicked, this, &TFrm_Options::ResetPage);
  connect(buttons, &QDialogButtonBox::accepted, this, &TFrm_Options::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFrm_Options::reject);

  auto* body = new QHBoxLayout();
  body->addWidget(pageList_);
  body->addWidget(pages_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(buttons);
}

void TFrm_Options::ShowPage(int page) {
  // The request is kept within the pages: 20 shows the last one, -1 the first.
  pageList_->setCurrentRow(std::clamp(page, 0, pageList_->count() - 1));
}

// Appends a page after the built ones and returns its index. No field of fields_ is on it, so
// Reset to defaults leaves it alone.
int TFrm_Options::AddPage(const QString& title, QWidget* page) {
  pageList_->addItem(title);
  pages_->addWidget(page);
  pageList_->setFixedWidth(pageList_->sizeHintForColumn(0) + 2 * pageList_->frameWidth() + 16);
  return pageList_->count() - 1;
}

// Follows the list's row through the connection made in BuildPages.
int TFrm_Options::CurrentPage() const { return pages_->currentIndex(); }

void TFrm_Options::ResetPage() {
  // Defaults come from a fresh settings object for the same program folder, and reach only the
  // fields of the page shown.
  const TAuteurSettings defaults(settings_.ProgramFolder());
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fieldPage_[i] == CurrentPage()) fields_[i]->Load(defaults);
}

void TFrm_Options::accept() {
  // A custom disc size outside what a build takes is refused, naming the limit, rather
  // than quietly made into another size.
  if (auto* size = findChild<QComboBox*>("Enc_target_size")) {
    // When no typed number comes out of the text, the check is skipped.
    const std::optional<int64_t> typed = TargetSizeTyped(size->currentText().toStdString());
    if (typed && (*typed < kSmallestTargetSize || *typed > kLargestTargetSize)) {
      for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i]->Name() == "Enc_target_size") ShowPage(fieldPage_[i]);
      // The limit named is the one passed: below kSmallestTargetSize the message names the
      // smallest size, above kLargestTargetSize the largest.
      QMessageBox box(QMessageBox::Warning, L("Target size:"),
                      QString::fromStdString(FormatMessage(
                          TTextStorage::Lookup(*typed < kSmallestTargetSize
                                                   ? "A disc of %d MB is too small: the smallest size is %d MB."
                                                   : "A disc of %d MB is too big: the largest size is %d MB."),
                          *typed < kSmallestTargetSize ? "A disc of %d MB is too small: the smallest size is %d MB."
                                                       : "A disc of %d MB is too big: the largest size is %d MB.",
                          static_cast<int>(*typed),
                          static_cast<int>(*typed < kSmallestTargetSize ? kSmallestTargetSize : kLargestTargetSize))),
                      QMessageBox::Ok, this);
      box.setObjectName("TargetSizeRefused");
      box.exec();
      size->setFocus();
      // The dialog stays open and nothing is stored.
      return;
    }
  }
  auto* folderEdit = findChild<QLineEdit*>("Gen_Workingfolder");
  if (folderEdit) {
    // Surrounding spaces and trailing slashes go, except a lone "/": "/data/dvd//" becomes
    // "/data/dvd".
    std::string folder = folderEdit->text().trimmed().toStdString();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The cleaned text goes back into the field so that Store saves it.
    folderEdit->setText(QString::fromStdString(folder));
    std::error_code ec;
    // An empty folder skips these checks. A path that exists but is not a directory is also
    // offered for creation; the error_code overload does not throw.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      // Without a confirmation hook, or with a no, the dialog stays open and nothing is saved.
      if (!ConfirmFolderCreation || !ConfirmFolderCreation(QString::fromStdString(folder))) return;
      // false with no error set is not a failure here: only an error_code stops the save.
      if (!std::filesystem::create_directories(folder, ec) && ec) {
        QMessageBox::warning(this, L("Creating folder"),
                             L("The folder \"%1\" can't be created: %2")
                                 .arg(QString::fromStdString(folder), QString::fromStdString(ec.message())));
        return;
      }
    }
  }
  // Stored only once both checks have passed, so a refusal leaves settings_ as it was.
  for (auto& field : fields_) field->Store(settings_);
  if (store_) {
    settings_.SaveSettings(*store_);
  } else {
    TKeyValueStore store;
    settings_.SaveSettings(store);
  }
  QDialog::accept();
}

}  // namespace vidoria
