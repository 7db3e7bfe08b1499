/*
 * Tests of PrepareDvdBuild. A World bundles a temporary directory, the engine, settings, project,
 * menu and two journals, and its engine log lines are prefixed with "E ", "W " or "I " by
 * severity. Prepare passes a title opener that counts its calls, fails for a segment named
 * "broken", and otherwise uses the test's opener or a FakeTitle. The tests check the result codes,
 * the staging layout beside the DVD folder, that existing folders survive until a build completes,
 * and that refusals happen before any title is added.
 */
#include "engine/U_BuildSetup.h"

#include "EngineFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {
namespace fs = std::filesystem;
using test::FakeTitle;
using test::Journal;

struct World {
  test::TempDir dir;
  TMainThreadDispatcher dispatcher;
  AvConverter engine{dispatcher};
  TAuteurSettings settings;
  TVideo_segments_collection project;
  TMenuStorage menu;
  Journal journal, log;
  int opened = 0;

  World() {
    settings.Set_Gen_Workingfolder((dir / "work").string());
    settings.Set_Enc_target_size(64);  // a minute of video fits; the free-space check passes anywhere
    // The severity prefix lets tests match errors with strings such as "E File ...".
    engine.LogCallback = [this](const void*, TSeverity s, const std::string& t) {
      log.Add(std::string(s == EVT_ERROR ? "E " : s == EVT_WARNING ? "W " : "I ") + t);
    };
  }
  void AddSegment(const std::string& file) {
    auto& seg = project.Add();
    seg.friendly_name = fs::path(file).stem().string();
    // Each segment gets one file set whose cluster holds the named file; the name's stem becomes
    // the segment's friendly_name.
    seg.FileSet.Add().Cluster.AddFile(dir / file, -1);
  }
  std::function<std::unique_ptr<FakeTitle>(TVideoSegmentstorage&)> opener;
  TBuildSetup Prepare(const TBuildQuestions& q = {}) {
    // Counts every call, so a test can see where preparation stopped.
    TTitleOpener open = [this](TVideoSegmentstorage& seg, const TLoggingObject&) -> std::unique_ptr<IConversionTitle> {
      ++opened;
      if (seg.friendly_name == "broken") return nullptr;
      if (opener) return opener(seg);
      return std::make_unique<FakeTitle>(journal, seg.friendly_name);
    };
    return PrepareDvdBuild(engine, settings, project, menu, open, q);
  }
};

TEST(BuildSetup, PreparesTheFolderAndTheTitles) {
  World s;
  // The folder name drops the trailing ". " of the stem, giving "Holiday 2019".
  s.AddSegment("Holiday 2019. .mkv");
  s.AddSegment("b.avi");
  TBuildSetup r = s.Prepare();
  ASSERT_EQ(r.result, TSetupResult::Ready) << r.message;
  EXPECT_EQ(r.dvd_folder, s.dir / "work" / "Holiday 2019");
  EXPECT_EQ(r.staging.parent_path(), r.dvd_folder.parent_path()) << "written beside, on the same file system";
  EXPECT_EQ(r.video_ts, r.staging / "VIDEO_TS");
  EXPECT_TRUE(fs::is_directory(r.video_ts));
  EXPECT_TRUE(fs::is_directory(r.staging / "AUDIO_TS"));
  EXPECT_FALSE(fs::exists(r.dvd_folder)) << "the DVD folder appears only when the build is complete";
  EXPECT_EQ(s.engine.TitleCount(), 2u);
  // The engine writes into staging's VIDEO_TS, and the path is given with a trailing slash.
  EXPECT_EQ(s.engine.OutputFolder(), r.video_ts.string() + "/");
  EXPECT_TRUE(s.log.Contains("I [X] Burn result to DVD"));
  EXPECT_TRUE(s.log.Contains("Project size"));
}

TEST(BuildSetup, AnEmptyFolderNameIsRefusedAndTheWorkingFolderSurvives) {
  World s;
  test::WriteFile(s.dir / "work" / "sentinel.txt", "keep me");
  // The stem " " leaves no usable name, so the build is refused before any overwrite question is
  // asked.
  s.AddSegment(" .avi");
  bool asked = false;
  TBuildQuestions q;
  // The assignment also returns true, agreeing to overwrite if asked.
  q.ConfirmOverwrite = [&](const fs::path&) { return asked = true; };
  TBuildSetup r = s.Prepare(q);
  EXPECT_EQ(r.result, TSetupResult::InvalidName);
  EXPECT_FALSE(asked);
  EXPECT_EQ(test::ReadFile(s.dir / "work" / "sentinel.txt"), "keep me");
}

TEST(BuildSetup, OverwritingWaitsForACompleteBuild) {
  World s;
  s.AddSegment("film.mkv");
  const fs::path dvd = s.dir / "work" / "film";
  test::WriteFile(dvd / "VIDEO_TS" / "VTS_01_1.VOB", "old");
  test::WriteFile(dvd / "ORIGINAL" / "film.mkv", "old");
  test::WriteFile(dvd / "notes.txt", "mine");

  TBuildQuestions no;
  no.ConfirmOverwrite = [](const fs::path&) { return false; };
  EXPECT_EQ(s.Prepare(no).result, TSetupResult::Declined);
  EXPECT_TRUE(fs::exists(dvd / "VIDEO_TS" / "VTS_01_1.VOB"));
  EXPECT_EQ(s.engine.TitleCount(), 0u);

  // With default questions the same project is accepted, and the old folder's contents are still
  // untouched.
  EXPECT_EQ(s.Prepare().result, TSetupResult::Ready);
  EXPECT_EQ(test::ReadFile(dvd / "VIDEO_TS" / "VTS_01_1.VOB"), "old") << "nothing is erased before the build is done";
  EXPECT_EQ(test::ReadFile(dvd / "ORIGINAL" / "film.mkv"), "old");
  EXPECT_EQ(test::ReadFile(dvd / "notes.txt"), "mine");
  // After Reset, "work" holds only the film folder, so the staging folder has been removed.
  s.engine.Reset();
  EXPECT_EQ(std::distance(fs::directory_iterator(s.dir / "work"), fs::directory_iterator()), 1)
      << "a build that never runs leaves nothing beside the folder";
}

TEST(BuildSetup, RefusalsBeforeAnyWork) {
  {
    World s;
    s.AddSegment("a.mkv");
    s.AddSegment("broken.mkv");
    s.AddSegment("c.mkv");
    TBuildSetup r = s.Prepare();
    EXPECT_EQ(r.result, TSetupResult::PreparationFailed);
    // a.mkv opens, broken.mkv fails, and c.mkv is never opened.
    EXPECT_EQ(s.opened, 2) << "stops at the file that failed";
    EXPECT_TRUE(s.log.Contains("E File \"" + (s.dir / "broken.mkv").string() + "\" preparation failed. Can't continue"));
    // The message the user gets names the file, and says why as far as the file system tells.
    EXPECT_EQ(r.message, "\"" + (s.dir / "broken.mkv").string() +
                             "\" can't be converted: the file does not exist (it was moved, renamed or deleted).");
    EXPECT_EQ(s.engine.TitleCount(), 0u);
  }
  {
    World s;
    // 70 titles exceed the build's limits.
    for (int i = 0; i < 70; ++i) s.AddSegment("t" + std::to_string(i) + ".mkv");
    EXPECT_EQ(s.Prepare().result, TSetupResult::BeyondLimits);
  }
}

// The free space asked for is what the build will write, not the size of the disc: a
// minute of video needs tens of megabytes even for a terabyte target, while a long
// film fills the target.
TEST(BuildSetup, FreeSpaceIsCheckedAgainstWhatTheBuildWrites) {
  struct Case {
    int64_t duration_us;
    bool refused;
  };
  // The first case is one minute of video, the second a thousand hours.
  for (const Case c : {Case{60'000'000, false}, Case{int64_t{1000} * 3600 * 1'000'000, true}}) {
    World s;
    s.AddSegment("a.mkv");
    s.settings.Set_Enc_target_size(1000000);  // about 1 TB
    int64_t asked = 0;
    TBuildQuestions q;
    // Records the size asked for and declines, so low space ends preparation.
    q.ConfirmLowSpace = [&](int64_t, int64_t needed) {
      asked = needed;
      return false;
    };
    s.opener = [&](TVideoSegmentstorage& seg) {
      auto t = std::make_unique<FakeTitle>(s.journal, seg.friendly_name);
      t->facts.duration_us = c.duration_us;
      return t;
    };
    TBuildSetup r = s.Prepare(q);
    // The check would pass on a disk with this much free space, so the case cannot show a refusal
    // there.
    if (FreeBytes(s.dir.path()) >= 1000000 * kMiB) GTEST_SKIP() << "this machine has a terabyte free";
    if (!c.refused) {
      EXPECT_EQ(r.result, TSetupResult::Ready) << r.message;
      EXPECT_EQ(asked, 0) << "a minute of video fits";
      continue;
    }
    EXPECT_EQ(r.result, TSetupResult::NotEnoughSpace);
    // The needed size equals the target, 1000000 MiB, because a thousand hours would fill it.
    EXPECT_EQ(asked, 1000000 * kMiB) << "a thousand hours fill the target";
    EXPECT_NE(r.message.find("There is not enough free space left on your drive"), std::string::npos);
    EXPECT_EQ(s.engine.TitleCount(), 0u);
    EXPECT_FALSE(fs::exists(s.dir / "work" / "a")) << "nothing is created for a build that does not start";
  }
}

}  // namespace
}  // namespace vidoria
