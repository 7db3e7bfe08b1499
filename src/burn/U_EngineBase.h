#pragma once
// The burning engine: the operations the program needs from a disc writer, and the
// events a writer reports. TBurningEngine turns a backend's raw events into the two
// handlers (burn events, log messages) and keeps the media and write state; backends
// are libburn (real drives and the stdio: pseudo-drive) and a simulated drive for tests.
// Events reach the handlers on the main thread only.

#include "app/U_LogConsts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vidoria {

// Event codes (the value's meaning in brackets).
enum TBurnEventCode : int32_t {
  BE_BROWSING = 0,
  BE_CACHING = 1,
  BE_MEDIA_CHANGED = 2,
  BE_MEDIA_REMOVED = 3,
  BE_ERASING = 4,
  BE_FORMATTING = 5,      // [progress 0..65535]
  BE_WRITING = 7,         // [progress 0..65535]
  BE_FINALIZING = 8,      // [progress 0..65535]
  BE_WRITE_FINISHED = 9,  // [completion status]
  BE_MESSAGE = 10,        // text, "Error: ", "Warning: ", "Info: " or "Critical error: " first
  BE_DRIVES_CHANGED = 11, // [new count]
};

// Completion statuses of BE_WRITE_FINISHED.
enum TCompletionStatus : int32_t {
  CS_WRITE_STARTED = 0,
  CS_NO_FILES = 1,
  CS_IFO_MISSING = 2,
  CS_IFO_INVALID = 3,
  CS_NO_ACCESS = 4,
  CS_TOO_BIG = 5,
  CS_MEDIA_NOT_READY = 6,
  CS_ERASE_FAILED = 7,
  CS_NO_TEMP_SPACE = 8,
  CS_IMAGE_FAILED = 9,
  CS_FORMAT_FAILED = 10,
  CS_DEVICE_BUSY = 11,
  CS_DEVICE_INIT_FAILED = 12,
  CS_BUFFERING_FAILED = 13,
  CS_BAD_MEDIA = 14,
  CS_FINALIZE_FAILED = 15,
  CS_FAILED = 16,  // a write error, or aborted by the user
  CS_OK = 17,
};

// Media status: 0 or 1 a writable disc, 2 to 4 not writable.
enum TMediaStatus : int32_t { MS_BLANK = 0, MS_APPENDABLE = 1, MS_NO_MEDIA = 2, MS_NOT_WRITABLE = 3, MS_UNSUITABLE = 4 };

// 1x DVD in the engine's speed unit, kB/s.
constexpr int32_t kDvdSpeed1x = 1385;

struct TWriteSpeed {
  float factor = 0;   // 8 for 8x
  int32_t value = 0;  // kB/s
};

struct TWriterEntry {
  std::string name;
  std::string device;  // "/dev/sr0", "stdio:/path/file.iso"
};

struct TSpeedEntry {
  std::string label;  // "x8", "x2.4"
  int32_t value = 0;
};

// The name of an MMC profile number (128 to 130 are extra); empty for any other code.
std::string MediaTypeName(int32_t code);
// "x8", "x2.4", "x16".
std::string SpeedLabel(float factor);

class TAbstractHeadlessEngine {
 public:
  virtual ~TAbstractHeadlessEngine() = default;

  virtual int32_t GetMediaStatus() = 0;
  virtual int32_t GetWritersCount() = 0;
  virtual std::string GetWriterName(int32_t index) = 0;
  virtual std::string GetWriterDevice(int32_t index) = 0;
  virtual bool SetWriter(int32_t index) = 0;
  virtual int32_t GetMediaType() = 0;
  // Free space in 2048-byte sectors.
  virtual uint32_t EmptyMediaSize() = 0;
  // A readable list of the media types that hold `sectors`.
  virtual std::string GetSuitableMediaList(int64_t sectors) = 0;
  // The speeds of the inserted disc, fastest first.
  virtual std::vector<TWriteSpeed> GetMediaWriteSpeeds() = 0;
  virtual void SetWriteSpeed(int32_t value) = 0;
  virtual bool GetEnablePolling() = 0;
  // While enabled, media and drive events come; enabling reports a disc already there.
  virtual void SetEnablePolling(bool enable) = 0;
  virtual bool GetSendWebStats() = 0;
  virtual void SetSendWebStats(bool send) = 0;
  virtual bool GetDontAutoEject() = 0;
  virtual void SetDontAutoEject(bool dontEject) = 0;
  virtual bool GetPreferDVDRSao() = 0;
  virtual void SetPreferDVDRSao(bool sao) = 0;
  virtual bool OpenTray() = 0;
  // Starts writing the DVD folder and returns at once; progress and outcome come as events.
  virtual void StartWriting(const std::filesystem::path& folder, const std::string& volume) = 0;
  // Stops the write; it then finishes with CS_FAILED.
  virtual int32_t AbortWrite() = 0;
};

class TBurningEngine : public TAbstractHeadlessEngine {
 public:
  using TEventHandler = std::function<void(TBurningEngine& sender, int32_t event, int64_t value)>;

  TEventHandler OnEvent;
  TLogCallback OnLog;
  bool Ready = false;
  bool MediaWritable = false;
  bool WriteInProgress = false;

  TEventHandler GetOnEvent() const { return OnEvent; }
  void SetOnEvent(TEventHandler handler) { OnEvent = std::move(handler); }

  std::vector<TWriterEntry> ListWriters();
  std::vector<TSpeedEntry> ListWriteSpeeds();
  void SetWriteSpeed(const std::vector<TSpeedEntry>& list, size_t index);
  using TAbstractHeadlessEngine::SetWriteSpeed;

  // The options of the next write, the same for every backend. Statistics are never
  // reported, so that flag stays off.
  bool GetSendWebStats() override { return false; }
  void SetSendWebStats(bool) override {}
  bool GetDontAutoEject() override { return dontEject_; }
  void SetDontAutoEject(bool dontEject) override { dontEject_ = dontEject; }
  bool GetPreferDVDRSao() override { return sao_; }
  void SetPreferDVDRSao(bool sao) override { sao_ = sao; }

  // Index of the writer with this device; -1 when none has it.
  int32_t FindWriter(const std::string& device);

 protected:
  // Backends hand every event here, on the main thread; `text` is the message of
  // BE_MESSAGE. Handlers' exceptions stop here: a backend never sees them.
  void Dispatch(int32_t event, int64_t value, const std::string& text = {});

  bool dontEject_ = false;
  bool sao_ = false;
};

}  // namespace vidoria
