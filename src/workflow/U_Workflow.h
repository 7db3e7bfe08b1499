#pragma once
// What happens around a build in the desktop program, without any window: the states
// (idle, converting, copying originals, burning), the "Build DVD" command that starts a
// build or cancels one, the follow-up chain after it (originals, then burning, then the
// finish step: shut down, close or tell the user), the status values other programs read,
// and the progress and time texts. The window implements IWorkflowView; tests use fakes.

#include "app/C_TextStorage.h"
#include "engine/U_Session.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vidoria {

enum class TWorkState { Idle, Converting, CopyingOriginals, Burning };

// What the controller needs from the window. In unattended runs it never asks.
class IWorkflowView {
 public:
  virtual ~IWorkflowView() = default;
  virtual bool AskYesNo(const std::string& question) = 0;
  virtual void ShowInfo(const std::string& text) = 0;
  virtual void ShowWarning(const std::string& text) = 0;
  virtual void StateChanged(TWorkState state) = 0;
  // `position` is the progress in 65536ths (0..65536), for broadcasts; the bar shows
  // TWorkflow::BarValue(position). `remaining` is empty until an estimate exists.
  virtual void ProgressChanged(int position, double percent, const std::string& remaining) = 0;
  virtual void StatusText(const std::string& text) = 0;
  // The window closes (finish step, or a close that waited for the build's end).
  virtual void CloseWindow() = 0;
  // The finish step after a build that ended well, with nobody asking for a close or a
  // shutdown: the DVD folder is ready. A view without more to offer says the work is done.
  virtual void BuildReady(const std::filesystem::path& dvdFolder) {
    (void)dvdFolder;
    ShowInfo(TTextStorage::Lookup("Operation complete."));
  }
};

// Powers the machine off (logind's PowerOff over D-Bus in the desktop program).
class IShutdown {
 public:
  virtual ~IShutdown() = default;
  // False with `error` set when the system refused.
  virtual bool PowerOff(std::string& error) = 0;
};

// A follow-up step that runs on its own and reports its end on the main thread: the
// copy of the original files, the burn. None is given while that subsystem is not built.
class IFollowUpStep {
 public:
  virtual ~IFollowUpStep() = default;
  // Starts the step for the DVD folder; `done(ok)` is called once, on the main thread.
  virtual bool Start(const std::filesystem::path& dvdFolder, std::function<void(bool ok)> done) = 0;
  virtual void Cancel() = 0;
  // Where a step that reports its progress sends it, on the main thread: the position in
  // 65535ths and the file it works on.
  virtual void SetProgressSink(std::function<void(int value, const std::filesystem::path& item)> sink) { (void)sink; }
};

class TWorkflow {
 public:
  TWorkflow(TSession& session, IWorkflowView& view, TKeyValueStore* status = nullptr, IShutdown* shutdown = nullptr);
  ~TWorkflow();
  TWorkflow(const TWorkflow&) = delete;
  TWorkflow& operator=(const TWorkflow&) = delete;

  // Follow-up steps, when their subsystems exist.
  // Room for the originals is kept in the size budget only when a step copies them.
  void SetOriginalsStep(std::unique_ptr<IFollowUpStep> step);
  void SetBurnStep(std::unique_ptr<IFollowUpStep> step) { burn_ = std::move(step); }

  // ---- the user's choices ----
  bool Unattended = false;            // started with auto: no question, no message box
  bool ShutdownWhenFinished = false;  // "Shutdown when finished"
  bool CloseOnTerminate = false;      // "Close on terminate"

  // The clock the completion time is measured with; tests set their own.
  std::function<std::chrono::steady_clock::time_point()> Clock = [] { return std::chrono::steady_clock::now(); };

  // Status notifications for other programs (code, value): conversion 2..4, copy of the
  // originals 5..7, burn 8 and 10; the burn's progress (9) comes from the burn step's owner.
  std::function<void(int code, int value)> OnNotify;
  void Notify(int code, int value) const {
    if (OnNotify) OnNotify(code, value);
  }

  // At the first activation: "Completion_Status" = "idle".
  void Started();
  // "Build DVD": starts a build when idle with segments; cancels the running work after
  // asking (not asked when unattended). False when nothing started or was cancelled.
  bool BuildOrCancel(const TBuildQuestions& questions = {});
  // An unattended run that added nothing publishes "failed" and runs the finish step.
  void NothingToBuild();
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }
  TWorkState State() const { return state_; }
  bool Busy() const { return state_ != TWorkState::Idle; }
  // "Burn existing DVD": a burn of a folder the user picked runs as the Burning state
  // too, so that Cancel stops it, Convert waits and closing the window asks. `start`
  // begins the burn with the callback for its end; false (and Idle again) when it did
  // not start.
  bool BurnExisting(const std::function<bool(std::function<void(bool ok)>)>& start);
  // The burn's progress from the burn step's owner, 0..65535: the bar, the percentage
  // and the time remaining, as for a conversion.
  void BurnProgress(int value);
  // The window is asked to close: true when it may close now. During a conversion the
  // user is asked; yes cancels the build and the window closes at its end. A copy or a
  // burn is asked about in its own words.
  bool QueryClose();
  // The DVD folder of the last build.
  const std::filesystem::path& DvdFolder() const { return dvdFolder_; }

  // ---- texts and numbers the window shows ----
  // Progress in 65536ths of `done` out of `total` (0 for a total of 0).
  static int Position(int64_t total, int64_t done);
  // What a progress bar of range 0..65535 can show of a position.
  static int BarValue(int position);
  // "hh:nn:ss" with the total hours (no wrap at 24 hours).
  static std::string Elapsed(std::chrono::seconds elapsed);

 private:
  void OnStarted();
  void OnProgress(int64_t total, int64_t done);
  void OnFinished(bool ok);
  void Verify();
  void OnCopyProgress(int value, const std::filesystem::path& item);
  void CopyEnded(bool ok);
  // Starts the burn when the settings ask for it; false when none starts.
  bool StartBurn();
  void BurnStarting();
  void AfterBurn(bool ok);
  void Finish();
  void SetState(TWorkState s);
  void Publish(const char* status);

  TSession& session_;
  IWorkflowView& view_;
  TKeyValueStore* status_;
  IShutdown* shutdown_;
  std::unique_ptr<IFollowUpStep> originals_, burn_;
  TWorkState state_ = TWorkState::Idle;
  bool paused_ = false;
  bool closeWhenIdle_ = false;
  bool cancelled_ = false;
  bool originalsReserved_ = false;  // the build kept room for the originals
  std::filesystem::path dvdFolder_;
  std::chrono::steady_clock::time_point started_;
  // Time spent paused: the completion time leaves it out.
  std::chrono::steady_clock::duration pausedFor_{};
  std::optional<std::chrono::steady_clock::time_point> pausedAt_;
  std::unique_ptr<class TEtr> etr_;
  int position_ = 0;
};

}  // namespace vidoria
