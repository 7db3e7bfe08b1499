#include "U_DesktopBurn.h"

#include "burn/U_BurnFolder.h"
#include "burn/U_BurnEngines.h"
#include "F_NoWriter.h"
#include "F_SelectBurner.h"

#include <QMessageBox>
#include <QTimer>

namespace vidoria {

TDesktopBurn::TDesktopBurn(TMainThreadDispatcher& dispatcher, const TAuteurSettings& settings, const TLoggingObject& log,
                           TKeyValueStore* status, QWidget* window)
    : dispatcher_(dispatcher), settings_(settings), log_(log), status_(status), window_(window) {}

TDesktopBurn::~TDesktopBurn() = default;  // the sequence aborts a write, the engine waits for its drive

void TDesktopBurn::MakeEngineOnce() {
  if (engine_) return;
  engine_ = MakeEngine ? MakeEngine() : MakeBurningEngine(dispatcher_);
  engine_->OnLog = log_.LogCallback;
  sequence_ = std::make_unique<TBurnSequence>(*engine_, *this, log_, status_);
}

std::vector<TWriterEntry> TDesktopBurn::Writers() {
  MakeEngineOnce();
  return engine_->ListWriters();
}

bool TDesktopBurn::Ready(const std::filesystem::path& dvdFolder) {
  MakeEngineOnce();
  if (engine_->GetWritersCount() == 0) {
    log_.Log(EVT_WARNING, "No DVD writer was found: the DVD folder is kept but not burned.");
    if (Unattended && Unattended()) return false;
    // Not modal to the event loop: the build's follow-up ends at once (its "Operation
    // complete." included) and the dialog waits for the user meanwhile.
    auto* dialog = new TFrm_NoWriter(BurnFolderOf(dvdFolder), window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::accepted, dialog, [save = SaveAsIso, folder = BurnFolderOf(dvdFolder)] {
      if (save) save(folder);
    });
    dialog->open();
    return false;
  }
  return true;
}

TBurnOptions TDesktopBurn::Options() const {
  TBurnOptions options;
  options.writer = settings_.Burn_Writer();
  options.speed = settings_.Burn_Speed().empty() ? "Max" : settings_.Burn_Speed();
  options.dontEject = settings_.Burn_Dont_Eject_At_Completion();
  options.preferSao = settings_.Burn_Prefer_SAO_Mode();
  return options;
}

bool TDesktopBurn::Start(const std::filesystem::path& dvdFolder, std::function<void(bool ok)> done) {
  if (!Ready(dvdFolder)) return false;
  sequence_->Options = Options();
  sequence_->Volume = DvdVolumeName(dvdFolder, MenuTitle ? MenuTitle() : std::string(), true);
  sequence_->DeleteBuiltFolder = settings_.Burn_delete_files();
  return sequence_->Start(dvdFolder, std::move(done));
}

bool TDesktopBurn::BurnExisting(const std::filesystem::path& folder, std::function<void(bool ok)> done) {
  if (const QString refusal = DvdFolderRefusal(folder); !refusal.isEmpty()) {
    log_.LogFmt(EVT_ERROR, "%s", refusal.toStdString());
    if (ShowRefusal) ShowRefusal(refusal);
    else if (!(Unattended && Unattended())) QMessageBox::warning(window_, QString("Vidoria"), refusal);
    return false;
  }
  if (!Ready(folder)) return false;
  // The disc is named after the folder, not after the menu of whatever project is open.
  return sequence_->StartBurn(folder, DvdVolumeName(BurnFolderOf(folder), {}, false), Options(), std::move(done));
}

void TDesktopBurn::Cancel() {
  if (sequence_) sequence_->Cancel();
}

bool TDesktopBurn::RunMediaCheck(TMediaCheck& check) {
  TFrm_SelectBurner dialog(check, window_);
  if (Unattended && Unattended()) {
    // The countdown starts the burn by itself once a disc is accepted; without one,
    // nobody is there to insert it.
    QTimer::singleShot(std::chrono::seconds(TMediaCheck::kCountdown + 15), &dialog, [&check] {
      if (!check.Accepted) check.Close(false);
    });
  }
  return dialog.exec() == QDialog::Accepted;
}

void TDesktopBurn::StatusText(const std::string& text) {
  if (OnStatus) OnStatus(text);
}

void TDesktopBurn::Progress(int value, const std::string& caption) {
  if (OnProgress) OnProgress(value, caption);
}

}  // namespace vidoria
