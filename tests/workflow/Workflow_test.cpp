// The desktop program's workflow without a window: states, status values, the
// follow-up chain and the finish step, driven through a fake view.

#include "workflow/U_Workflow.h"

#include "workflow/U_OriginalsStep.h"

#include "engine/EngineFakes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

struct FakeView : IWorkflowView {
  std::vector<std::string> events;
  bool answer = true;
  int lastPosition = -1;
  bool positionsRise = true;
  bool AskYesNo(const std::string& q) override {
    events.push_back("ask " + q);
    return answer;
  }
  void ShowInfo(const std::string& t) override { events.push_back("info " + t); }
  void ShowWarning(const std::string& t) override { events.push_back("warning " + t); }
  void StateChanged(TWorkState s) override { events.push_back("state " + std::to_string(static_cast<int>(s))); }
  void ProgressChanged(int position, double, const std::string&) override {
    if (position < lastPosition || position > 65536) positionsRise = false;
    lastPosition = position;
  }
  void StatusText(const std::string& t) override { events.push_back("status " + t); }
  void CloseWindow() override { events.push_back("close"); }
  bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  bool Asked() const {
    return std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.rfind("ask", 0) == 0; });
  }
};

struct FakeStep : IFollowUpStep {
  std::vector<std::string>& journal;
  std::string name;
  bool result = true;
  std::function<void(bool)> done;
  FakeStep(std::vector<std::string>& j, std::string n) : journal(j), name(std::move(n)) {}
  bool Start(const fs::path& folder, std::function<void(bool)> d) override {
    journal.push_back(name + " " + folder.filename().string());
    done = std::move(d);
    return true;
  }
  void Cancel() override { journal.push_back(name + " cancelled"); }
};

struct FakeShutdown : IShutdown {
  int calls = 0;
  bool PowerOff(std::string& error) override {
    ++calls;
    error = "Access denied";
    return false;
  }
};

// Holds the conversion's worker until the test lets it go.
class Gate {
 public:
  void Release() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Safety limit for waits on the build; they end on the event, not on the clock.
constexpr auto kPatience = std::chrono::minutes(5);

struct World {
  test::TempDir dir;
  test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  test::Journal journal;
  Gate gate;  // released before the session goes: its worker may wait on it
  TMainThreadDispatcher dispatcher;
  TAuteurSettings settings;
  TLoggingObject log;
  std::vector<std::string> lines;
  TSession session{dispatcher, settings, log};
  TKeyValueStore status;
  FakeView view;
  FakeShutdown shutdown;
  TWorkflow flow{session, view, &status, &shutdown};
  std::vector<std::string> statuses;

  World() {
    log.LogCallback = [this](const void*, TSeverity, const std::string& t) { lines.push_back(t); };
    settings.Set_Gen_Workingfolder((dir / "work").string());
    settings.Set_Burn_On_Dvd(false);
    const fs::path clip = dir / "clip.mkv";
    EXPECT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4"));
    EXPECT_EQ(session.AddFiles({clip}).Added(), 1);
    session.Menu().Set_present(false);
  }
  ~World() { gate.Release(); }
  // Every title of the next build waits at the gate before it writes anything, so the
  // build is still converting whatever the test does meanwhile, on any machine.
  void HoldBuildAtTheGate() {
    session.TitleOpener = [this](TVideoSegmentstorage& segment, const TLoggingObject&) {
      auto title = std::make_unique<test::FakeTitle>(journal, segment.friendly_name);
      title->convert = [this](const TTitleDecisions&, TFileCluster& out, TTitleContext& ctx) {
        gate.Wait();
        return test::FakeTitle::WritePackets(out, ctx, 4);
      };
      return title;
    };
  }
  template <class Done>
  void RunUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      dispatcher.WaitAndDrain(std::chrono::milliseconds(50));
      statuses.push_back(Status());
    }
    dispatcher.Drain();
  }
  std::string Status() { return status.ReadString(TAuteurSettings::kRootKey, "Completion_Status").value_or(""); }
  // Runs the main thread until the work has ended.
  void RunToIdle() {
    RunUntil([this] { return flow.State() != TWorkState::Converting && !session.Busy(); });
  }
  bool Logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

TEST(Workflow, ABuildRunsToTheEndAndSaysSo) {
  World w;
  w.flow.Started();
  EXPECT_EQ(w.Status(), "idle");
  ASSERT_TRUE(w.flow.BuildOrCancel());
  EXPECT_EQ(w.Status(), "converting");
  EXPECT_EQ(w.flow.State(), TWorkState::Converting);
  w.RunToIdle();
  EXPECT_EQ(w.flow.State(), TWorkState::Idle);
  EXPECT_EQ(w.Status(), "ok");
  EXPECT_TRUE(w.view.positionsRise);
  EXPECT_TRUE(w.view.Has("info Operation complete."));
  EXPECT_TRUE(w.Logged("Conversion completed in 00:00:"));
  // The log names the finished folder in full.
  EXPECT_TRUE(w.Logged("The DVD folder is \"" + w.flow.DvdFolder().string() + "\""));
  EXPECT_TRUE(fs::exists(w.flow.DvdFolder() / "VIDEO_TS" / "VIDEO_TS.IFO"));
  // The final self-check reads the folder on its own thread and reports back.
  const std::string checked = "status DVD check: 0 errors, 0 warnings";
  w.RunUntil([&] { return w.view.Has(checked); });
  EXPECT_TRUE(w.view.Has(checked));
  EXPECT_TRUE(w.Logged("DVD check: 0 errors, 0 warnings"));
}

// The completion time is the time spent converting: pauses are left out, however they
// fall. The clock is the test's, so the figures are exact on any machine.
TEST(Workflow, TheCompletionTimeLeavesPausesOut) {
  using namespace std::chrono;
  struct Case {
    std::vector<seconds> steps;  // run, pause, run, ..., run
    const char* elapsed;
  };
  const Case cases[] = {
      {{seconds(5)}, "00:00:05"},
      {{seconds(2), hours(1), seconds(3)}, "00:00:05"},
      {{seconds(1), minutes(10), seconds(1), minutes(20), seconds(1)}, "00:00:03"},
  };
  for (const Case& c : cases) {
    World w;
    auto now = steady_clock::time_point{} + hours(100);
    w.flow.Clock = [&now] { return now; };
    w.HoldBuildAtTheGate();
    ASSERT_TRUE(w.flow.BuildOrCancel());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      if (i > 0) w.flow.SetPaused(i % 2 == 1);
      now += c.steps[i];
    }
    w.gate.Release();
    w.RunToIdle();
    // The stand-in titles make no playable disc: the time the end line gives is what is
    // looked at here, "completed in" or "failed after".
    const bool said = std::any_of(w.lines.begin(), w.lines.end(), [&](const std::string& l) {
      return l.rfind("Conversion ", 0) == 0 && l.size() > 8 && l.substr(l.size() - 8) == c.elapsed;
    });
    EXPECT_TRUE(said) << c.elapsed;
  }
}

// Unattended runs never ask and never show a box; the finish step closes or shuts down.
TEST(Workflow, UnattendedRunsNeverWaitForAnyone) {
  {
    World w;
    w.flow.Unattended = true;
    w.flow.CloseOnTerminate = true;
    ASSERT_TRUE(w.flow.BuildOrCancel());
    w.RunToIdle();
    EXPECT_EQ(w.Status(), "ok");
    EXPECT_TRUE(w.view.Has("close"));
    EXPECT_FALSE(w.view.Asked());
    EXPECT_FALSE(w.view.Has("info Operation complete."));
  }
  {
    World w;
    w.flow.Unattended = true;
    w.flow.ShutdownWhenFinished = true;
    w.flow.NothingToBuild();  // nothing was added
    EXPECT_EQ(w.Status(), "failed");
    EXPECT_EQ(w.shutdown.calls, 1);
    EXPECT_TRUE(w.Logged("The system refused to shut down: Access denied"));
    EXPECT_TRUE(w.view.Has("close"));
  }
}

// The build is held at its title until the test has cancelled: the cancel always
// arrives while it converts.
TEST(Workflow, CancellingAndClosingDuringABuild) {
  {
    World w;
    w.HoldBuildAtTheGate();
    w.flow.CloseOnTerminate = true;
    ASSERT_TRUE(w.flow.BuildOrCancel());
    ASSERT_TRUE(w.flow.BuildOrCancel()) << "the command cancels while converting";
    EXPECT_TRUE(w.view.Has("ask Conversion in progress, do you want to cancel it?"));
    EXPECT_FALSE(w.flow.CloseOnTerminate) << "a cancelled build does not close the window";
    w.gate.Release();
    w.RunToIdle();
    EXPECT_EQ(w.Status(), "failed");
    // The user's cancel is said as such, never as a failure.
    EXPECT_TRUE(w.Logged("Conversion cancelled after "));
    EXPECT_FALSE(w.Logged("Conversion failed"));
    EXPECT_TRUE(w.view.Has("status Conversion cancelled"));
    EXPECT_FALSE(w.view.Has("close"));
  }
  {
    World w;
    w.HoldBuildAtTheGate();
    ASSERT_TRUE(w.flow.BuildOrCancel());
    // The close comes while the title converts: a cancel before the worker reaches the
    // title would end the build before it, on a busy machine.
    w.RunUntil([&] { return w.journal.Contains("title clip"); });
    ASSERT_TRUE(w.journal.Contains("title clip"));
    w.view.answer = false;
    EXPECT_FALSE(w.flow.QueryClose()) << "the user keeps the build";
    EXPECT_EQ(w.flow.State(), TWorkState::Converting);
    w.view.answer = true;
    EXPECT_FALSE(w.flow.QueryClose()) << "the window waits for the build's end";
    EXPECT_FALSE(w.view.Has("close")) << "not before the build has ended";
    w.gate.Release();
    w.RunToIdle();
    EXPECT_EQ(w.Status(), "failed");
    EXPECT_EQ(std::count(w.view.events.begin(), w.view.events.end(), "close"), 1);
    EXPECT_FALSE(w.view.Has("info Operation complete."));
  }
}

// After a good build: the originals when they fit, then the burn, then the finish step.
// Originals that do not fit are left out with a warning and the chain goes on.
TEST(Workflow, TheFollowUpChain) {
  for (const bool fits : {true, false}) {
    World w;
    std::vector<std::string> journal;
    auto originals = std::make_unique<FakeStep>(journal, "copy");
    auto burn = std::make_unique<FakeStep>(journal, "burn");
    FakeStep* copy = originals.get();
    FakeStep* burner = burn.get();
    w.flow.SetOriginalsStep(std::move(originals));
    w.flow.SetBurnStep(std::move(burn));
    w.settings.Set_Burn_AddOriginalFilesToDvd(true);
    w.settings.Set_Burn_On_Dvd(true);
    if (!fits) {
      // 3 MB of original beside a 1 MiB disc.
      const fs::path big = w.dir / "big.avi";
      ASSERT_TRUE(test::MakeMedia(big, "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -c:v rawvideo -pix_fmt yuv420p"));
      ASSERT_GT(fs::file_size(big), 2u << 20);
      w.session.NewProject();
      ASSERT_EQ(w.session.AddFiles({big}).Added(), 1);
      w.session.Menu().Set_present(false);
      w.settings.Set_Enc_target_size(1);
    }
    ASSERT_TRUE(w.flow.BuildOrCancel());
    w.RunToIdle();
    if (fits) {
      ASSERT_EQ(journal, std::vector<std::string>{"copy clip"});
      ASSERT_TRUE(copy->done);
      EXPECT_EQ(w.flow.State(), TWorkState::CopyingOriginals);
      copy->done(true);
    } else {
      EXPECT_TRUE(w.Logged("Original files are too big"));
    }
    EXPECT_EQ(journal.back(), fits ? "burn clip" : "burn big");
    EXPECT_EQ(w.flow.State(), TWorkState::Burning);
    EXPECT_EQ(w.Status(), "burning");
    ASSERT_TRUE(burner->done);
    burner->done(true);
    EXPECT_EQ(w.flow.State(), TWorkState::Idle);
    EXPECT_EQ(w.Status(), "ok");
    EXPECT_TRUE(w.view.Has("info Operation complete."));
  }
}

// Runs the main thread while a follow-up step works.
void RunWhileCopying(World& w) {
  w.RunUntil([&] { return w.flow.State() != TWorkState::CopyingOriginals; });
}

// The real copy after a real build: the sources land numbered in ORIGINAL beside
// VIDEO_TS, other programs hear of each stage, and the status ends "ok".
TEST(Workflow, TheOriginalsAreCopiedBesideTheDvd) {
  World w;
  std::vector<std::pair<int, int>> notes;
  w.flow.OnNotify = [&](int code, int value) { notes.emplace_back(code, value); };
  w.flow.SetOriginalsStep(std::make_unique<TOriginalsStep>(w.session, w.dispatcher, w.log));
  w.settings.Set_Burn_AddOriginalFilesToDvd(true);
  ASSERT_TRUE(w.flow.BuildOrCancel());
  EXPECT_TRUE(w.session.IncludesOriginals()) << "room is kept for what will be copied";
  w.RunToIdle();
  RunWhileCopying(w);
  EXPECT_EQ(w.flow.State(), TWorkState::Idle);
  const fs::path copied = w.flow.DvdFolder() / "ORIGINAL" / "1 - clip.mkv";
  ASSERT_TRUE(fs::exists(copied));
  EXPECT_EQ(test::ReadFile(copied), test::ReadFile(w.dir / "clip.mkv"));
  EXPECT_TRUE(fs::exists(w.flow.DvdFolder() / "VIDEO_TS" / "VIDEO_TS.IFO"));
  EXPECT_EQ(w.Status(), "ok");
  EXPECT_TRUE(w.view.Has("state " + std::to_string(static_cast<int>(TWorkState::CopyingOriginals))));
  EXPECT_TRUE(w.view.Has("info Operation complete."));
  // Conversion 2, 3..., 4 with 1; copy 5, 6..., 7 with 1.
  ASSERT_GE(notes.size(), 4u);
  EXPECT_EQ(notes.front(), std::make_pair(2, 0));
  const auto ended = std::find(notes.begin(), notes.end(), std::make_pair(4, 1));
  ASSERT_NE(ended, notes.end());
  ASSERT_NE(ended + 1, notes.end());
  EXPECT_EQ(*(ended + 1), std::make_pair(5, 0));
  EXPECT_EQ(notes.back(), std::make_pair(7, 1));
  for (auto it = ended + 2; it + 1 != notes.end(); ++it) {
    EXPECT_EQ(it->first, 6);
    EXPECT_LE(it->second, 65535);
  }
}

// A copy that fails or is cancelled leaves the DVD without what was asked for: nothing is
// burnt, the status is "failed" and listeners hear 7 with 0.
TEST(Workflow, ACopyThatFailsOrIsCancelledNeverBurns) {
  for (const bool cancel : {false, true}) {
    World w;
    std::vector<std::string> journal;
    std::vector<std::pair<int, int>> notes;
    w.flow.OnNotify = [&](int code, int value) { notes.emplace_back(code, value); };
    auto originals = std::make_unique<FakeStep>(journal, "copy");
    FakeStep* copy = originals.get();
    w.flow.SetOriginalsStep(std::move(originals));
    w.flow.SetBurnStep(std::make_unique<FakeStep>(journal, "burn"));
    w.settings.Set_Burn_AddOriginalFilesToDvd(true);
    w.settings.Set_Burn_On_Dvd(true);
    ASSERT_TRUE(w.flow.BuildOrCancel());
    w.RunToIdle();
    ASSERT_EQ(w.flow.State(), TWorkState::CopyingOriginals);
    EXPECT_EQ(w.Status(), "filecopy");
    if (cancel) {
      ASSERT_TRUE(w.flow.BuildOrCancel());
      EXPECT_EQ(journal.back(), "copy cancelled");
    }
    ASSERT_TRUE(copy->done);
    // A failed copy says so; a cancelled one may still report its last file done.
    copy->done(cancel);
    EXPECT_EQ(w.flow.State(), TWorkState::Idle);
    EXPECT_EQ(w.Status(), "failed");
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::string& j) { return j.rfind("burn", 0) == 0; }), 0);
    EXPECT_EQ(notes.back(), std::make_pair(7, 0));
    EXPECT_TRUE(w.view.Has("status File copying failed"));
  }
}

// Room for the originals costs picture quality: it is kept only when they will be copied.
TEST(Workflow, NoRoomIsKeptForOriginalsNobodyCopies) {
  World w;
  w.settings.Set_Burn_AddOriginalFilesToDvd(true);
  ASSERT_TRUE(w.flow.BuildOrCancel());
  EXPECT_FALSE(w.session.IncludesOriginals());
  EXPECT_TRUE(w.Logged("no room is kept for them"));
  w.RunToIdle();
  EXPECT_EQ(w.Status(), "ok");
  EXPECT_FALSE(fs::exists(w.flow.DvdFolder() / "ORIGINAL"));
}

TEST(Workflow, ProgressAndTimeTexts) {
  EXPECT_EQ(TWorkflow::Position(0, 10), 0) << "no total";
  EXPECT_EQ(TWorkflow::Position(100, 50), 32768);
  EXPECT_EQ(TWorkflow::Position(100, 100), 65536);
  EXPECT_EQ(TWorkflow::Position(100, 250), 65536);
  EXPECT_EQ(TWorkflow::BarValue(65536), 65535) << "a bar's range ends at 65535";
  EXPECT_EQ(TWorkflow::BarValue(-5), 0);
  EXPECT_EQ(TWorkflow::Elapsed(std::chrono::seconds(3725)), "01:02:05");
  EXPECT_EQ(TWorkflow::Elapsed(std::chrono::hours(25) + std::chrono::seconds(1)), "25:00:01") << "no wrap at a day";
}

// "Burn existing DVD" runs as the Burning state: the command cancels it, closing asks in
// the burn's own words and waits for its end, the progress shows as a conversion's, and
// a burn that never started leaves the workflow idle.
TEST(Workflow, BurningAnExistingFolderIsAWorkState) {
  World w;
  std::vector<std::string> journal;
  auto burn = std::make_unique<FakeStep>(journal, "burn");
  FakeStep* burner = burn.get();
  w.flow.SetBurnStep(std::move(burn));
  std::function<void(bool)> done;
  ASSERT_TRUE(w.flow.BurnExisting([&](std::function<void(bool)> d) {
    EXPECT_EQ(w.flow.State(), TWorkState::Burning) << "closing during the media check asks too";
    done = std::move(d);
    return true;
  }));
  EXPECT_TRUE(w.flow.Busy());
  EXPECT_FALSE(w.flow.BurnExisting([](std::function<void(bool)>) { return true; })) << "one burn at a time";
  w.view.lastPosition = -1;
  w.flow.BurnProgress(32768);
  EXPECT_EQ(w.view.lastPosition, 32768);
  w.view.answer = false;
  EXPECT_FALSE(w.flow.QueryClose());
  EXPECT_TRUE(w.view.Has("ask Burning in progress, do you want to cancel it?"));
  EXPECT_FALSE(w.view.Has("ask Conversion in progress, do you want to cancel it?"));
  w.view.answer = true;
  EXPECT_TRUE(w.flow.BuildOrCancel()) << "the command cancels the burn";
  EXPECT_EQ(journal.back(), "burn cancelled");
  (void)burner;
  done(false);
  EXPECT_EQ(w.flow.State(), TWorkState::Idle);
  w.flow.BurnProgress(100);
  EXPECT_EQ(w.view.lastPosition, 32768) << "no progress once idle";

  EXPECT_FALSE(w.flow.BurnExisting([](std::function<void(bool)>) { return false; }));
  EXPECT_EQ(w.flow.State(), TWorkState::Idle);
  EXPECT_TRUE(w.flow.QueryClose());
}

}  // namespace
}  // namespace vidoria
