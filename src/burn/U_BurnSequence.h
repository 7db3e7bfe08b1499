#pragma once
// The burn of a DVD folder from start to end, without a window: the media check, the
// write, its progress texts and its outcome. It takes a folder, whoever made it: the
// workflow runs it after a build, and it also serves "Burn existing DVD" and the command
// line's burn. Every outcome of a write ends the burn: only CS_OK counts as success.

#include "burn/U_EngineBase.h"
#include "burn/U_MediaCheck.h"
#include "platform/KeyValueStore.h"

#include <filesystem>
#include <functional>
#include <string>

namespace vidoria {

class IBurnView {
 public:
  virtual ~IBurnView() = default;
  // Runs the check until it closes (a modal dialog, a terminal loop, a test script);
  // true when the write may start.
  virtual bool RunMediaCheck(TMediaCheck& check) = 0;
  // The status bar and the tray hint.
  virtual void StatusText(const std::string& text) = 0;
  // 0..65535 while writing; `caption` is the window title ("Vidoria - 42.0%"), or
  // "Vidoria" again when the write ends.
  virtual void Progress(int value, const std::string& caption) = 0;
};

// How a write goes. Whether the folder is deleted afterwards is no option of a write:
// only the burn of a build's folder (Start) may delete, and only the folder it was handed
// by the build that just made it.
struct TBurnOptions {
  std::string writer;          // device; the first writer when none matches
  std::string speed = "Max";   // "Max", "8x", "2.4x"
  bool dontEject = false;
  bool preferSao = false;
};

class TBurnSequence {
 public:
  // `status`, when given, receives "Completion_Status" ("burning", "ok", "failed").
  TBurnSequence(TBurningEngine& engine, IBurnView& view, const TLoggingObject& log, TKeyValueStore* status = nullptr);
  // A write still running is aborted; the engine waits for its drive.
  ~TBurnSequence();

  // The options and volume name a burn of a build's folder (Start) uses.
  TBurnOptions Options;
  std::string Volume;
  // After a good burn, Start removes what the build put into its folder
  // ("Delete the DVD folder after burning").
  bool DeleteBuiltFolder = false;

  // Checks the media, then starts writing `folder` (the folder holding VIDEO_TS, or
  // VIDEO_TS itself). False when the check was cancelled or the image can't be made;
  // otherwise `done(ok)` comes once, when the write has ended. The folder is the
  // user's ("Burn existing DVD", the command line's burn): it is never deleted.
  bool StartBurn(const std::filesystem::path& folder, const std::string& volume, const TBurnOptions& options,
                 std::function<void(bool ok)> done) {
    return Begin(folder, volume, options, false, std::move(done));
  }

  // After a build: `dvdFolder` is the folder the build has just made.
  bool Start(const std::filesystem::path& dvdFolder, std::function<void(bool ok)> done) {
    return Begin(dvdFolder, Volume, Options, DeleteBuiltFolder, std::move(done));
  }
  // Asks the engine to stop; the write then ends as failed.
  void Cancel();

  bool Burning() const { return burning_; }
  int32_t LastStatus() const { return lastStatus_; }

  // The status bar text of a completion status.
  static std::string CompletionText(int32_t status);

 private:
  bool Begin(const std::filesystem::path& folder, const std::string& volume, const TBurnOptions& options,
             bool deleteAfter, std::function<void(bool ok)> done);
  void BurnEvent(int32_t event, int64_t value);
  void BurnCompleted(int32_t status);
  void Publish(const char* status);

  TBurningEngine& engine_;
  IBurnView& view_;
  const TLoggingObject& log_;
  TKeyValueStore* status_;
  std::filesystem::path folder_;
  bool deleteAfter_ = false;
  bool active_ = false;   // a write was started and has not ended
  bool burning_ = false;  // the engine reported the start
  int32_t lastStatus_ = -1;
  std::function<void(bool)> done_;
};

}  // namespace vidoria
