/*
 * Runs AvConverter end to end with fake menu, IFO and title stages and checks the order of stages,
 * the events seen on the main thread, cancel and pause, error reporting, budget refusals,
 * replacement of a staged folder and progress. Harness connects the engine's callbacks to Journals
 * and a finish counter, hands the fakes to the engine while keeping raw pointers to them, and
 * sends output to a temporary folder. Tests set up titles, fakes and settings first, then call
 * RunToEnd (or Start). RunToEnd pumps the dispatcher until OnFinished has fired, joins the worker,
 * and drains once more before the assertions run.
 */
#include "engine/U_av_convert_50.h"

#include "engine/U_StagedFolder.h"

#include "EngineFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace vidoria {
namespace {
using namespace std::chrono_literals;
using test::FakeIfo;
using test::FakeMenu;
using test::FakeTitle;
using test::Journal;

// Waits (draining the main-thread queue) until `done` holds; false after 20 s.
template <typename Pred>
bool WaitFor(TMainThreadDispatcher& d, Pred done) {
  // The 20 s limit bounds a hung job: on timeout the caller gets false and reports it, instead of
  // the test blocking forever.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Callbacks posted to the main thread, such as OnFinished, run only inside this drain, so
    // `done` can only become true while the loop keeps pumping.
    d.WaitAndDrain(2ms);
  }
  return true;
}

struct Harness {
  // The engine takes the dispatcher by reference, so `dispatcher` must be declared before
  // `engine`, and it is.
  Harness() : engine(dispatcher) {
    engine.LogCallback = [this](const void*, TSeverity s, const std::string& t) {
      // The one-letter severity prefix lets tests find any error with log.Contains("E ").
      log.Add(std::string(s == EVT_ERROR ? "E " : s == EVT_WARNING ? "W " : "I ") + t);
    };
    engine.OnStarted = [this] { events.Add("started"); };
    engine.OnFinished = [this](bool ok) {
      // Counting finishes, rather than only recording them, lets each test check that a job ends
      // exactly once, even when it is cancelled or fails.
      ++finishes;
      events.Add(ok ? "finished ok" : "finished failed");
    };
    engine.OnTitleStarted = [this](int n) { events.Add("title started " + std::to_string(n)); };
    auto m = std::make_unique<FakeMenu>(journal);
    auto i = std::make_unique<FakeIfo>(journal);
    // The raw pointers are taken before ownership moves into the engine, so tests can still set
    // `fail` flags and read what the fakes recorded.
    menu = m.get();
    ifo = i.get();
    engine.SetStages(std::move(m), std::move(i));
    engine.SetOutputFolder(dir.path() / "VIDEO_TS");
    // 4400 MiB is far more than the few packs the fakes write, so only tests that lower it run
    // into the size budget.
    engine.SetTargetSize(4400 * kMiB);
  }

  FakeTitle& AddTitle(const std::string& name, double fps = 25.0) {
    auto t = std::make_unique<FakeTitle>(journal, name, fps);
    // The reference is taken before the move so the caller can change `facts` or `convert` after
    // the engine owns the title.
    FakeTitle& ref = *t;
    engine.AddTitle(std::move(t));
    return ref;
  }

  bool RunToEnd() {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(engine.Start());
    bool ended = WaitFor(dispatcher, [&] { return finishes.load() > 0; });
    EXPECT_TRUE(ended) << "the job did not end";
    // Joining the worker and then draining again delivers any events posted after OnFinished
    // before the caller checks the Journals.
    engine.WaitUntilFinished();
    dispatcher.Drain();
    return engine.Succeeded();
  }

  test::TempDir dir;
  TMainThreadDispatcher dispatcher;
  Journal journal, log;  // what the stages did (worker), what was logged
  Journal events;        // the events, as the main thread saw them
  // Atomic because cancel tests read it from WaitFor predicates while callbacks may update it.
  std::atomic<int> finishes{0};
  FakeMenu* menu = nullptr;
  FakeIfo* ifo = nullptr;
  // Declared last so it is destroyed first, while the dispatcher and the Journals its fakes write
  // to are still alive.
  AvConverter engine;
};

class ConverterTest : public ::testing::Test, public Harness {};

TEST_F(ConverterTest, StagesRunInOrderAndWriteTheVobs) {
  AddTitle("one");
  AddTitle("two");
  engine.SetMenu(TMenuJob{});
  EXPECT_TRUE(RunToEnd());
  // Titles run in the order they were added, then the menu, then the IFO stage; 25 fps by default
  // gives PAL.
  EXPECT_EQ(journal.Items(), (std::vector<std::string>{"title one PAL", "title two PAL", "menu", "ifo with menu"}));
  // The menu is reported as "title started 0", after the numbered titles.
  EXPECT_EQ(events.Items(), (std::vector<std::string>{"started", "title started 1", "title started 2",
                                                     "title started 0", "finished ok"}));
  EXPECT_EQ(finishes, 1);
  // By default a fake title writes four packs of 2048 bytes, so each title's VOB is 8192 bytes.
  EXPECT_EQ(std::filesystem::file_size(dir / "VIDEO_TS" / "VTS_01_1.VOB"), 4u * 2048);
  EXPECT_EQ(std::filesystem::file_size(dir / "VIDEO_TS" / "VTS_02_1.VOB"), 4u * 2048);
  // The menu stage receives the titles' names in disc order.
  EXPECT_EQ(menu->names, (std::vector<std::string>{"one", "two"}));
}

// The menu is encoded with the build's preset, as the titles are.
TEST(ConverterMenu, TheMenuJobCarriesTheBuildsPreset) {
  for (const e_enc_quality quality : {eq_fast, eq_best}) {
    // Each quality gets its own Harness, so each run has its own engine, fakes and output folder.
    Harness t;
    t.AddTitle("one");
    t.engine.SetQuality(quality);
    t.engine.SetMenu(TMenuJob{});
    EXPECT_TRUE(t.RunToEnd());
    EXPECT_EQ(t.menu->quality, quality);
  }
}

TEST_F(ConverterTest, OneStandardForTheWholeDisc) {
  AddTitle("film", 23.976);
  AddTitle("clip", 25.0);
  EXPECT_TRUE(RunToEnd());
  EXPECT_TRUE(journal.Contains("title film NTSC"));
  // 23.976 fps makes the first title NTSC, and the 25 fps clip follows it instead of choosing PAL
  // for itself.
  EXPECT_TRUE(journal.Contains("title clip NTSC")) << "the first title decides for all";
}

TEST_F(ConverterTest, SubIdxFileOfALaterTitleDecidesTheStandard) {
  AddTitle("film", 23.976);
  // A 576-line sub/idx on the second title overrides the film's 23.976 fps and makes the whole
  // disc PAL.
  AddTitle("clip", 23.976).facts.subidx_height = 576;
  EXPECT_TRUE(RunToEnd());
  EXPECT_TRUE(journal.Contains("title film PAL"));
  EXPECT_TRUE(log.Contains("force the video standard to PAL"));
}

TEST_F(ConverterTest, CancelMidTitleEndsPromptlyWithOneFailedFinish) {
  std::atomic<bool> inside{false};
  // The body loops until Poll returns false; `inside` tells the test the worker has reached the
  // loop, so the cancel lands mid-title.
  AddTitle("endless").convert = [&](const TTitleDecisions&, TFileCluster&, TTitleContext& ctx) {
    TTitleReport r;
    while (ctx.control.Poll()) {
      inside = true;
      std::this_thread::sleep_for(1ms);
    }
    return r;
  };
  AddTitle("never");
  ASSERT_TRUE(engine.Start());
  ASSERT_TRUE(WaitFor(dispatcher, [&] { return inside.load(); }));
  // Cancel is called on the main thread while the worker is polling.
  engine.Cancel();
  ASSERT_TRUE(WaitFor(dispatcher, [&] { return finishes.load() > 0; }));
  engine.WaitUntilFinished();
  EXPECT_FALSE(engine.Succeeded());
  EXPECT_EQ(finishes, 1);
  // Neither the second title nor the IFO stage may start after a cancel.
  EXPECT_FALSE(journal.Contains("title never"));
  EXPECT_FALSE(journal.Contains("ifo"));
}

TEST_F(ConverterTest, CancelWhilePausedReleasesThePause) {
  std::atomic<int> polls{0};
  AddTitle("endless").convert = [&](const TTitleDecisions&, TFileCluster&, TTitleContext& ctx) {
    while (ctx.control.Poll()) ++polls;
    return TTitleReport{};
  };
  ASSERT_TRUE(engine.Start());
  ASSERT_TRUE(WaitFor(dispatcher, [&] { return polls.load() > 10; }));
  // After pausing, 20 ms lets a poll already under way finish; then 50 ms is watched, allowing at
  // most one more poll.
  engine.SetPaused(true);
  std::this_thread::sleep_for(20ms);
  int frozen = polls.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(polls.load(), frozen + 1) << "a paused job stops at its next poll";
  engine.Cancel();
  ASSERT_TRUE(WaitFor(dispatcher, [&] { return finishes.load() > 0; }));
  engine.WaitUntilFinished();
  EXPECT_FALSE(engine.Succeeded());
  // Cancelling also releases the pause, so Paused() reads false once the job has ended.
  EXPECT_FALSE(engine.Paused());
  EXPECT_EQ(finishes, 1);
}

TEST_F(ConverterTest, CancelDuringATitlesSetUpIsNotLost) {
  // The cancel arrives while the title prepares its output, before its loop polls.
  AddTitle("one").convert = [&](const TTitleDecisions&, TFileCluster& out, TTitleContext& ctx) {
    // Called on the worker inside convert, before any Poll; the cancel must still stop the build
    // and keep title two from running.
    engine.Cancel();
    return FakeTitle::WritePackets(out, ctx, 4);
  };
  AddTitle("two");
  EXPECT_FALSE(RunToEnd());
  EXPECT_FALSE(journal.Contains("title two"));
  EXPECT_EQ(finishes, 1);
}

TEST_F(ConverterTest, FailuresAnywhereFailTheBuild) {
  struct Case {
    const char* what;
    std::function<void(Harness&)> arrange;
  };
  // Each case gets a fresh Harness; every one must fail, finish exactly once and log at least one
  // error.
  const Case cases[] = {
      {"last title fails",
       [](Harness& t) {
         t.AddTitle("good");
         t.AddTitle("bad").convert = [](auto&, auto&, auto&) { return TTitleReport{}; };
       }},
      {"a stage throws",
       [](Harness& t) {
         t.AddTitle("boom").convert = [](auto&, auto&, TTitleContext&) -> TTitleReport {
           throw std::runtime_error("decoder exploded");
         };
       }},
      {"menu fails",
       [](Harness& t) {
         t.AddTitle("one");
         t.engine.SetMenu(TMenuJob{});
         t.menu->fail = true;
       }},
      {"IFO write fails",
       [](Harness& t) {
         t.AddTitle("one");
         t.ifo->fail = true;
       }},
      {"audio leaves no room for video",
       [](Harness& t) { t.AddTitle("dts").facts.audio_bitrate = 6 * 1536000; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness t;
    c.arrange(t);
    EXPECT_FALSE(t.RunToEnd());
    EXPECT_EQ(t.finishes, 1);
    EXPECT_TRUE(t.log.Contains("E ")) << "an error explains it";
  }
  // A separate run checks the exact log line produced when a stage throws.
  Harness thrown;
  thrown.AddTitle("boom").convert = [](auto&, auto&, TTitleContext&) -> TTitleReport {
    throw std::runtime_error("decoder exploded");
  };
  thrown.RunToEnd();
  EXPECT_TRUE(thrown.log.Contains("Exception raised in conversion Thread with message \"decoder exploded\""));
}

// 49 titles one to a page need 49 + 49 + 3 program chains, one more than a menu
// holds: refused before the first title is converted.
TEST_F(ConverterTest, AMenuBeyondTheProgramChainTableIsRefusedBeforeEncoding) {
  for (int i = 0; i < 49; ++i) AddTitle("t" + std::to_string(i));
  TMenuJob menuJob;
  menuJob.entries_per_page = 1;
  engine.SetMenu(menuJob);
  EXPECT_FALSE(RunToEnd());
  // An empty journal shows the refusal came before any stage ran, titles included.
  EXPECT_TRUE(journal.Items().empty());
  EXPECT_TRUE(log.Contains("E A menu of 49 titles on 49 pages needs 101 program chains"));
}

// A title that outgrows its share leaves the next ones less than the lowest rate: the
// build fails with the reason rather than leave the user's titles off the disc.
TEST_F(ConverterTest, BudgetOverrunFailsRatherThanDropTitles) {
  engine.SetTargetSize(10 * kMiB);
  engine.SetMenu(TMenuJob{});
  FakeTitle& big = AddTitle("big");
  big.facts.duration_us = 5'000'000;
  big.convert = [](auto&, TFileCluster& out, TTitleContext& ctx) {
    TTitleReport r = FakeTitle::WritePackets(out, ctx, 1);
    // 20 MiB against a 10 MiB target uses the whole budget, so "next" has less than the lowest
    // rate left.
    r.bytes_written = 20 * kMiB;  // far beyond the budget
    return r;
  };
  AddTitle("next").facts.duration_us = 5'000'000;
  EXPECT_FALSE(RunToEnd());
  EXPECT_TRUE(journal.Contains("title big"));
  EXPECT_FALSE(journal.Contains("title next"));
  EXPECT_FALSE(journal.Contains("ifo"));
  EXPECT_TRUE(log.Contains("E There is no room left for \"next\""));
}

// The build writes beside the DVD folder it replaces. Only a complete build whose check
// passes and which keeps to its size takes the folder's place; a failure, a cancel or a
// failed check leaves the earlier folder exactly as it was, and no staging folder behind.
TEST(ConverterStaging, OnlyACompleteBuildReplacesTheEarlierFolder) {
  struct Case {
    const char* what;
    std::function<void(Harness&)> arrange;
    bool replaces;
  };
  const Case cases[] = {
      {"complete", [](Harness& t) { t.AddTitle("one"); }, true},
      {"a title fails", [](Harness& t) { t.AddTitle("bad").convert = [](auto&, auto&, auto&) { return TTitleReport{}; }; },
       false},
      {"cancelled",
       [](Harness& t) {
         t.AddTitle("cancelled").convert = [&t](auto&, TFileCluster& out, TTitleContext& ctx) {
           t.engine.Cancel();
           return FakeTitle::WritePackets(out, ctx, 4);
         };
       },
       false},
      {"the IFO files fail",
       [](Harness& t) {
         t.AddTitle("one");
         t.ifo->fail = true;
       },
       false},
      {"the check finds an error",
       [](Harness& t) {
         t.AddTitle("one");
         // The check is given the staging folder. It fails whenever the first title's VOB is
         // present, which it always is in a complete build.
         t.engine.FinalCheck = [](const std::filesystem::path& folder, const TLoggingObject&) {
           return !std::filesystem::exists(folder / "VIDEO_TS" / "VTS_01_1.VOB");
         };
       },
       false},
      {"larger than the size asked for",
       [](Harness& t) {
         // 5000 packs of 2048 bytes come to 10,240,000 bytes, more than the 8,388,608 of 8 MiB, so
         // the finished build is too large to replace the folder.
         t.engine.SetTargetSize(8 * kMiB);
         FakeTitle& title = t.AddTitle("large");
         title.facts.duration_us = 10'000'000;
         title.convert = [](auto&, TFileCluster& out, TTitleContext& ctx) { return FakeTitle::WritePackets(out, ctx, 5000); };
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness t;
    const std::filesystem::path work = t.dir / "work", dvd = work / "film";
    // These files make up the earlier DVD folder; notes.txt lies beside VIDEO_TS and must survive
    // in every case.
    test::WriteFile(dvd / "VIDEO_TS" / "VIDEO_TS.IFO", "earlier");
    test::WriteFile(dvd / "ORIGINAL" / "film.mkv", "earlier");
    test::WriteFile(dvd / "notes.txt", "mine");
    std::string error;
    // MakeBeside creates the staging folder in `work` next to `dvd`; on failure it returns an
    // empty path and fills `error`.
    const std::filesystem::path staging = TStagedFolder::MakeBeside(dvd, error);
    ASSERT_FALSE(staging.empty()) << error;
    t.engine.SetStagedOutput(staging, dvd);
    c.arrange(t);
    EXPECT_EQ(t.RunToEnd(), c.replaces) << t.log.Items().back();
    // Whatever the outcome, the staging folder is gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_EQ(test::ReadFile(dvd / "notes.txt"), "mine") << "the user's own files beside the disc stay";
    if (c.replaces) {
      EXPECT_TRUE(std::filesystem::exists(dvd / "VIDEO_TS" / "VTS_01_1.VOB"));
      // A replacement removes the earlier VIDEO_TS and ORIGINAL completely instead of merging into
      // them.
      EXPECT_FALSE(std::filesystem::exists(dvd / "VIDEO_TS" / "VIDEO_TS.IFO")) << "the earlier result is gone";
      EXPECT_FALSE(std::filesystem::exists(dvd / "ORIGINAL"));
    } else {
      EXPECT_EQ(test::ReadFile(dvd / "VIDEO_TS" / "VIDEO_TS.IFO"), "earlier");
      EXPECT_EQ(test::ReadFile(dvd / "ORIGINAL" / "film.mkv"), "earlier");
      EXPECT_FALSE(std::filesystem::exists(dvd / "VIDEO_TS" / "VTS_01_1.VOB"));
      // A cancel is the user's choice, so it need not log an error.
      if (std::string(c.what) != "cancelled") {
        EXPECT_TRUE(t.log.Contains("E ")) << "an error explains it";
      }
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(work)) ++entries;
    // `work` must contain only `film`, so a leftover staging folder would make the count 2.
    EXPECT_EQ(entries, 1u) << "nothing is left beside the DVD folder";
  }
}

// A folder left by a killed run is removed by the next build on the same name; a folder
// of a run still going is not.
TEST(ConverterStaging, LeftoversOfKilledRunsAreRemoved) {
  test::TempDir dir;
  const std::filesystem::path dvd = dir / "film";
  // The leftover name has the form .<name>.vidoria-<pid>-<n>; pid 999999999 belongs to no running
  // process.
  const std::filesystem::path dead = dir / ".film.vidoria-999999999-0";  // no such process
  // The parent's pid names a process that is still running, so this folder must survive.
  const std::filesystem::path live = dir / (".film.vidoria-" + std::to_string(::getppid()) + "-0");
  test::WriteFile(dead / "VIDEO_TS" / "VTS_01_1.VOB", "partial");
  test::WriteFile(live / "VIDEO_TS" / "VTS_01_1.VOB", "partial");
  std::string error;
  const std::filesystem::path staging = TStagedFolder::MakeBeside(dvd, error);
  ASSERT_FALSE(staging.empty()) << error;
  EXPECT_TRUE(TStagedFolder::IsStaging(staging));
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
  // The new staging folder picks a name different from the live run's.
  EXPECT_NE(staging, live);
}

TEST_F(ConverterTest, ProgressAndPriority) {
  std::vector<int64_t> done;
  // `total` is 2000 because the two titles count 1000 input bytes each.
  engine.OnProgress = [&](int64_t total, int64_t, int64_t d) {
    EXPECT_EQ(total, 2000);
    done.push_back(d);
  };
  AddTitle("one");
  AddTitle("two");
  engine.SetPriority(tpLowest);
  EXPECT_TRUE(RunToEnd());
  // Ten reports: four packs and one completion for each title.
  ASSERT_EQ(done.size(), 10u);
  EXPECT_EQ(done.front(), 2048);
  // Once title one completes, progress drops from its output bytes to its 1000 input bytes; title
  // two then adds from there, giving 1000 + 2048.
  EXPECT_EQ(done[4], 1000) << "a finished title counts by its input bytes";
  EXPECT_EQ(done[5], 1000 + 2048);
  EXPECT_EQ(done.back(), 2000) << "the bar ends full";
  EXPECT_EQ(engine.Priority(), tpLowest);
}

}  // namespace
}  // namespace vidoria
