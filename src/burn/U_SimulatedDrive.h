#pragma once
// A drive without hardware: one writer whose disc (type, free space, speeds), its
// removal, drive messages and the outcome of a write are set by the caller. A good
// write puts the same image a real one burns into a file. Events come through the
// main-thread dispatcher, like a real drive's.

#include "burn/U_EngineBase.h"
#include "platform/Dispatcher.h"

#include <atomic>
#include <optional>
#include <thread>

namespace vidoria {

struct TSimulatedDisc {
  int32_t mediaType = 27;          // DVD+R
  int32_t status = MS_BLANK;
  uint32_t freeSectors = 2295104;  // a single-layer disc
  std::vector<float> speeds = {16, 8, 4, 2.4f};
};

class TSimulatedDrive : public TBurningEngine {
 public:
  TSimulatedDrive(TMainThreadDispatcher& dispatcher, std::filesystem::path imageFile);
  ~TSimulatedDrive() override;

  // ---- the script ----
  void InsertDisc(const TSimulatedDisc& disc);
  void RemoveDisc();
  void DriveMessage(const std::string& text);
  // A write ends with this status without writing; unset, the image is written.
  std::optional<int32_t> FailWith;

  // ---- what the program did ----
  int32_t SpeedSet = 0;
  int TrayOpened = 0;
  std::string VolumeWritten;
  bool Writing() const { return worker_.joinable(); }

  int32_t GetMediaStatus() override { return disc_ ? disc_->status : MS_NO_MEDIA; }
  int32_t GetWritersCount() override { return 1; }
  std::string GetWriterName(int32_t index) override { return index == 0 ? "Simulated DVD writer" : ""; }
  std::string GetWriterDevice(int32_t index) override { return index == 0 ? "stdio:" + image_.string() : ""; }
  bool SetWriter(int32_t index) override;
  int32_t GetMediaType() override { return disc_ ? disc_->mediaType : 0; }
  uint32_t EmptyMediaSize() override { return disc_ ? disc_->freeSectors : 0; }
  std::string GetSuitableMediaList(int64_t sectors) override;
  std::vector<TWriteSpeed> GetMediaWriteSpeeds() override;
  void SetWriteSpeed(int32_t value) override { SpeedSet = value; }
  bool GetEnablePolling() override { return polling_; }
  void SetEnablePolling(bool enable) override;
  bool OpenTray() override;
  void StartWriting(const std::filesystem::path& folder, const std::string& volume) override;
  int32_t AbortWrite() override;

 private:
  void Post(int32_t event, int64_t value, std::string text = {});
  void Join();

  TMainThreadDispatcher& dispatcher_;
  std::filesystem::path image_;
  std::optional<TSimulatedDisc> disc_;
  bool polling_ = false;
  std::thread worker_;
  std::atomic<bool> abort_{false};
  // Events posted by a worker that outlives nothing: cleared when the drive goes.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vidoria
