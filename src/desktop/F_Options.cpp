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

struct TPageInfo {
  const char* title;
  std::array<const char*, 2> prefixes;  // properties whose names begin so
  const char* note;                     // what the page's settings do not do yet
};

const std::array<TPageInfo, TFrm_Options::pgCount> kPages = {{
    {"General", {"Gen_", nullptr}, nullptr},
    {"Chapters", {"Chap_", nullptr}, nullptr},
    {"Menu", {"Auth_", "Menu_"}, nullptr},
    {"TV format", {"TvFmt_", nullptr}, nullptr},
    {"Burning", {"Burn_", nullptr},
     "Disc burning is not part of this version yet. These choices are kept for it, and "
     "nothing is done with them for now."},
    {"Subtitles", {"Stt_", nullptr}, nullptr},
    {"Audio", {"Aud_", nullptr}, nullptr},
    {"Encoding", {"Enc_", nullptr}, nullptr},
}};

// Captions of the controls. A property missing here is shown under its own name.
const std::map<std::string_view, const char*> kCaptions = {
    {"Gen_Workingfolder", "Working folder:"},
    {"Gen_CheckForUpdate", "Check for updates at start"},
    {"Gen_UpdateAddress", "Update address:"},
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
    {"TvFmt_Resize", "Resize:"},
    {"Burn_On_Dvd", "Burn the DVD after building it"},
    {"Burn_Writer", "Writer:"},
    {"Burn_AddOriginalFilesToDvd", "Add the original files to the DVD"},
    {"Burn_Speed", "Writing speed:"},
    {"Burn_delete_files", "Delete the DVD folder after burning"},
    {"Burn_Send_Stats", "Send statistics to the burning engine"},
    {"Burn_Dont_Eject_At_Completion", "Do not eject the disc at completion"},
    {"Burn_Prefer_SAO_Mode", "Prefer SAO mode"},
    {"Stt_default_language", "Language:"},
    {"Stt_Default_Font", "Font:"},
    {"Stt_relative_position", "Vertical position (%):"},
    {"Stt_auto_select_on_dvd", "First subtitle file is shown by default"},
    {"Aud_default_language", "Language:"},
    {"Aud_format", "Audio format:"},
    {"Aud_auto_select_on_dvd", "First audio track is selected by default"},
    {"Aud_no_fix_gaps", "Don't fix audio gaps"},
    {"Enc_target_size", "Target size:"},
    {"Enc_Conversion_priority", "Conversion priority:"},
    {"Enc_video_qmin", "Video quality:"},
    {"Enc_Quality", "Encoder preset:"},
    {"enc_Log_Engine_Messages", "Log the media library's messages"},
};

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

int PageOf(const std::string& name) {
  for (size_t p = 0; p < kPages.size(); ++p)
    for (const char* prefix : kPages[p].prefixes)
      if (prefix && StartsWithNoCase(name, prefix)) return static_cast<int>(p);
  return TFrm_Options::pgGeneral;
}

QString CaptionOf(const std::string& name) {
  auto it = kCaptions.find(name);
  return it != kCaptions.end() ? QString(it->second) : QString::fromStdString(name);
}

// A text of the dialog in the chosen language.
QString L(const char* english) { return QString::fromStdString(TTextStorage::Lookup(english)); }

bool AskFolderCreation(QWidget* parent, const QString& folder) {
  const QString text = L("The folder \"%1\" doesn't exist.").arg(folder) + "\n" +
                       L("If you continue, this folder will be created.") + "\n" + L("Are you sure?");
  return QMessageBox::question(parent, L("Creating folder"), text) == QMessageBox::Yes;
}

}  // namespace

TFrm_Options::TFrm_Options(TAuteurSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName("Frm_Options");
  setWindowTitle("Options");
  ConfirmFolderCreation = [this](const QString& folder) { return AskFolderCreation(this, folder); };
  BuildPages();
  for (auto& field : fields_) field->Load(settings_);
  ShowPage(pgGeneral);
}

TFrm_Options::~TFrm_Options() = default;

void TFrm_Options::BuildPages() {
  pageList_ = new QListWidget(this);
  pages_ = new QStackedWidget(this);
  std::array<QFormLayout*, pgCount> forms{};
  for (size_t p = 0; p < kPages.size(); ++p) {
    pageList_->addItem(kPages[p].title);
    auto* page = new QWidget(pages_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QString("<b>%1</b>").arg(kPages[p].title), page);
    column->addWidget(heading);
    if (kPages[p].note) {
      auto* note = new QLabel(kPages[p].note, page);
      note->setWordWrap(true);
      column->addWidget(note);
    }
    forms[p] = new QFormLayout();
    forms[p]->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    column->addLayout(forms[p]);
    column->addStretch(1);
    pages_->addWidget(page);
  }
  fields_ = MakeSettingFields(pages_);
  for (auto& field : fields_) {
    const int p = PageOf(field->Name());
    fieldPage_.push_back(p);
    if (field->LabelInside()) {
      if (auto* box = qobject_cast<QCheckBox*>(field->Widget())) box->setText(CaptionOf(field->Name()));
      forms[p]->addRow(field->Row());
    } else {
      forms[p]->addRow(CaptionOf(field->Name()), field->Row());
    }
  }
  pageList_->setFixedWidth(pageList_->sizeHintForColumn(0) + 2 * pageList_->frameWidth() + 16);
  connect(pageList_, &QListWidget::currentRowChanged, pages_, &QStackedWidget::setCurrentIndex);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* reset = buttons->addButton("Reset to defaults", QDialogButtonBox::ResetRole);
  reset->setObjectName("ResetButton");
  reset->setToolTip("Puts the defaults into this page; they are kept when you press OK.");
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
  pageList_->setCurrentRow(std::clamp(page, 0, pageList_->count() - 1));
}

int TFrm_Options::AddPage(const QString& title, QWidget* page) {
  pageList_->addItem(title);
  pages_->addWidget(page);
  pageList_->setFixedWidth(pageList_->sizeHintForColumn(0) + 2 * pageList_->frameWidth() + 16);
  return pageList_->count() - 1;
}

int TFrm_Options::CurrentPage() const { return pages_->currentIndex(); }

void TFrm_Options::ResetPage() {
  const TAuteurSettings defaults(settings_.ProgramFolder());
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fieldPage_[i] == CurrentPage()) fields_[i]->Load(defaults);
}

void TFrm_Options::accept() {
  // A custom disc size outside what a build takes is refused, naming the limit, rather
  // than quietly made into another size.
  if (auto* size = findChild<QComboBox*>("Enc_target_size")) {
    const std::optional<int64_t> typed = TargetSizeTyped(size->currentText().toStdString());
    if (typed && (*typed < kSmallestTargetSize || *typed > kLargestTargetSize)) {
      for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i]->Name() == "Enc_target_size") ShowPage(fieldPage_[i]);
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
      return;
    }
  }
  auto* folderEdit = findChild<QLineEdit*>("Gen_Workingfolder");
  if (folderEdit) {
    std::string folder = folderEdit->text().trimmed().toStdString();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folderEdit->setText(QString::fromStdString(folder));
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      if (!ConfirmFolderCreation || !ConfirmFolderCreation(QString::fromStdString(folder))) return;
      if (!std::filesystem::create_directories(folder, ec) && ec) {
        QMessageBox::warning(this, L("Creating folder"),
                             L("The folder \"%1\" can't be created: %2")
                                 .arg(QString::fromStdString(folder), QString::fromStdString(ec.message())));
        return;
      }
    }
  }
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
