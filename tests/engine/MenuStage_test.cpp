/*
 * Tests TMenuStage: how a background name is resolved against the folder the stage was built with,
 * and how EncodeMenu turns a TMenuJob into VIDEO_TS.VOB, a per-page entry count and a cell
 * collection. Each encoding test builds a job aimed at a temporary directory and runs EncodeMenu
 * with a fresh TJobControl and TLoggingObject. It then checks the result and the file written; the
 * preset test reads the coded picture types back with ffprobe.
 */
#include "engine/U_MenuStage.h"

#include "mux/U_VobuCollection.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vidoria {
namespace {

TEST(MenuStage, BareBackgroundNamesResolveInTheShippedFolder) {
  TMenuStage stage("/opt/vidoria/background");
  // Only a bare file name is joined to the stage's folder.
  EXPECT_EQ(stage.ResolveBackground("qor.jpg"), std::filesystem::path("/opt/vidoria/background/qor.jpg"));
  EXPECT_EQ(stage.ResolveBackground("/home/u/pic.png"), std::filesystem::path("/home/u/pic.png"));
  // A relative path with a directory part is kept as given, not put under the folder.
  EXPECT_EQ(stage.ResolveBackground("pics/a.png"), std::filesystem::path("pics/a.png"));
  // An empty name gives an empty path.
  EXPECT_EQ(stage.ResolveBackground(""), std::filesystem::path());
}

// The job's menu settings become VIDEO_TS.VOB and the page layout the IFO files need.
TEST(MenuStage, EncodesTheMenuOfAJob) {
  test::TempDir dir;
  TMenuStage stage(std::filesystem::path(VIDORIA_SOURCE_DIR) / "data" / "background");
  TMenuJob job;
  job.video_ts = dir.path();
  job.pal = true;
  job.title_names = {"One", "Two", "Three"};
  job.title = "Menu";
  job.background = "qor.jpg";
  job.entries_per_page = 2;
  job.title_font = {"DejaVu Sans", 22, true, false, true, kWhite};
  job.items_font = {"DejaVu Sans", 18, true, false, false, kWhite};
  TJobControl control;
  TLoggingObject log;
  std::vector<std::string> problems;
  // Only warnings and errors are kept, so a clean encode can be checked and the first problem
  // shown if it is not.
  log.LogCallback = [&](const void*, TSeverity s, const std::string& t) {
    if (s == EVT_WARNING || s == EVT_ERROR) problems.push_back(t);
  };
  const TMenuResult r = stage.EncodeMenu(job, control, log);
  ASSERT_TRUE(r.ok);
  // The streamed message is built only when the check fails, so front() is reached only when the
  // vector is not empty.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // With three titles and two entries a page, the first page holds 2 entries and the second holds
  // 1.
  EXPECT_EQ(r.entries_per_page, (std::vector<int>{2, 1}));
  ASSERT_TRUE(r.vobus);
  EXPECT_EQ(r.vobus->Cells.size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(dir / "VIDEO_TS.VOB"));

  // A cancel ends the stage without a result.
  control.RequestCancel();
  // The same control, now cancelled, makes a second run of the same job end with ok false.
  EXPECT_FALSE(stage.EncodeMenu(job, control, log).ok);
}

// The build's encoder preset reaches the menu's pages: "fast" codes them with P pictures
// only, the others with B pictures between. The pictures' types are read back from
// VIDEO_TS.VOB by ffprobe.
TEST(MenuStage, PagesAreEncodedWithTheBuildsPreset) {
  const struct {
    e_enc_quality quality;
    bool bPictures;
  } cases[] = {{eq_fast, false}, {eq_normal, true}, {eq_best, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(kEncQualityNames[c.quality]);
    test::TempDir dir;
    // A default-built stage is used because these jobs name no background.
    TMenuStage stage;
    TMenuJob job;
    job.video_ts = dir.path();
    job.title_names = {"One"};
    job.title = "Menu";
    job.title_font = job.items_font = {"DejaVu Sans", 20, false, false, false, kWhite};
    job.quality = c.quality;
    TJobControl control;
    TLoggingObject log;
    ASSERT_TRUE(stage.EncodeMenu(job, control, log).ok);
    const std::string types =
        test::Output("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " +
                     test::Quoted(dir / "VIDEO_TS.VOB"));
    // ffprobe prints one letter per frame, so counting a letter counts the frames of that type.
    const auto count = [&](char type) { return std::count(types.begin(), types.end(), type); };
    ASSERT_GT(count('I'), 0) << types;
    EXPECT_GT(count('P'), 0);
    EXPECT_EQ(count('B') > 0, c.bPictures) << count('B') << " B pictures";
  }
}

}  // namespace
}  // namespace vidoria
