#pragma once
// Real drives through libburn: the optical writers found as /dev/sr*, plus devices the
// caller names (a path, or libburn's "stdio:/path/file.iso" pseudo-drive that writes an
// image file). The image genisoimage makes is streamed into the drive. CD and BD media
// are refused: a DVD-Video folder goes on DVD. Speeds are kB/s (1x DVD = 1385).
//
// libburn is used from one thread at a time (a mutex); the write and the media polling
// run on threads of their own and report through the main-thread dispatcher.

#include "burn/U_EngineBase.h"
#include "platform/Dispatcher.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// libburn's C++ declarations live in namespace burn.
namespace burn {
struct burn_drive;
struct burn_drive_info;
}  // namespace burn

namespace vidoria {

class TLibburnEngine : public TBurningEngine {
 public:
  TLibburnEngine(TMainThreadDispatcher& dispatcher, std::vector<std::string> extraDevices = {});
  // Cancels a running write and waits until the drive is idle before releasing it.
  ~TLibburnEngine() override;

  int32_t GetMediaStatus() override;
  int32_t GetWritersCount() override { return static_cast<int32_t>(devices_.size()); }
  std::string GetWriterName(int32_t index) override;
  std::string GetWriterDevice(int32_t index) override;
  bool SetWriter(int32_t index) override;
  int32_t GetMediaType() override;
  uint32_t EmptyMediaSize() override;
  std::string GetSuitableMediaList(int64_t sectors) override;
  std::vector<TWriteSpeed> GetMediaWriteSpeeds() override;
  void SetWriteSpeed(int32_t value) override { speed_ = value; }
  bool GetEnablePolling() override { return polling_; }
  void SetEnablePolling(bool enable) override;
  bool OpenTray() override;
  void StartWriting(const std::filesystem::path& folder, const std::string& volume) override;
  int32_t AbortWrite() override;

 private:
  void Post(int32_t event, int64_t value, std::string text = {});
  void PostMessages();
  bool Grab(const std::string& device);
  void Release(bool eject);
  int32_t MediaStatusLocked();
  void Write(std::filesystem::path folder, std::string volume);
  void PollLoop();

  TMainThreadDispatcher& dispatcher_;
  std::vector<std::string> devices_;
  int selected_ = -1;
  std::recursive_mutex burnMutex_;
  burn::burn_drive_info* info_ = nullptr;
  burn::burn_drive* drive_ = nullptr;
  int32_t speed_ = 0;
  std::atomic<bool> polling_{false};
  std::atomic<bool> writing_{false};
  std::atomic<bool> abort_{false};
  std::atomic<bool> wrote_{false};  // libburn started a write worker in this engine's life
  std::thread writer_;
  std::thread poller_;
  std::mutex pollMutex_;
  std::condition_variable pollWake_;
  bool stopping_ = false;
  int32_t lastStatus_ = -1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vidoria
