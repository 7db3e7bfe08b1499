// What the user already has survives every build, image and refusal that does not
// complete; and the size asked for is kept or refused before any work.
#include "cli/U_Cli.h"

#include "CliRun.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <sstream>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

using test::CliRun;

// Every file below `folder` with its contents.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = test::ReadFile(e.path());
  return files;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int64_t FolderBytes(const fs::path& folder) {
  int64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) total += static_cast<int64_t>(e.file_size());
  return total;
}

// A build that is refused, fails on a full disk, is cancelled or asks for too small a
// size leaves the earlier DVD of the same name exactly as it was, and nothing of its own.
TEST(KeptPromises, AnEarlierDvdSurvivesEveryBuildThatDoesNotComplete) {
  CliRun run;
  const fs::path clip = run.dir / "clip.mkv";
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i "
                                    "sine=frequency=440:duration=2 -c:v mpeg4 -q:v 5 -c:a mp2"));
  const fs::path work = run.dir / "work", dvd = work / "clip";
  ASSERT_EQ(run({"build", clip.string(), "--no-menu", "-o", work.string()}), cli::kExitOk) << run.err;
  test::WriteFile(dvd / "notes.txt", "mine");
  const auto earlier = Snapshot(dvd);
  ASSERT_TRUE(earlier.count("VIDEO_TS/VIDEO_TS.IFO"));

  // 64 titles are one more than a disc without a menu holds. Hard links are other files
  // to the program, and cost nothing.
  std::vector<std::string> tooMany = {"build", clip.string()};
  for (int i = 1; i < 64; ++i) {
    const fs::path link = run.dir / ("more" + std::to_string(i) + ".mkv");
    fs::create_hard_link(clip, link);
    tooMany.push_back(link.string());
  }
  for (const char* a : {"--no-menu", "-o"}) tooMany.push_back(a);
  tooMany.push_back(work.string());

  struct Case {
    const char* what;
    std::function<int()> build;
    int exit;
    const char* says;
  };
  const std::vector<std::string> again = {"build", clip.string(), "--no-menu", "-o", work.string()};
  const Case cases[] = {
      {"refused: too many titles", [&] { return run(tooMany); }, cli::kExitUsage, "at most 63 titles"},
      {"refused: too small a size",
       [&] { return run({"build", clip.string(), "--size", "1", "-o", work.string()}); },
       cli::kExitUsage, "the smallest size that fits is"},
      {"failed: the disk is full", [&] { return run.WithFullDisk(again, 256 * 1024); }, cli::kExitFailed, "File too large"},
      {"cancelled",
       [&] {
         run.interrupted = true;
         const int rc = run(again);
         run.interrupted = false;
         return rc;
       },
       cli::kExitCancelled, "cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.build(), c.exit) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(dvd), earlier) << "the earlier DVD is as it was";
    EXPECT_EQ(Names(work), std::vector<std::string>{"clip"}) << "no partial folder is left beside it";
  }

  // A build that completes replaces the disc, and keeps the user's own files beside it.
  ASSERT_EQ(run(again), cli::kExitOk) << run.err;
  EXPECT_EQ(test::ReadFile(dvd / "notes.txt"), "mine");
  EXPECT_TRUE(fs::exists(dvd / "VIDEO_TS" / "VTS_01_1.VOB"));
  EXPECT_EQ(Names(work), std::vector<std::string>{"clip"});
}

// An image that cannot be finished leaves the earlier image of that name as it was.
TEST(KeptPromises, AnEarlierImageSurvivesAFailedOrCancelledWrite) {
  CliRun run;
  const fs::path clip = run.dir / "clip.mkv";
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -c:v mpeg4 -q:v 5"));
  const fs::path work = run.dir / "work", images = run.dir / "images", iso = images / "clip.iso";
  ASSERT_EQ(run({"build", clip.string(), "--no-menu", "-o", work.string()}), cli::kExitOk) << run.err;
  fs::create_directories(images);
  test::WriteFile(iso, "an earlier image");

  EXPECT_EQ(run.WithFullDisk({"iso", (work / "clip").string(), "-o", iso.string()}, 256 * 1024), cli::kExitFailed);
  EXPECT_EQ(test::ReadFile(iso), "an earlier image");
  EXPECT_EQ(Names(images), std::vector<std::string>{"clip.iso"});

  run.interrupted = true;
  EXPECT_EQ(run({"iso", (work / "clip").string(), "-o", iso.string()}), cli::kExitCancelled);
  run.interrupted = false;
  EXPECT_EQ(test::ReadFile(iso), "an earlier image");
  EXPECT_EQ(Names(images), std::vector<std::string>{"clip.iso"});

  ASSERT_EQ(run({"iso", (work / "clip").string(), "-o", iso.string()}), cli::kExitOk) << run.err;
  EXPECT_GT(fs::file_size(iso), 32768u);
  EXPECT_EQ(Names(images), std::vector<std::string>{"clip.iso"});
}

// A noisy picture costs more than a low rate at the linear quantiser's coarsest step:
// the disc still keeps to the size asked for, menu included, and a size below what the
// titles can be brought down to is refused before any encoding, naming what fits.
TEST(KeptPromises, TheDiscKeepsToItsSizeOnANoisySource) {
  CliRun run;
  const fs::path clip = run.dir / "noisy.mkv";
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc2=size=720x576:rate=25:duration=12,noise=alls=40:allf=t -f "
                                    "lavfi -i sine=frequency=440:duration=12 -c:v mpeg4 -q:v 2 -c:a mp2"));
  const fs::path work = run.dir / "work";
  struct Case {
    int sizeMb;
    const char* menu;
  };
  for (const Case c : {Case{4, "--no-menu"}, Case{10, "--menu-title=Noise"}}) {
    SCOPED_TRACE(c.menu);
    ASSERT_EQ(run({"build", clip.string(), c.menu, "--size", std::to_string(c.sizeMb), "-o", work.string()}),
              cli::kExitOk)
        << run.err;
    const int64_t bytes = FolderBytes(work / "noisy");
    EXPECT_LE(bytes, int64_t{c.sizeMb} * 1048576) << "the disc is larger than asked for";
    EXPECT_GT(bytes, int64_t{c.sizeMb} * 1048576 / 2) << "the budget is used";
  }
  EXPECT_EQ(run({"build", clip.string(), "--size", "2", "-o", (run.dir / "small").string()}), cli::kExitUsage);
  EXPECT_NE(run.err.find("the smallest size that fits is"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(run.dir / "small" / "noisy")) << "refused before any work";
}

}  // namespace
}  // namespace vidoria
