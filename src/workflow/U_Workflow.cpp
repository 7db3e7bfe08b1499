/*
 * Drives one run from build to burn: a build reported through the session's callbacks, then
 * optionally the copy of the original files, then optionally the burn. state_ tells which stage
 * runs, and BuildOrCancel and QueryClose cancel running work rather than start new work. Every
 * stage puts its progress in position_ on one 0 to 65535 scale, which the time-remaining estimator
 * polls. Stage changes publish a status word to the key-value store when there is one, and Finish
 * then closes the window, powers off or shows the outcome.
 */
#include "workflow/U_Workflow.h"

#include "app/C_Etr.h"
#include "app/U_AppInstances.h"
#include "app/U_CompletionStatus.h"
#include "app/C_TextStorage.h"
#include "app/U_SizeText.h"
#include "engine/U_BuildSetup.h"
#include "platform/MessageFormat.h"

#include <algorithm>
#include <cmath>

namespace vidoria {
namespace fs = std::filesystem;

namespace {
// Returns the translated text for an English message.
std::string Text(const char* english) { return TTextStorage::Lookup(english); }

}  // namespace

// The session's callbacks capture this object, so the destructor clears them. The status store and
// the shutdown service may be null.
TWorkflow::TWorkflow(TSession& session, IWorkflowView& view, TKeyValueStore* status, IShutdown* shutdown)
    : session_(session), view_(view), status_(status), shutdown_(shutdown), etr_(std::make_unique<TEtr>()) {
  // The estimator polls the same bar value that progress uses.
  etr_->Max = 65535;
  etr_->OnPoll = [this] { return BarValue(position_); };
  session_.OnProgress = [this](int64_t total, int64_t done) { OnProgress(total, done); };
  session_.OnFinished = [this](bool ok) { OnFinished(ok); };
}

TWorkflow::~TWorkflow() {
  session_.OnProgress = nullptr;
  session_.OnFinished = nullptr;
}

// Tells the session whether a copy of the originals can follow, and sends the step's progress to
// the bar.
void TWorkflow::SetOriginalsStep(std::unique_ptr<IFollowUpStep> step) {
  originals_ = std::move(step);
  session_.CopiesOriginals = originals_ != nullptr;
  if (originals_)
    originals_->SetProgressSink([this](int value, const fs::path& item) { OnCopyProgress(value, item); });
}

// Maps progress to 0..65536: 100 of 200 gives 32768, and a finished build gives 65536, which
// BarValue caps at 65535. A non-positive total or done gives 0, and done beyond total counts as
// finished.
int TWorkflow::Position(int64_t total, int64_t done) {
  if (total <= 0 || done <= 0) return 0;
  return static_cast<int>(std::lround(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) * 65536));
}

int TWorkflow::BarValue(int position) { return std::clamp(position, 0, 65535); }

// Negative durations show as zero and hours are not wrapped: 3725 s gives 01:02:05.
std::string TWorkflow::Elapsed(std::chrono::seconds elapsed) {
  const int64_t s = std::max<int64_t>(0, elapsed.count());
  return SafeFormat("%.2d:%.2d:%.2d", static_cast<long long>(s / 3600), static_cast<int>(s / 60 % 60),
                    static_cast<int>(s % 60));
}

void TWorkflow::Publish(const char* value) {
  if (!status_) return;
  PublishCompletionStatus(*status_, value);
}

void TWorkflow::SetState(TWorkState s) {
  state_ = s;
  view_.StateChanged(s);
}

void TWorkflow::Started() { Publish("idle"); }

// While work runs, this cancels it after asking (with no question when unattended); only when idle
// does it start a build. Returns true when it started a build or cancelled one.
bool TWorkflow::BuildOrCancel(const TBuildQuestions& questions) {
  switch (state_) {
    case TWorkState::Converting:
      if (!Unattended && !view_.AskYesNo(Text("Conversion in progress, do you want to cancel it?"))) return false;
      // The session is unpaused first so the cancel reaches it. The flags are cleared so a
      // cancelled run neither powers off nor closes the window through them.
      SetPaused(false);
      session_.Log().Log(EVT_WARNING, "User cancellation requested");
      ShutdownWhenFinished = CloseOnTerminate = false;
      cancelled_ = true;
      session_.Cancel();
      return true;
    case TWorkState::CopyingOriginals:
    case TWorkState::Burning: {
      // The run is marked cancelled even when no step is set to receive the cancel.
      IFollowUpStep* step = state_ == TWorkState::Burning ? burn_.get() : originals_.get();
      if (!Unattended && !view_.AskYesNo(Text("Do you want to cancel it?"))) return false;
      cancelled_ = true;
      if (step) step->Cancel();
      return true;
    }
    case TWorkState::Idle: break;
  }
  // An empty project starts nothing and publishes nothing.
  if (session_.Project().Empty()) return false;
  cancelled_ = false;
  TBuildSetup setup = session_.StartBuild(questions, status_);
  if (setup.result != TSetupResult::Ready) {
    if (!setup.message.empty() && !Unattended) view_.ShowWarning(setup.message);
    if (Unattended) {
      // Nobody is there to read a message: the run ends as failed.
      Publish("failed");
      Finish();
    }
    return false;
  }
  dvdFolder_ = setup.dvd_folder;
  // Taken now: whether the build kept room for the originals later decides whether they are
  // copied.
  originalsReserved_ = session_.IncludesOriginals();
  OnStarted();
  return true;
}

void TWorkflow::NothingToBuild() {
  Publish("failed");
  Finish();
}

void TWorkflow::SetPaused(bool paused) {
  // Pausing applies only while converting. Paused time is summed into pausedFor_ so the elapsed
  // time leaves it out.
  if (state_ != TWorkState::Converting) paused = false;
  const auto now = Clock();
  if (paused && !pausedAt_) pausedAt_ = now;
  if (!paused && pausedAt_) {
    pausedFor_ += now - *pausedAt_;
    pausedAt_.reset();
  }
  paused_ = paused;
  session_.SetPaused(paused);
}

bool TWorkflow::QueryClose() {
  if (state_ == TWorkState::Idle) return true;
  const std::string question = state_ == TWorkState::Burning ? Text("Burning in progress, do you want to cancel it?")
                               : state_ == TWorkState::CopyingOriginals
                                   ? Text("Copying the original files is in progress, do you want to cancel it?")
                                   : Text("Conversion in progress, do you want to cancel it?");
  // Never lets the window close while work runs. It asks, cancels the work and leaves
  // closeWhenIdle_ set, so Finish closes the window once the work has ended. A refused question
  // leaves the work running.
  if (!Unattended && !view_.AskYesNo(question)) return false;
  // The window closes once the work has ended; no event loop runs inside this call.
  closeWhenIdle_ = true;
  cancelled_ = true;
  if (state_ == TWorkState::Converting) {
    SetPaused(false);
    session_.Cancel();
  } else if (IFollowUpStep* step = state_ == TWorkState::Burning ? burn_.get() : originals_.get()) {
    step->Cancel();
  }
  return false;
}

// Resets the clock, the paused time, the bar and the estimator for a new build.
void TWorkflow::OnStarted() {
  started_ = Clock();
  pausedFor_ = {};
  pausedAt_.reset();
  position_ = 0;
  etr_->Start();
  SetState(TWorkState::Converting);
  Publish("converting");
  Notify(ntConversionStarted, 0);
  view_.ProgressChanged(0, 0, {});
}

void TWorkflow::OnProgress(int64_t total, int64_t done) {
  position_ = Position(total, done);
  etr_->Tick();
  view_.ProgressChanged(position_, position_ * 100.0 / 65536, etr_->TimeRemainingText());
  Notify(ntConversionProgress, position_);
}

void TWorkflow::OnFinished(bool ok) {
  etr_->Stop();
  const auto now = Clock();
  // A pause still open at the end is added before the elapsed time is taken.
  if (pausedAt_) pausedFor_ += now - *pausedAt_;
  pausedAt_.reset();
  paused_ = false;
  SetState(TWorkState::Idle);
  const std::string elapsed =
      Elapsed(std::chrono::duration_cast<std::chrono::seconds>(now - started_ - pausedFor_));
  const TLoggingObject& log = session_.Log();
  Notify(ntConversionEnded, ok ? 1 : 0);
  if (ok) {
    Publish("ok");
    log.LogFmt(EVT_INFO, "Conversion completed in %s", elapsed);
    log.LogFmt(EVT_INFO, "The DVD folder is \"%s\"", dvdFolder_.string());
    Verify();
  } else if (cancelled_) {
    // The user's own choice is no failure: it is not reported as one.
    Publish("failed");
    view_.StatusText(Text("Conversion cancelled"));
    log.LogFmt(EVT_WARNING, "Conversion cancelled after %s", elapsed);
  } else {
    Publish("failed");
    view_.StatusText(Text("Conversion failed - See log for details"));
    log.LogFmt(EVT_ERROR, "Conversion failed after %s", elapsed);
  }
  log.Log(EVT_INFO, "--------------Encoding end--------------");
  // A failed or cancelled build ends here; a good one goes on to the copy or the burn.
  if (!ok || cancelled_) return Finish();

  // The copy runs exactly when the build kept room for it; set-up has said why when it
  // did not (too big, or no step to copy them).
  if (session_.Settings().Burn_AddOriginalFilesToDvd() && originals_ && originalsReserved_) {
    // The target size is in MiB, so 4400 gives 4613734400 bytes. The copy starts only while the
    // originals plus VIDEO_TS stay under it. When they do not, or the step does not start, the run
    // falls through to the burn.
    const int64_t target = int64_t{session_.Settings().Enc_target_size()} * 1048576;
    const int64_t needed = session_.OriginalsBytes() + FolderBytes(dvdFolder_ / "VIDEO_TS");
    if (needed >= target) {
      // The video came out larger than its share: the originals no longer fit beside it.
      log.LogFmt(EVT_WARNING, "Original files are too big (%s) to fit on the media.",
                 SizeText(session_.OriginalsBytes()));
    } else if (originals_->Start(dvdFolder_, [this](bool done) { CopyEnded(done); })) {
      // Progress and estimate restart for the copy.
      position_ = 0;
      etr_->Stop();
      etr_->Start();
      SetState(TWorkState::CopyingOriginals);
      Publish("filecopy");
      Notify(ntCopyStarted, 0);
      view_.ProgressChanged(0, 0, {});
      return;
    }
  }
  // When there is no burn to start, the run ends here.
  if (!StartBurn()) Finish();
}

// The new folder passed its check before it was put in place (the check's findings are
// in the log); its summary shows in the status line.
void TWorkflow::Verify() {
  // An empty summary leaves the status line as it is.
  const std::string summary = session_.LastCheckSummary();
  if (!summary.empty()) view_.StatusText(summary);
}

void TWorkflow::OnCopyProgress(int value, const fs::path& item) {
  if (state_ != TWorkState::CopyingOriginals) return;
  (void)item;
  position_ = std::clamp(value, 0, 65535);
  etr_->Tick();
  view_.ProgressChanged(position_, position_ * 100.0 / 65535, etr_->TimeRemainingText());
  Notify(ntCopyProgress, position_);
}

void TWorkflow::CopyEnded(bool ok) {
  etr_->Stop();
  SetState(TWorkState::Idle);
  // A copy that ended after a cancel counts as not done, even when the step reports success.
  const bool done = ok && !cancelled_;
  Notify(ntCopyEnded, done ? 1 : 0);
  if (!done) {
    // A copy that failed or was cancelled leaves the disc without what was asked for:
    // nothing is burnt.
    session_.Log().Log(EVT_ERROR, cancelled_ ? "The copy of the original files was cancelled."
                                                : "The original files could not all be copied. See the log for details.");
    view_.StatusText(Text("File copying failed"));
    Publish("failed");
    return Finish();
  }
  view_.StatusText(Text("File copying completed"));
  // The build and the copy succeeded, so a run without a burn ends as ok.
  if (!StartBurn()) {
    Publish("ok");
    Finish();
  }
}

// Returns false when burning is off, there is no burn step, or the step does not start; the caller
// then ends the run.
bool TWorkflow::StartBurn() {
  // The media check runs inside Start, in a dialog of its own; a burn that does not
  // start (no writer, cancelled check) leaves the build's finished progress on show.
  if (!session_.Settings().Burn_On_Dvd() || !burn_ ||
      !burn_->Start(dvdFolder_, [this](bool done) { AfterBurn(done); }))
    return false;
  BurnStarting();
  Publish("burning");
  Notify(ntBurnStarted, 0);
  return true;
}

void TWorkflow::BurnStarting() {
  position_ = 0;
  etr_->Stop();
  etr_->Start();
  SetState(TWorkState::Burning);
  view_.ProgressChanged(0, 0, {});
}

// Burns an already built folder, with no build before it. `start` receives the end callback and
// returns whether the burn began. On false, the state goes back to idle.
bool TWorkflow::BurnExisting(const std::function<bool(std::function<void(bool ok)>)>& start) {
  if (state_ != TWorkState::Idle) return false;
  cancelled_ = false;
  BurnStarting();
  if (!start([this](bool done) { AfterBurn(done); })) {
    etr_->Stop();
    SetState(TWorkState::Idle);
    return false;
  }
  Notify(ntBurnStarted, 0);
  return true;
}

void TWorkflow::BurnProgress(int value) {
  if (state_ != TWorkState::Burning) return;
  position_ = std::clamp(value, 0, 65535);
  etr_->Tick();
  view_.ProgressChanged(position_, position_ * 100.0 / 65535, etr_->TimeRemainingText());
  Notify(ntBurnProgress, position_);
}

void TWorkflow::AfterBurn(bool ok) {
  etr_->Stop();
  SetState(TWorkState::Idle);
  // A burn that ended after a cancel counts as failed, even when the step reports success.
  const bool done = ok && !cancelled_;
  Notify(ntBurnEnded, done ? 1 : 0);
  Publish(done ? "ok" : "failed");
  Finish();
}

// Ends a run by the first of these that holds: a close asked while busy, power off, close on
// terminate, silence when unattended, or else the outcome for the user. A refused power off is
// logged and the window still closes.
void TWorkflow::Finish() {
  if (closeWhenIdle_) {
    closeWhenIdle_ = false;
    view_.CloseWindow();
    return;
  }
  if (ShutdownWhenFinished) {
    std::string error;
    if (!shutdown_ || !shutdown_->PowerOff(error))
      session_.Log().LogFmt(EVT_WARNING, "The system refused to shut down: %s",
                               shutdown_ ? error : std::string("no shutdown service"));
    view_.CloseWindow();
    return;
  }
  if (CloseOnTerminate) {
    view_.CloseWindow();
    return;
  }
  if (Unattended) return;
  // The ready folder is offered only after a successful, uncancelled build that produced one; any
  // other outcome shows a plain notice.
  if (session_.Succeeded() && !cancelled_ && !dvdFolder_.empty()) view_.BuildReady(dvdFolder_);
  else view_.ShowInfo(Text("Operation complete."));
}

}  // namespace vidoria
