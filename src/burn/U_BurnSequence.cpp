/*
 * Drives one burn of a DVD folder through a TBurningEngine and reports to an IBurnView. Begin
 * sizes the image, runs the media check through the view, then hooks the engine's events and
 * starts the write. BurnEvent turns each event into status text and progress, and BurnCompleted
 * settles the outcome. The active_ flag refuses a second Begin while a write runs and lets the
 * destructor abort it.
 */
#include "burn/U_BurnSequence.h"

#include "burn/U_BurnFolder.h"
#include "burn/U_IsoImage.h"
#include "app/U_CompletionStatus.h"

#include <algorithm>

namespace vidoria {
namespace fs = std::filesystem;

namespace {
std::string T(std::string_view text) { return TTextStorage::Lookup(text); }
}  // namespace

TBurnSequence::TBurnSequence(TBurningEngine& engine, IBurnView& view, const TLoggingObject& log,
                             TKeyValueStore* status)
    : engine_(engine), view_(view), log_(log), status_(status) {}

// Clearing the handler stops the engine from calling into this object once it is gone.
TBurnSequence::~TBurnSequence() {
  if (active_) engine_.AbortWrite();
  engine_.SetOnEvent(nullptr);
}

std::string TBurnSequence::CompletionText(int32_t status) {
  // The table is indexed by TCompletionStatus, so its 18 entries must keep the order from
  // CS_WRITE_STARTED (0) to CS_OK (17).
  static const char* const kTexts[] = {
      "Write init ok - write process has started",
      "Write Failed - No files in the folder",
      "Write Failed - IFO / BUP missing",
      "Write Failed - IFO contains invalid data. Will not work on some dvd players",
      "Write Failed - Cannot get access to files",
      "Write Failed - Files are too big to fit on a DVD+/-R(W)",
      "Write Failed - Media is not ready to be written",
      "Write Failed - Erasure of RW media failed",
      "Write Failed - Not enough space in temp folder",
      "Write Failed - Image cannot be built (out of space?)",
      "Write Failed - Media formatting failed",
      "Write Failed - Device is busy",
      "Write Failed - initialization of writing device failed",
      "Write Failed - Failed to start data buffering (out of memory?)",
      "Write Failed - Bad Media",
      "Write maybe good but finalization process has failed",
      "Write Failed - write error or aborted by user",
      "Writing successfully completed",
  };
  // A status outside 0..CS_OK, such as -1 or 18, gets the generic text instead of an index past
  // the table.
  if (status >= 0 && status <= CS_OK) return T(kTexts[status]);
  return T("Unknown write completion status");
}

void TBurnSequence::Publish(const char* value) {
  if (!status_) return;
  PublishCompletionStatus(*status_, value);
}

bool TBurnSequence::Begin(const fs::path& picked, const std::string& volume, const TBurnOptions& chosen,
                          bool deleteAfter, std::function<void(bool ok)> done) {
  if (active_) return false;
  folder_ = BurnFolderOf(picked);
  // An empty volume falls back to the burn folder's last component. Either way the name is cut to
  // the disc's limits.
  std::string name = FitVolumeName(volume.empty() ? DvdVolumeName(folder_, {}, false) : volume);
  TBurnOptions options = chosen;
  view_.StatusText({});
  // The image's own size, file-system structures included, is what the disc must hold.
  std::string error;
  // A negative count means genisoimage refused the folder. Its message goes to the log, and the
  // view shows the image-failed text.
  const int64_t required = ImageSectors(folder_, name, error);
  if (required < 0) {
    log_.LogFmt(EVT_ERROR, "%s", error);
    view_.StatusText(CompletionText(CS_IMAGE_FAILED));
    return false;
  }
  {
    // The check's fields carry the defaults in, the view may change them, and the changed values
    // are read back after it closes.
    TMediaCheck check(engine_);
    check.Volume = name;
    check.Eject = !options.dontEject;
    check.DeleteAllowed = deleteAfter;
    check.DeleteFolder = deleteAfter;
    check.Open(options.writer, required, options.speed);
    // A cancelled check returns before any state is set, so active_ stays false and done is never
    // called.
    if (!view_.RunMediaCheck(check)) return false;
    // The name's length does not change the image's size: its field is fixed.
    if (!check.Volume.empty()) name = FitVolumeName(check.Volume);
    options.dontEject = !check.Eject;
    // Deletion needs both the caller's permission and the check's consent: the check can turn it
    // off but never on.
    deleteAfter = deleteAfter && check.DeleteFolder;
  }
  deleteAfter_ = deleteAfter;
  done_ = std::move(done);
  view_.StatusText(T("Burn sequence started..."));
  // The handler captures this, which is why the destructor clears it.
  engine_.SetOnEvent([this](TBurningEngine&, int32_t event, int64_t value) { BurnEvent(event, value); });
  // Statistics go nowhere: the flag is kept off whatever the settings say.
  engine_.SetSendWebStats(false);
  engine_.SetDontAutoEject(options.dontEject);
  engine_.SetPreferDVDRSao(options.preferSao);
  log_.LogFmt(EVT_INFO, "Burned folder: \"%s\"", folder_.string());
  log_.LogFmt(EVT_INFO, "Media name: \"%s\"", name);
  active_ = true;
  // LastStatus reads -1 until this write has ended.
  lastStatus_ = -1;
  engine_.StartWriting(folder_, name);
  return true;
}

void TBurnSequence::Cancel() {
  if (!active_) return;
  view_.StatusText(T("Aborting burn sequence..."));
  engine_.AbortWrite();
}

void TBurnSequence::BurnEvent(int32_t event, int64_t value) {
  // Values outside 0..65535 are clamped before they are narrowed to int.
  const int progress = static_cast<int>(std::clamp<int64_t>(value, 0, 65535));
  switch (event) {
    case BE_BROWSING:
      burning_ = true;
      view_.StatusText(T("Browsing files..."));
      Publish("burning");
      break;
    case BE_CACHING: view_.StatusText(T("Caching files...")); break;
    case BE_ERASING: view_.StatusText(T("Erasing...")); break;
    case BE_FORMATTING:
      view_.StatusText(T("Formatting..."));
      view_.Progress(progress, "Vidoria");
      break;
    case BE_WRITING: {
      // Example: progress 32768 gives 32768 * 100 / 65535, shown as "Vidoria - 50.0%".
      const double percent = progress * 100.0 / 65535;
      view_.StatusText(T("Writing..."));
      view_.Progress(progress, SafeFormat("%s - %2.1f%%", std::string("Vidoria"), percent));
      break;
    }
    case BE_FINALIZING:
      view_.StatusText(T("Finalizing..."));
      view_.Progress(progress, "Vidoria");
      break;
    // For this event the value is the completion status.
    case BE_WRITE_FINISHED: BurnCompleted(static_cast<int32_t>(value)); break;
    case BE_DRIVES_CHANGED: log_.LogFmt(EVT_INFO, "Number of CD/DVD devices changed. Now %d", value); break;
    default: break;
  }
}

void TBurnSequence::BurnCompleted(int32_t status) {
  view_.StatusText(CompletionText(status));
  // The start of a write is no outcome: the write goes on and its end follows.
  if (status == CS_WRITE_STARTED || !active_) return;
  active_ = false;
  burning_ = false;
  lastStatus_ = status;
  const bool ok = status == CS_OK;
  Publish(ok ? "ok" : "failed");
  // Only CS_OK deletes, and only when both the caller and the check allowed it.
  if (ok && deleteAfter_) DeleteBurnedFolder(folder_, log_);
  // done_ is moved out before the call, so it runs once and a new Begin from inside it gets a
  // fresh slot.
  if (auto done = std::move(done_)) done(ok);
}

}  // namespace vidoria
