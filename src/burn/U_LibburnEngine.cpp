#include "burn/U_LibburnEngine.h"

#include "burn/U_IsoImage.h"

#include <libburn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>

namespace vidoria {
namespace fs = std::filesystem;
using namespace burn;

namespace {

bool IsStdio(const std::string& device) { return device.rfind("stdio:", 0) == 0; }

bool UnsuitableProfile(int profile) {
  // CD (0x08..0x0a) and BD (0x40..0x43) media: a DVD-Video disc needs a DVD.
  return (profile >= 0x08 && profile <= 0x0a) || (profile >= 0x40 && profile <= 0x43);
}

std::string SysText(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

TLibburnEngine::TLibburnEngine(TMainThreadDispatcher& dispatcher, std::vector<std::string> extraDevices)
    : dispatcher_(dispatcher) {
  Ready = burn_initialize() == 1;
  // Messages are fetched and logged by us, not printed on stderr.
  burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"), const_cast<char*>("vidoria: "));
  std::error_code ec;
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/dev", ec))
    if (std::regex_match(entry.path().filename().string(), std::regex("sr[0-9]+"))) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  devices_ = std::move(found);
  for (auto& d : extraDevices)
    if (std::find(devices_.begin(), devices_.end(), d) == devices_.end()) devices_.push_back(std::move(d));
  poller_ = std::thread([this] { PollLoop(); });
}

TLibburnEngine::~TLibburnEngine() {
  {
    std::lock_guard lock(pollMutex_);
    stopping_ = true;
  }
  pollWake_.notify_all();
  if (poller_.joinable()) poller_.join();
  AbortWrite();
  // The write thread returns only once the drive is idle again.
  if (writer_.joinable()) writer_.join();
  *alive_ = false;
  Release(false);
  // libburn's own write worker reports the drive idle a moment before it ends, and its
  // last steps still use the library's message queue, which burn_finish frees; there is
  // no way to join it, so it is given time to end (a failed write ends at once, and the
  // worker of a quick failure was seen crashing at exit without this).
  if (wrote_) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (Ready) burn_finish();
}

void TLibburnEngine::Post(int32_t event, int64_t value, std::string text) {
  dispatcher_.Post([this, alive = alive_, event, value, text = std::move(text)] {
    if (!*alive) return;
    if (event == BE_WRITE_FINISHED && writer_.joinable()) writer_.join();
    Dispatch(event, value, text);
  });
}

void TLibburnEngine::PostMessages() {
  char text[BURN_MSGS_MESSAGE_LEN], severity[80];
  int code = 0, osErrno = 0;
  while (burn_msgs_obtain(const_cast<char*>("NOTE"), &code, text, &osErrno, severity) == 1) {
    const std::string s = severity;
    const char* prefix = s == "FATAL" || s == "ABORT"                       ? "Critical error: "
                         : s == "FAILURE" || s == "SORRY" || s == "MISHAP" ? "Error: "
                         : s == "WARNING"                                   ? "Warning: "
                                                                            : "Info: ";
    Post(BE_MESSAGE, 0, prefix + std::string(text));
  }
}

std::string TLibburnEngine::GetWriterName(int32_t index) {
  if (index < 0 || index >= GetWritersCount()) return {};
  const std::string& device = devices_[static_cast<size_t>(index)];
  if (IsStdio(device)) return "Image file " + device.substr(6);
  const fs::path sys = fs::path("/sys/class/block") / fs::path(device).filename() / "device";
  const std::string name = SysText(sys / "vendor") + " " + SysText(sys / "model");
  return name == " " ? device : name + " (" + device + ")";
}

std::string TLibburnEngine::GetWriterDevice(int32_t index) {
  return index >= 0 && index < GetWritersCount() ? devices_[static_cast<size_t>(index)] : std::string();
}

bool TLibburnEngine::Grab(const std::string& device) {
  std::lock_guard lock(burnMutex_);
  char adr[BURN_DRIVE_ADR_LEN];
  std::string address = device;
  if (!IsStdio(device) && burn_drive_convert_fs_adr(const_cast<char*>(device.c_str()), adr) > 0) address = adr;
  const int ok = burn_drive_scan_and_grab(&info_, const_cast<char*>(address.c_str()), 1);
  PostMessages();
  if (ok == 1) {
    drive_ = info_[0].drive;
    return true;
  }
  info_ = nullptr;
  if (!IsStdio(device) && access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
    Post(BE_MESSAGE, 0,
         "Error: No permission to use " + device +
             ". Add your user to the cdrom group (sudo adduser $USER cdrom), then log out and in again.");
  else
    Post(BE_MESSAGE, 0, "Error: The drive " + device + " can't be opened.");
  return false;
}

void TLibburnEngine::Release(bool eject) {
  std::lock_guard lock(burnMutex_);
  if (!drive_) return;
  burn_drive_release(drive_, eject ? 1 : 0);
  burn_drive_info_free(info_);
  drive_ = nullptr;
  info_ = nullptr;
}

bool TLibburnEngine::SetWriter(int32_t index) {
  if (writing_ || index < 0 || index >= GetWritersCount()) return false;
  Release(false);
  selected_ = index;
  lastStatus_ = -1;
  const bool ok = Grab(devices_[static_cast<size_t>(index)]);
  if (polling_) pollWake_.notify_all();
  return ok;
}

int32_t TLibburnEngine::MediaStatusLocked() {
  if (!drive_) return MS_NO_MEDIA;
  switch (burn_disc_get_status(drive_)) {
    case BURN_DISC_BLANK: break;
    case BURN_DISC_APPENDABLE: break;
    case BURN_DISC_EMPTY: return MS_NO_MEDIA;
    case BURN_DISC_FULL: return MS_NOT_WRITABLE;
    default: return MS_UNSUITABLE;
  }
  int profile = 0;
  char name[80];
  if (burn_disc_get_profile(drive_, &profile, name) == 1 && UnsuitableProfile(profile)) return MS_UNSUITABLE;
  return burn_disc_get_status(drive_) == BURN_DISC_BLANK ? MS_BLANK : MS_APPENDABLE;
}

int32_t TLibburnEngine::GetMediaStatus() {
  std::lock_guard lock(burnMutex_);
  return MediaStatusLocked();
}

int32_t TLibburnEngine::GetMediaType() {
  std::lock_guard lock(burnMutex_);
  int profile = 0;
  char name[80];
  if (!drive_ || burn_disc_get_profile(drive_, &profile, name) != 1) return 0;
  // An image file is a disc on a hard disk.
  return profile == 0xffff || profile == 0 ? 1 : profile;
}

uint32_t TLibburnEngine::EmptyMediaSize() {
  std::lock_guard lock(burnMutex_);
  if (!drive_) return 0;
  int64_t bytes = burn_disc_available_space(drive_, nullptr);
  // An image file cannot grow past this process's file size limit either: libburn
  // counts the file system's free space only, and a write that hits the limit fails
  // half-way instead of being refused up front.
  rlimit limit{};
  if (selected_ >= 0 && IsStdio(devices_[static_cast<size_t>(selected_)]) && getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    std::error_code ec;
    const fs::path file = devices_[static_cast<size_t>(selected_)].substr(6);
    if (!fs::exists(file, ec) || fs::is_regular_file(file, ec))
      bytes = std::min<int64_t>(bytes, static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX)));
  }
  return static_cast<uint32_t>(std::clamp<int64_t>(bytes / kSectorBytes, 0, UINT32_MAX));
}

std::string TLibburnEngine::GetSuitableMediaList(int64_t sectors) {
  return sectors <= 2295104 ? "DVD-R, DVD+R, DVD-RW, DVD+RW, DVD-RAM" : "Dual Layer DVD-R, Dual Layer DVD+R";
}

std::vector<TWriteSpeed> TLibburnEngine::GetMediaWriteSpeeds() {
  std::lock_guard lock(burnMutex_);
  std::vector<int32_t> values;
  burn_speed_descriptor* list = nullptr;
  if (drive_ && burn_drive_get_speedlist(drive_, &list) == 1) {
    for (burn_speed_descriptor* d = list; d; d = d->next)
      if (d->write_speed > 0) values.push_back(d->write_speed);
    burn_drive_free_speedlist(&list);
  }
  std::sort(values.begin(), values.end(), std::greater<>());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::vector<TWriteSpeed> speeds;
  for (int32_t v : values)
    speeds.push_back({std::round(static_cast<float>(v) / kDvdSpeed1x * 10) / 10, v});
  return speeds;
}

void TLibburnEngine::SetEnablePolling(bool enable) {
  polling_ = enable;
  if (enable) {
    // A disc already in the drive is reported as if it had just arrived.
    lastStatus_ = -1;
    pollWake_.notify_all();
  }
}

void TLibburnEngine::PollLoop() {
  std::unique_lock lock(pollMutex_);
  while (!stopping_) {
    pollWake_.wait_for(lock, std::chrono::seconds(1));
    if (stopping_) break;
    if (!polling_ || writing_) continue;
    int32_t status = MS_NO_MEDIA;
    {
      std::lock_guard burn(burnMutex_);
      if (!drive_) continue;
      // Only real drives change their disc; re-assessing notices a new one.
      if (!IsStdio(devices_[static_cast<size_t>(selected_)]) && burn_drive_get_status(drive_, nullptr) == BURN_DRIVE_IDLE)
        burn_drive_re_assess(drive_, 0);
      status = MediaStatusLocked();
      PostMessages();
    }
    if (status == lastStatus_) continue;
    const bool present = status != MS_NO_MEDIA;
    lastStatus_ = status;
    Post(present ? BE_MEDIA_CHANGED : BE_MEDIA_REMOVED, 0);
  }
}

bool TLibburnEngine::OpenTray() {
  if (writing_ || selected_ < 0) return false;
  const bool stdio = IsStdio(devices_[static_cast<size_t>(selected_)]);
  Release(!stdio);
  // Grabbed again at once, so that the next disc is noticed.
  return Grab(devices_[static_cast<size_t>(selected_)]);
}

void TLibburnEngine::StartWriting(const fs::path& folder, const std::string& volume) {
  if (writing_ || !drive_) {
    Post(BE_WRITE_FINISHED, drive_ ? CS_DEVICE_BUSY : CS_DEVICE_INIT_FAILED);
    return;
  }
  if (writer_.joinable()) writer_.join();
  writing_ = true;
  abort_ = false;
  writer_ = std::thread([this, folder, volume] { Write(folder, volume); });
}

int32_t TLibburnEngine::AbortWrite() {
  abort_ = true;
  std::lock_guard lock(burnMutex_);
  if (writing_ && drive_) burn_drive_cancel(drive_);
  return 1;
}

void TLibburnEngine::Write(fs::path folder, std::string volume) {
  Post(BE_BROWSING, 0);
  auto finish = [this](int32_t status) {
    writing_ = false;
    Post(BE_WRITE_FINISHED, status);
  };
  std::string error;
  const int64_t sectors = ImageSectors(folder, volume, error);
  if (sectors < 0) {
    Post(BE_MESSAGE, 0, "Error: " + error);
    return finish(CS_IMAGE_FAILED);
  }
  TImageStream image;
  if (!image.Open(folder, volume, error)) {
    Post(BE_MESSAGE, 0, "Error: " + error);
    return finish(CS_IMAGE_FAILED);
  }
  Post(BE_CACHING, 0);
  burn_disc* disc = burn_disc_create();
  burn_session* session = burn_session_create();
  burn_track* track = burn_track_create();
  burn_disc_add_session(disc, session, BURN_POS_END);
  burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
  // libburn owns and closes the pipe from here on.
  burn_source* source = burn_fd_source_new(image.ReleaseFd(), -1, static_cast<off_t>(sectors * kSectorBytes));
  burn_track_set_source(track, source);
  burn_session_add_track(session, track, BURN_POS_END);
  burn_source_free(source);

  burn_write_opts* opts = nullptr;
  bool started = false;
  {
    std::lock_guard lock(burnMutex_);
    opts = burn_write_opts_new(drive_);
    burn_write_opts_set_perform_opc(opts, 0);
    burn_write_opts_set_multi(opts, 0);
    burn_write_opts_set_underrun_proof(opts, 1);
    burn_write_opts_set_simulate(opts, 0);
    char reasons[BURN_REASONS_LEN];
    if (!sao_) burn_write_opts_set_write_type(opts, BURN_WRITE_TAO, BURN_BLOCK_MODE1);
    if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE) {
      Post(BE_MESSAGE, 0, std::string("Error: The disc can't be written: ") + reasons);
    } else if (!abort_) {
      burn_drive_set_speed(drive_, 0, speed_);
      burn_disc_write(opts, disc);
      started = true;
      wrote_ = true;
    }
    PostMessages();
  }
  if (started) {
    // Wait for the drive to start, then for it to become idle again.
    for (;;) {
      burn_progress progress{};
      enum burn_drive_status status;
      {
        std::lock_guard lock(burnMutex_);
        status = burn_drive_get_status(drive_, &progress);
        PostMessages();
      }
      if (status == BURN_DRIVE_IDLE) break;
      if (status == BURN_DRIVE_WRITING && progress.sectors > 0)
        Post(BE_WRITING, std::min<int64_t>(int64_t{progress.sector} * 65535 / progress.sectors, 65535));
      else if (status == BURN_DRIVE_CLOSING_TRACK || status == BURN_DRIVE_CLOSING_SESSION)
        Post(BE_FINALIZING, 0);
      usleep(250000);
    }
  }
  bool good = false;
  {
    std::lock_guard lock(burnMutex_);
    good = started && burn_drive_wrote_well(drive_) && !abort_;
  }
  // A write that ended early (a write error, a full target, a cancel) reads no more of
  // the image: genisoimage, blocked on the full pipe, is stopped rather than waited for
  // forever. Stopped so, its complaint would only echo the drive's, already logged; one
  // that had failed by itself (an unreadable file) says why.
  const bool stopped = !good && image.Kill();
  std::string imageError;
  const bool imageOk = image.Finish(imageError);
  {
    std::lock_guard lock(burnMutex_);
    burn_write_opts_free(opts);
    burn_disc_free(disc);
    burn_session_free(session);
    burn_track_free(track);
    PostMessages();
  }
  if (!imageOk && !stopped && !abort_) Post(BE_MESSAGE, 0, "Error: " + imageError);
  good = good && imageOk;
  if (good && !dontEject_ && !IsStdio(devices_[static_cast<size_t>(selected_)])) {
    Release(true);
    Grab(devices_[static_cast<size_t>(selected_)]);
  }
  finish(good ? CS_OK : CS_FAILED);
}

}  // namespace vidoria
