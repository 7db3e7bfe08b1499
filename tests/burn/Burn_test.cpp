// The burning engine's dispatch, the media check and the burn sequence, driven through
// the simulated drive.

#include "burn/U_BurnFolder.h"
#include "burn/U_BurnSequence.h"
#include "burn/U_IsoImage.h"
#include "burn/U_MediaCheck.h"
#include "burn/U_SimulatedDrive.h"
#include "engine/U_Session.h"
#include "workflow/U_BurnStep.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

// Keeps a simulated drive together with everything it needs. Members are initialised in
// declaration order, so the temporary folder and the dispatcher exist before the engine that uses
// them. The engine writes its disc image into that folder, where later tests measure it.
struct Drive {
  test::TempDir dir;
  TMainThreadDispatcher dispatcher;
  TSimulatedDrive engine{dispatcher, dir / "disc.iso"};
  std::vector<std::pair<TSeverity, std::string>> logged;
  Drive() {
    // Log lines are gathered in the order they arrive. The tests drain the dispatcher before they
    // read them.
    engine.OnLog = [this](const void*, TSeverity s, const std::string& t) { logged.emplace_back(s, t); };
  }
};

// A check opened on the drive, its events delivered.
struct Check : Drive {
  // Declared in the derived struct, so the Drive base, and its engine, is fully built before the
  // check attaches to it.
  TMediaCheck check{engine};
  std::optional<bool> closed;
  // With the defaults, 1000 sectors of 2048 bytes is 2,048,000 bytes, which the check shows as
  // "Min. Media size 1.95 Mb.".
  explicit Check(int64_t requiredSectors = 1000, const std::string& speed = "Max") {
    check.OnClosed = [this](bool ok) { closed = ok; };
    // Draining after Open delivers the events the open raised, so the test sees the waiting state
    // at once.
    check.Open("", requiredSectors, speed);
    dispatcher.Drain();
  }
  // Drains after inserting, so the check has reacted to the disc before the test reads its fields.
  void Insert(const TSimulatedDisc& disc) {
    engine.InsertDisc(disc);
    dispatcher.Drain();
  }
};

TEST(BurnMediaCheck, AnAcceptedDiscCountsDownFrom14To1AndStartsTheWrite) {
  Check c;
  EXPECT_EQ(c.check.Title,
            "Please insert a writable media in the selected device.\r\nThe burning process will start automatically.");
  EXPECT_EQ(c.check.Status, "Min. Media size 1.95 Mb.");
  EXPECT_FALSE(c.check.BurnEnabled);
  // A default simulated disc is a DVD+R reporting 4.38 Gb free, which is far above the 1000
  // sectors asked for.
  c.Insert({});
  EXPECT_TRUE(c.check.Accepted && c.check.BurnEnabled && c.check.SpeedsVisible && c.check.TimerRunning);
  EXPECT_EQ(c.check.Title, "DVD+R media inserted");
  EXPECT_EQ(c.check.Status, "DVD+R - 4.38 Gb. bytes free");
  for (int left = 14; left >= 1; --left) {
    c.check.Tick();
    EXPECT_EQ(c.check.Title, "DVD+R media inserted, burning will start in " + std::to_string(left) + " seconds");
    // Editing resets the title to 15 seconds. The seven ticks bring it back to 8, so the next pass
    // of the loop expects 7 again.
    if (left == 8) {
      // Typing a volume name restarts the countdown.
      c.check.VolumeNameEdited();
      EXPECT_EQ(c.check.Title, "Burning will start in 15 seconds");
      for (int i = 0; i < 7; ++i) c.check.Tick();
    }
  }
  EXPECT_FALSE(c.closed);
  // One tick past "1 seconds" closes the check with a positive result, which starts the write.
  c.check.Tick();
  EXPECT_EQ(c.closed, true);
  EXPECT_EQ(c.engine.SpeedSet, 16 * kDvdSpeed1x) << "the fastest speed when none is preferred";
}

TEST(BurnMediaCheck, ASwapToADiscTooSmallStopsTheCountdownForGood) {
  // 500000 sectors is about 0.95 Gb: the default disc passes, while a disc with 400000 free
  // sectors does not.
  Check c(/*requiredSectors=*/500000);
  c.Insert({});
  c.check.Tick();
  ASSERT_TRUE(c.check.TimerRunning);
  c.engine.RemoveDisc();
  TSimulatedDisc small;
  small.freeSectors = 400000;
  c.Insert(small);
  EXPECT_EQ(c.check.Title, "Incorrect media. Use one of these :\r\nDVD+R, DVD-R, DVD+RW, DVD-RW");
  EXPECT_EQ(c.engine.TrayOpened, 1) << "the refused disc is ejected";
  EXPECT_FALSE(c.check.Accepted || c.check.BurnEnabled || c.check.TimerRunning || c.check.SpeedsVisible);
  // The refused disc is back in the drive and writable: nothing may start a write on it.
  c.engine.InsertDisc(small);
  c.dispatcher.Drain();
  for (int i = 0; i < 20; ++i) c.check.Tick();
  c.check.Close(true);
  EXPECT_EQ(c.closed, false);
}

// A disc that can't take the DVD says why, so that a caller with nobody at a dialog
// (the command line) can stop; the check itself keeps waiting for a better one.
TEST(BurnMediaCheck, ARefusedDiscSaysWhyUntilAGoodOneArrives) {
  TSimulatedDisc full, bluRay, small;
  full.status = MS_NOT_WRITABLE;
  bluRay.status = MS_UNSUITABLE;
  // 1000 free sectors against 2000 required reads as 1.95 Mb free and 3.91 Mb needed (2000 × 2048
  // = 4,096,000 bytes).
  small.freeSectors = 1000;
  const struct {
    const char* name;
    TSimulatedDisc disc;
    const char* refusal;
  } cases[] = {
      {"full", full, "The disc in the writer is full or closed and can't be written"},
      {"unsuitable", bluRay, "The disc in the writer is not a writable DVD"},
      {"too small", small, "The disc in the writer has 1.95 Mb. free, the DVD needs 3.91 Mb."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new check for each case, so a refusal from one case cannot leak into the next.
    Check c(/*requiredSectors=*/2000);
    EXPECT_EQ(c.check.Refusal, "");
    c.Insert(k.disc);
    EXPECT_EQ(c.check.Refusal, k.refusal);
    EXPECT_FALSE(c.check.Accepted || c.check.BurnEnabled);
    EXPECT_TRUE(c.check.IsOpen) << "a window waits for another disc";
    c.engine.RemoveDisc();  // a disc too small is out already: ejected
    c.dispatcher.Drain();
    EXPECT_EQ(c.check.Refusal, k.refusal) << "taking the disc out does not hide why it was refused";
    // A good disc clears the refusal text and is accepted.
    c.Insert({});
    EXPECT_TRUE(c.check.Accepted);
    EXPECT_EQ(c.check.Refusal, "");
  }
}

TEST(BurnMediaCheck, PreferredSpeedPicksTheFirstListedSpeedNotAboveIt) {
  // "Max" gives -1, meaning no preferred speed, so the fastest offered speed is used.
  EXPECT_EQ(TMediaCheck::PreferredSpeed("Max"), -1);
  EXPECT_EQ(TMediaCheck::PreferredSpeed("2.4x"), 3324);
  EXPECT_EQ(TMediaCheck::PreferredSpeed("8x"), 8 * kDvdSpeed1x);
  const struct {
    const char* preferred;
    const char* label;
  } cases[] = {{"Max", "x16"}, {"2.4x", "x2.4"}, {"6x", "x4"}, {"8x", "x8"}, {"1x", "x2.4"}};
  for (const auto& k : cases) {
    Check c(1000, k.preferred);
    c.Insert({});
    ASSERT_EQ(c.check.Speeds.size(), 4u);
    EXPECT_EQ(c.check.Speeds[static_cast<size_t>(c.check.SelectedSpeed)].label, k.label) << k.preferred;
  }
}

TEST(BurnEngine, DriveMessagesAreLoggedAsTextWithTheirPrefixRemoved) {
  Drive d;
  const struct {
    const char* message;
    TSeverity severity;
    const char* logged;
  } cases[] = {
      {"Error: can't read 100%d %s.vob", EVT_ERROR, "can't read 100%d %s.vob"},
      {"Warning: 50% buffer", EVT_WARNING, "50% buffer"},
      {"Critical error: drive lost", EVT_CRITICAL, "drive lost"},
      {"Info: %n%n%n", EVT_INFO, "%n%n%n"},
      {"plain 10%", EVT_INFO, "plain 10%"},
  };
  // The messages contain percent signs and format-like sequences. They must come out as literal
  // text, with only the leading "Error:", "Warning:", "Critical error:" or "Info:" removed and
  // turned into the severity.
  for (const auto& k : cases) d.engine.DriveMessage(k.message);
  d.dispatcher.Drain();
  // Exactly one log entry for each message, in the same order.
  ASSERT_EQ(d.logged.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(d.logged[i].first, cases[i].severity) << cases[i].message;
    EXPECT_EQ(d.logged[i].second, cases[i].logged);
  }
}

TEST(BurnEngine, SpeedLabelsAndMediaNames) {
  EXPECT_EQ(SpeedLabel(8), "x8");
  EXPECT_EQ(SpeedLabel(2.4f), "x2.4");
  EXPECT_EQ(SpeedLabel(16), "x16");
  EXPECT_EQ(MediaTypeName(43), "Dual Layer DVD+R");
  // A media code the table does not know gives an empty name.
  EXPECT_EQ(MediaTypeName(6), "");
}

TEST(BurnFolder, VolumeNamesAndFolders) {
  EXPECT_EQ(BurnFolderOf("/m/Holiday/VIDEO_TS"), "/m/Holiday");
  EXPECT_EQ(BurnFolderOf("/m/Holiday/VIDEO_TS/"), "/m/Holiday");
  EXPECT_EQ(DvdVolumeName("/m/Holiday/VIDEO_TS", "", true), "Holiday");
  EXPECT_EQ(DvdVolumeName("/m/Holiday", "Our trip", true), "Our trip");
  EXPECT_EQ(DvdVolumeName("/m/Holiday", "Our trip", false), "Holiday");
  // The third argument decides whether a given name wins. An empty name falls back to the folder,
  // and the root folder yields an empty name.
  EXPECT_EQ(DvdVolumeName("/", "", false), "");
  // ISO 9660 holds 32 bytes, UDF 30 Latin-1 or 15 wider characters; never half a character.
  EXPECT_EQ(FitVolumeName(std::string(40, 'A')), std::string(30, 'A'));
  // Trimmed to 28 characters, which is 32 UTF-8 bytes, because each accented letter takes two
  // bytes.
  EXPECT_EQ(FitVolumeName("Ünïcödé-name-that-is-quite-long"), "Ünïcödé-name-that-is-quite-l");
  // Ten characters of three bytes each make 30 bytes. An eleventh would need 33.
  EXPECT_EQ(FitVolumeName("日本語のディスク名前は長いですね本当に"), "日本語のディスク名前");
}

TEST(BurnFolder, DeletingKeepsWhatTheBuildDidNotMake) {
  test::TempDir dir;
  TLoggingObject log;
  std::vector<std::string> lines;
  log.LogCallback = [&](const void*, TSeverity, const std::string& t) { lines.push_back(t); };
  // Both folders get the same build-made contents. Only "kept" also holds a file the build did not
  // make.
  for (const char* f : {"VIDEO_TS/VIDEO_TS.IFO", "AUDIO_TS/.keep", "ORIGINAL/a.mkv"}) {
    test::WriteFile(dir / "kept" / f, "x");
    test::WriteFile(dir / "gone" / f, "x");
  }
  test::WriteFile(dir / "kept" / "notes.txt", "mine");
  // Given the VIDEO_TS path, it removes the build's subfolders but keeps the parent, because
  // notes.txt is still inside it.
  DeleteBurnedFolder(dir / "kept" / "VIDEO_TS", log);
  DeleteBurnedFolder(dir / "gone", log);
  EXPECT_TRUE(fs::exists(dir / "kept" / "notes.txt"));
  EXPECT_FALSE(fs::exists(dir / "kept" / "VIDEO_TS"));
  EXPECT_FALSE(fs::exists(dir / "gone"));
  // Only the folder removed as a whole is logged. The partial deletion of "kept" writes nothing.
  EXPECT_EQ(lines, std::vector<std::string>{"Folder " + (dir / "gone").string() + " has been removed"});
}

// ---- the burn sequence over a real DVD folder ----

struct FakeBurnView : IBurnView {
  // Must be set by each test before RunMediaCheck runs. It is dereferenced without a check.
  TMainThreadDispatcher* dispatcher = nullptr;
  std::vector<std::string> statuses, captions;
  bool accept = true;
  // Drains so the check sees the inserted disc, then ticks at most 20 times. That is enough for
  // the 15-second countdown to close the check. When accept is false it returns false without
  // ticking.
  bool RunMediaCheck(TMediaCheck& check) override {
    dispatcher->Drain();
    if (!accept) return false;
    bool ok = false;
    check.OnClosed = [&](bool result) { ok = result; };
    for (int i = 0; i < 20 && check.IsOpen; ++i) check.Tick();
    return ok;
  }
  void StatusText(const std::string& t) override { statuses.push_back(t); }
  void Progress(int, const std::string& caption) override { captions.push_back(caption); }
};

class BurnSequence : public ::testing::Test {
 protected:
  // Builds one real DVD folder, from a one-second clip with no menu, that every test in the suite
  // then burns.
  static void SetUpTestSuite() {
    // Held through pointers because static members outlive the single tests. TearDownTestSuite
    // frees them.
    dir_ = new test::TempDir;
    // Points the configuration at the temporary folder for the build only, so the user's settings
    // are neither read nor changed.
    test::ScopedEnv config{"XDG_CONFIG_HOME", (*dir_ / "config").string()};
    TMainThreadDispatcher dispatcher;
    TAuteurSettings settings;
    TLoggingObject log;
    TSession session(dispatcher, settings, log);
    settings.Set_Gen_Workingfolder((*dir_ / "work").string());
    ASSERT_TRUE(test::MakeMedia(*dir_ / "trip.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4"));
    ASSERT_EQ(session.AddFiles({*dir_ / "trip.mkv"}).Added(), 1);
    session.Menu().Set_present(false);
    const TBuildSetup setup = session.StartBuild({}, nullptr);
    ASSERT_EQ(setup.result, TSetupResult::Ready);
    while (session.Busy()) dispatcher.WaitAndDrain(std::chrono::milliseconds(50));
    dispatcher.Drain();
    ASSERT_TRUE(session.Succeeded());
    folder_ = new fs::path(setup.dvd_folder);
  }
  static void TearDownTestSuite() {
    delete folder_;
    delete dir_;
  }
  static inline test::TempDir* dir_ = nullptr;
  static inline fs::path* folder_ = nullptr;

  Drive drive;
  FakeBurnView view;
  TKeyValueStore status;
  // Declared after drive, so drive.dir already exists when its path is taken.
  test::ScopedEnv config{"XDG_CONFIG_HOME", (drive.dir / "config").string()};
  TLoggingObject log;

  // Reads the "Completion_Status" the sequence publishes in the store. It is empty when the
  // sequence never wrote one.
  std::string Completion() { return status.ReadString(TAuteurSettings::kRootKey, "Completion_Status").value_or(""); }
  // Runs the main thread until the write has ended.
  void RunUntil(const bool& ended) {
    // Gives up after 1200 waits of 50 ms, that is 60 seconds, so a write that never ends fails the
    // test instead of hanging it.
    for (int i = 0; i < 1200 && !ended; ++i) drive.dispatcher.WaitAndDrain(std::chrono::milliseconds(50));
  }
};

TEST_F(BurnSequence, AGoodWriteEndsWithTheImageOnTheDisc) {
  view.dispatcher = &drive.dispatcher;
  drive.engine.InsertDisc({});
  TBurnSequence burn(drive.engine, view, log, &status);
  bool ended = false, result = false;
  // The VIDEO_TS folder is given with no volume name, so the name comes from the parent folder:
  // "trip".
  ASSERT_TRUE(burn.StartBurn(*folder_ / "VIDEO_TS", "", {}, [&](bool ok) {
    ended = true;
    result = ok;
  }));
  RunUntil(ended);
  EXPECT_TRUE(result);
  EXPECT_EQ(Completion(), "ok");
  EXPECT_EQ(view.statuses.back(), "Writing successfully completed");
  EXPECT_EQ(drive.engine.VolumeWritten, "trip");
  EXPECT_EQ(view.captions.back(), "Vidoria");
  EXPECT_NE(std::find(view.captions.begin(), view.captions.end(), "Vidoria - 100.0%"), view.captions.end());
  std::string error;
  // The simulated disc holds exactly the image: ImageSectors sectors of 2048 bytes each.
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(drive.dir / "disc.iso")), ImageSectors(*folder_, "trip", error) * 2048);
  EXPECT_TRUE(fs::exists(*folder_ / "VIDEO_TS")) << "deleting was not asked for";
}

TEST_F(BurnSequence, EveryCompletionStatusEndsTheBurn) {
  view.dispatcher = &drive.dispatcher;
  drive.engine.InsertDisc({});
  for (int32_t code : {1, 2, 5, 9, 14, 15, 16, 17, 42}) {
    // Makes the simulated drive end the write with this completion code. Each code must end the
    // burn once, during the first drain.
    drive.engine.FailWith = code;
    TBurnSequence burn(drive.engine, view, log, &status);
    int ends = 0;
    bool result = false;
    ASSERT_TRUE(burn.StartBurn(*folder_, "trip", {}, [&](bool ok) {
      ++ends;
      result = ok;
    }));
    drive.dispatcher.Drain();
    EXPECT_EQ(ends, 1) << code;
    EXPECT_EQ(result, code == CS_OK) << code;
    EXPECT_EQ(Completion(), code == CS_OK ? "ok" : "failed") << code;
    EXPECT_FALSE(burn.Burning()) << code;
    EXPECT_EQ(view.statuses.back(), TBurnSequence::CompletionText(code));
  }
  EXPECT_EQ(TBurnSequence::CompletionText(42), "Unknown write completion status");
  // "Write started" is no outcome: the write goes on.
  drive.engine.FailWith = CS_WRITE_STARTED;
  TBurnSequence burn(drive.engine, view, log, &status);
  bool ended = false;
  ASSERT_TRUE(burn.StartBurn(*folder_, "trip", {}, [&](bool) { ended = true; }));
  drive.dispatcher.Drain();
  EXPECT_FALSE(ended);
  EXPECT_TRUE(burn.Burning());
  EXPECT_EQ(Completion(), "burning");
}

// "Delete the DVD folder after burning" is about the folder the build has just made: a
// folder the user picked to burn stays, whatever the sequence was told about deleting.
TEST_F(BurnSequence, OnlyTheBuildsOwnFolderIsDeletedAfterAGoodBurn) {
  view.dispatcher = &drive.dispatcher;
  drive.engine.InsertDisc({});
  const fs::path picked = drive.dir / "my backup", built = drive.dir / "built";
  fs::copy(*folder_, picked, fs::copy_options::recursive);
  fs::copy(*folder_, built, fs::copy_options::recursive);
  TBurnSequence burn(drive.engine, view, log, &status);
  // Asks for deletion. Only a folder handed over through Start is treated as the build's own.
  burn.DeleteBuiltFolder = true;
  // The picked folder is burned both as itself and through its VIDEO_TS child. Both stay on disk.
  for (const fs::path& folder : {picked, picked / "VIDEO_TS"}) {
    bool ended = false, result = false;
    ASSERT_TRUE(burn.StartBurn(folder, "", {}, [&](bool ok) {
      ended = true;
      result = ok;
    }));
    RunUntil(ended);
    ASSERT_TRUE(result);
    EXPECT_TRUE(fs::exists(picked / "VIDEO_TS" / "VIDEO_TS.IFO")) << folder;
  }
  bool ended = false, result = false;
  // Start, unlike StartBurn, names the build's folder, so after a good burn that folder is
  // deleted.
  ASSERT_TRUE(burn.Start(built, [&](bool ok) {
    ended = true;
    result = ok;
  }));
  RunUntil(ended);
  ASSERT_TRUE(result);
  EXPECT_FALSE(fs::exists(built));
  EXPECT_TRUE(fs::exists(picked / "VIDEO_TS" / "VIDEO_TS.IFO"));
}

TEST_F(BurnSequence, ACancelledCheckStartsNothing) {
  view.dispatcher = &drive.dispatcher;
  view.accept = false;
  TBurnSequence burn(drive.engine, view, log, &status);
  // A refused media check makes StartBurn return false, never calls the callback, and writes no
  // image file.
  EXPECT_FALSE(burn.StartBurn(*folder_, "trip", {}, [](bool) { ADD_FAILURE() << "no write, no end"; }));
  drive.dispatcher.Drain();
  EXPECT_FALSE(fs::exists(drive.dir / "disc.iso"));
}

}  // namespace
}  // namespace vidoria

namespace vidoria {
namespace {

// Answers yes to every question and ignores all other window updates, so the workflow runs
// unattended.
struct QuietView : IWorkflowView {
  bool AskYesNo(const std::string&) override { return true; }
  void ShowInfo(const std::string&) override {}
  void ShowWarning(const std::string&) override {}
  void StateChanged(TWorkState) override {}
  void ProgressChanged(int, double, const std::string&) override {}
  void StatusText(const std::string&) override {}
  void CloseWindow() override {}
};

// After a build, the workflow burns the new folder through the sequence and publishes
// the burn's outcome; the build's files go afterwards, as the settings ask.
TEST_F(BurnSequence, IsTheWorkflowsBurnStep) {
  TAuteurSettings settings;
  // The session runs on the drive's dispatcher, so the build and the burn are pumped by the same
  // loop.
  TSession session(drive.dispatcher, settings, log);
  settings.Set_Gen_Workingfolder((drive.dir / "work").string());
  settings.Set_Burn_On_Dvd(true);
  ASSERT_EQ(session.AddFiles({*dir_ / "trip.mkv"}).Added(), 1);
  session.Menu().Set_present(false);
  QuietView windowView;
  TWorkflow flow(session, windowView, &status);
  view.dispatcher = &drive.dispatcher;
  drive.engine.InsertDisc({});
  // The step owns the sequence. Moving the unique_ptr later does not move the sequence, so the
  // reference taken next stays valid.
  auto step = std::make_unique<TBurnStep>(std::make_unique<TBurnSequence>(drive.engine, view, log, &status));
  TBurnSequence& burn = step->Sequence();
  burn.DeleteBuiltFolder = true;
  // Overrides the name taken from the folder, as the "Trip" on the written disc confirms.
  burn.Volume = "Trip";
  flow.SetBurnStep(std::move(step));
  ASSERT_TRUE(flow.BuildOrCancel());
  // Waits at most 2400 × 50 ms, that is 120 seconds, for the build and the burn that follows it.
  for (int i = 0; i < 2400 && (flow.Busy() || session.Busy()); ++i)
    drive.dispatcher.WaitAndDrain(std::chrono::milliseconds(50));
  EXPECT_EQ(burn.LastStatus(), CS_OK);
  EXPECT_EQ(Completion(), "ok");
  EXPECT_EQ(drive.engine.VolumeWritten, "Trip");
  EXPECT_TRUE(fs::exists(drive.dir / "disc.iso"));
  EXPECT_FALSE(fs::exists(flow.DvdFolder())) << "deleted after the good burn";
}

}  // namespace
}  // namespace vidoria
