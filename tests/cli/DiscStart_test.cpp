// What a disc does when it is inserted and when a title ends, as the command line chooses
// it, played with libdvdnav the way a set-top player follows the disc's commands; and
// files the command line refuses to turn into a title.
#include "cli/U_Cli.h"

#include "platform/KeyValueStore.h"
#include "project/U_AuteurSettings.h"
#include "support/DvdNav.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

class DiscStart : public ::testing::Test {
 protected:
  test::TempDir dir_;
  test::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  test::ScopedEnv state_{"XDG_STATE_HOME", (dir_ / "state").string()};
  std::string out_, err_;

  void SetUp() override {
    for (const char* name : {"beach", "party"})
      ASSERT_TRUE(test::MakeMedia(dir_ / (std::string(name) + ".mkv"),
                                  "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -c:v mpeg4 -q:v 5"));
  }

  // The user's stored default for the start of the disc.
  void StoreAutoStart(bool on) {
    TKeyValueStore store;
    TAuteurSettings settings;
    settings.Set_Auth_Auto_Start(on);
    ASSERT_TRUE(settings.SaveSettings(store));
    ASSERT_TRUE(store.Save());
  }

  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "vidoria-cli");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    std::atomic<bool> interrupted{false};
    const int rc = cli::Run(static_cast<int>(argv.size()), argv.data(), o, e, interrupted);
    out_ = o.str();
    err_ = e.str();
    return rc;
  }

  // Builds both clips into a folder of its own with `options` and plays it from first play.
  std::vector<std::string> BuildAndPlay(const std::vector<std::string>& options, const std::string& work) {
    std::vector<std::string> args = {"build", (dir_ / "beach.mkv").string(), (dir_ / "party.mkv").string()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", (dir_ / work).string()});
    if (Run(args) != cli::kExitOk) return {"build failed: " + err_};
    return test::PlayDvd(dir_ / work / "beach", 4, test::TMenuAction::PressHighlighted);
  }
};

TEST_F(DiscStart, TheCommandLineChoosesWhatTheDiscDoesOverTheStoredDefault) {
  struct Case {
    bool storedAutoStart;
    std::vector<std::string> options;
    std::vector<std::string> played;
  };
  const std::vector<Case> cases = {
      // The stored default plays title 1 at once, then every title in turn, for ever.
      {true, {}, {"1", "2", "1", "2"}},
      // The menu first; its button plays title 1, the next follows, and round again.
      {true, {"--start", "menu"}, {"menu 1", "1", "2", "1"}},
      // After the last title, back to the menu instead of title 1.
      {true, {"--start", "menu", "--no-loop"}, {"menu 1", "1", "2", "menu 1"}},
      // After each title, back to the menu with the next title's button highlighted.
      {true, {"--start", "menu", "--no-sequential"}, {"menu 1", "1", "menu 2", "2"}},
      // A user who stored "menu first" still gets title 1 first when asking for it.
      {false, {"--start", "title"}, {"1", "2", "1", "2"}},
      {false, {}, {"menu 1", "1", "2", "1"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    StoreAutoStart(c.storedAutoStart);
    EXPECT_EQ(BuildAndPlay(c.options, "work" + std::to_string(++n)), c.played)
        << "stored auto start " << c.storedAutoStart << ", options " << ::testing::PrintToString(c.options);
  }
}

TEST_F(DiscStart, ASavedProjectKeepsItsStartUnlessTheCommandLineSaysOtherwise) {
  StoreAutoStart(true);
  const fs::path project = dir_ / "summer.vidproj";
  ASSERT_EQ(Run({"save", (dir_ / "beach.mkv").string(), (dir_ / "party.mkv").string(), "--start", "menu", "-o",
                 project.string()}),
            cli::kExitOk)
      << err_;
  ASSERT_EQ(Run({"build", project.string(), "-o", (dir_ / "saved").string()}), cli::kExitOk) << err_;
  EXPECT_EQ(test::PlayDvd(dir_ / "saved" / "beach", 1, test::TMenuAction::PressHighlighted),
            std::vector<std::string>{"menu 1"})
      << "the project's own choice, not the stored default";
  ASSERT_EQ(Run({"build", project.string(), "--start", "title", "-o", (dir_ / "over").string()}), cli::kExitOk)
      << err_;
  EXPECT_EQ(test::PlayDvd(dir_ / "over" / "beach", 1, test::TMenuAction::PressHighlighted),
            std::vector<std::string>{"1"});
}

TEST_F(DiscStart, UnknownStartIsABadUsage) {
  EXPECT_EQ(Run({"build", (dir_ / "beach.mkv").string(), "--start", "chapter"}), cli::kExitUsage);
  EXPECT_FALSE(err_.empty());
}

// A picture file read as a video is one frame long: a title gone before a player shows
// it. It is refused, by name, and nothing is built.
TEST_F(DiscStart, AStillPictureIsRefusedWithAClearMessage) {
  const std::vector<std::pair<std::string, std::string>> pictures = {
      {"photo.png", "-f lavfi -i color=c=blue:size=320x240 -frames:v 1"},
      {"photo.jpg", "-f lavfi -i color=c=red:size=320x240 -frames:v 1"},
  };
  for (const auto& [name, args] : pictures) {
    ASSERT_TRUE(test::MakeMedia(dir_ / name, args)) << name;
    const fs::path work = dir_ / ("work-" + name);
    EXPECT_EQ(Run({"build", (dir_ / name).string(), "-o", work.string()}), cli::kExitUsage) << name << ": " << err_;
    EXPECT_NE(err_.find(name + "\" is a still picture, not a video"), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(work / "photo" / "VIDEO_TS")) << name;
  }
}

}  // namespace
}  // namespace vidoria
