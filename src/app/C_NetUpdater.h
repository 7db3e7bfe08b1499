#pragma once
// The update check: asks the web site, on a thread of its own, whether a newer version
// exists. At most every few days (or after the program's version changed) when run
// automatically, always when forced. Everything the front end sees (the question, the
// report, the failure) runs on the main thread through the dispatcher, and the records
// of the last check are written there too, only after a valid answer.

#include "app/U_HttpGet.h"
#include "platform/Dispatcher.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vidoria {

class TKeyValueStore;

class TNetUpdater {
 public:
  using Clock = std::chrono::system_clock;

  TNetUpdater(TMainThreadDispatcher& dispatcher, TKeyValueStore& store);
  // Stops a running request and waits for its thread; returns at once even while the
  // server hangs.
  ~TNetUpdater();
  TNetUpdater(const TNetUpdater&) = delete;
  TNetUpdater& operator=(const TNetUpdater&) = delete;

  bool CheckOnFirstLaunch = true;
  bool CheckIfVersionChange = true;
  std::string DownloadPage;
  std::string WebBaseForUpdateFiles;
  std::string ControlFile = "update/vidoria.htm";
  int DaysBetweenCheck = 5;
  std::string SaveKey = "Software\\Qor\\Vidoria\\NetUpdate";
  std::string CurrentVersion = VIDORIA_VERSION;
  THttpRequest RequestTemplate;  // time-outs and body cap; the address is filled in
  std::function<Clock::time_point()> Now = [] { return Clock::now(); };

  // All three run on the main thread. Without OnUpdateCheckRequest the request goes out.
  std::function<bool()> OnUpdateCheckRequest;
  std::function<void(bool updateAvailable)> OnUpdateCheckReport;
  std::function<void(const std::string& reason, int code)> OnUpdateCheckFailure;

  // Main thread. Nothing while a check runs, without an address, or when the throttle
  // says the last check is recent enough (unless forced).
  void CheckForUpdate(bool forced);
  bool Running() const;
  // Whether an automatic check would go out now.
  bool CheckDue() const;
  std::string LatestVersion() const { return latest_; }
  bool UpdateAvailable() const { return available_; }

  static constexpr int kIrrelevantDataCode = 100;

 private:
  struct Shared;
  void Run(std::shared_ptr<Shared> shared, std::string url);

  TMainThreadDispatcher& dispatcher_;
  TKeyValueStore& store_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::string latest_;
  bool available_ = false;
};

// The answer to "Check for update": whether the request goes out, and the settings it
// leaves. "Do not ask again" with Yes stops asking; with No it turns the check off, so
// the user is not connected against the answer just given.
struct TUpdatePromptOutcome {
  bool Allowed;
  bool CheckForUpdate;
  bool BypassPrompt;
};
TUpdatePromptOutcome UpdatePromptOutcome(bool answeredYes, bool doNotAskAgain, bool bypassBefore);

}  // namespace vidoria
