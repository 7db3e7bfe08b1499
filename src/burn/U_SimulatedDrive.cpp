/*
 * Acts as a DVD writer with no hardware. The script methods change the disc and post the media
 * events that a polling drive would, but only while polling is on. StartWriting writes the disc
 * image into a file on a worker thread and reports progress from 0 to 65535. Every event goes
 * through Post, and the shared alive_ flag drops any event still queued after the drive is
 * destroyed.
 */
#include "burn/U_SimulatedDrive.h"

#include "burn/U_IsoImage.h"

namespace vidoria {

TSimulatedDrive::TSimulatedDrive(TMainThreadDispatcher& dispatcher, std::filesystem::path imageFile)
    : dispatcher_(dispatcher), image_(std::move(imageFile)) {
  Ready = true;
}

TSimulatedDrive::~TSimulatedDrive() {
  AbortWrite();
  Join();
  *alive_ = false;
}

void TSimulatedDrive::Post(int32_t event, int64_t value, std::string text) {
  dispatcher_.Post([this, alive = alive_, event, value, text = std::move(text)] {
    if (!*alive) return;
    // The worker posts BE_WRITE_FINISHED last, so joining it here is brief. The join also means
    // Writing() is already false when the handler runs, and a new write may start from that
    // handler.
    if (event == BE_WRITE_FINISHED) Join();
    Dispatch(event, value, text);
  });
}

void TSimulatedDrive::Join() {
  if (worker_.joinable()) worker_.join();
}

void TSimulatedDrive::InsertDisc(const TSimulatedDisc& disc) {
  disc_ = disc;
  if (polling_) Post(BE_MEDIA_CHANGED, 0);
}

void TSimulatedDrive::RemoveDisc() {
  disc_.reset();
  if (polling_) Post(BE_MEDIA_REMOVED, 0);
}

void TSimulatedDrive::DriveMessage(const std::string& text) { Post(BE_MESSAGE, 0, text); }

bool TSimulatedDrive::SetWriter(int32_t index) {
  // Only writer 0 exists. Selecting it again announces a disc that is present, as a fresh grab of
  // a real drive would.
  if (index != 0) return false;
  if (polling_ && disc_) Post(BE_MEDIA_CHANGED, 0);
  return true;
}

std::string TSimulatedDrive::GetSuitableMediaList(int64_t sectors) {
  return sectors <= 2295104 ? "DVD+R, DVD-R, DVD+RW, DVD-RW" : "Dual Layer DVD+R, Dual Layer DVD-R";
}

std::vector<TWriteSpeed> TSimulatedDrive::GetMediaWriteSpeeds() {
  std::vector<TWriteSpeed> list;
  if (disc_)
    for (float f : disc_->speeds) list.push_back({f, static_cast<int32_t>(f * kDvdSpeed1x + 0.5f)});
  return list;
}

void TSimulatedDrive::SetEnablePolling(bool enable) {
  const bool was = polling_;
  polling_ = enable;
  if (enable && !was && disc_) Post(BE_MEDIA_CHANGED, 0);
}

bool TSimulatedDrive::OpenTray() {
  ++TrayOpened;
  RemoveDisc();
  return true;
}

void TSimulatedDrive::StartWriting(const std::filesystem::path& folder, const std::string& volume) {
  // A write still running, or finished but not yet joined, makes this call do nothing. With
  // FailWith set, the write ends at once with that status and no image is written.
  if (worker_.joinable()) return;
  VolumeWritten = volume;
  abort_ = false;
  Post(BE_BROWSING, 0);
  if (FailWith) return Post(BE_WRITE_FINISHED, *FailWith);
  worker_ = std::thread([this, folder, volume] {
    std::string error;
    const bool ok = WriteImageFile(
        folder, volume, image_,
        [this](int64_t done, int64_t total) {
          Post(BE_WRITING, total > 0 ? std::min<int64_t>(done * 65535 / total, 65535) : 0);
        },
        &abort_, error);
    // A cancel is not reported as an error. The finishing events follow either way.
    if (!ok && !abort_) Post(BE_MESSAGE, 0, "Error: " + error);
    Post(BE_FINALIZING, 0);
    Post(BE_WRITE_FINISHED, ok ? CS_OK : CS_FAILED);
  });
}

int32_t TSimulatedDrive::AbortWrite() {
  abort_ = true;
  return 1;
}

}  // namespace vidoria
