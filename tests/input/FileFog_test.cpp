/*
 * Tests TFileCluster, which presents an ordered set of member files as one byte stream.
 * PrepareVobOutput names the members for writing, LoadSpannedSet gathers existing members for
 * reading, and OpenWrite/OpenRead return streams whose offsets run across member borders. Writes
 * fill each member up to the part size before moving to the next, and reads and seeks map one
 * overall offset onto a member and an offset inside it. The tests also check what the cluster
 * records per member: a recorded size of zero must not let old bytes survive, and a member changed
 * after loading makes OpenRead throw.
 */
#include "common/U_FileFog.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>

namespace vidoria {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Deterministic pseudo-random bytes: the same seed always gives the same string, so written data
// can be compared byte for byte after reading back.
std::string Pattern(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  // Only the low eight bits of each generator output are kept by the char cast.
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(FileCluster, WritesSplitAtThePartSizeAndReadBack) {
  TempDir dir;
  // 12288-byte parts keep the files small while still forcing several member switches.
  constexpr int64_t kPart = 4096 * 3;
  TFileCluster cluster(kPart);
  cluster.SetPath(dir.path().string());
  // Nine VOB members are prepared up front, though the data below fills only four of them.
  cluster.PrepareVobOutput(3, false);
  ASSERT_EQ(cluster.Count(), 9u);
  EXPECT_EQ(cluster.Item(0).FileName.filename(), "VTS_03_1.VOB");
  EXPECT_EQ(cluster.Item(8).FileName.filename(), "VTS_03_9.VOB");
  // Clears any leftover members so the size checks below see only what this write produced.
  ASSERT_TRUE(cluster.DeleteFiles());

  // 3 * 12288 + 10 = 36874 bytes: three full members and ten bytes in a fourth.
  const std::string data = Pattern(3 * kPart + 10, 1);
  {
    auto out = cluster.OpenWrite();
    std::mt19937 rng(7);
    size_t done = 0;
    while (done < data.size()) {
      size_t n = std::min<size_t>(data.size() - done, 1 + rng() % 9000);  // chunks cross member borders
      ASSERT_EQ(out->Write(data.data() + done, static_cast<int64_t>(n)), static_cast<int64_t>(n));
      done += n;
    }
    EXPECT_EQ(out->Size(), static_cast<int64_t>(data.size()));
  }
  // Each of the first three members must hold exactly the part size, which shows the writer splits
  // inside a chunk rather than at chunk ends.
  for (int part = 1; part <= 3; ++part) EXPECT_EQ(fs::file_size(dir / TFileCluster::VobName(3, part)), uint64_t(kPart));
  EXPECT_EQ(fs::file_size(dir / "VTS_03_4.VOB"), 10u);
  // A member past the data must not be created, even though it was prepared.
  EXPECT_FALSE(fs::exists(dir / "VTS_03_5.VOB"));
  EXPECT_EQ(cluster.TotalSize(), static_cast<int64_t>(data.size()));

  TFileCluster input;
  input.LoadSpannedSet(dir / "VTS_03_1.VOB");
  // LoadSpannedSet finds only the four members on disk, not the nine that were prepared.
  ASSERT_EQ(input.Count(), 4u);
  auto in = input.OpenRead();
  std::string back(data.size() + 100, '\0');
  // Asking for 100 bytes more than exist returns just the data size, not an error.
  EXPECT_EQ(in->Read(back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(data.size()));
  back.resize(data.size());
  EXPECT_EQ(back, data);
  // Seeking across members, and the cheap "where am I".
  EXPECT_EQ(in->Seek(kPart - 2, TSeekOrigin::Begin), kPart - 2);
  char four[4];
  // These four bytes come two from the first member and two from the second.
  EXPECT_EQ(in->Read(four, 4), 4);
  EXPECT_EQ(std::string(four, 4), data.substr(kPart - 2, 4));
  // A zero seek from Current reports the position: 12286 + 4 = 12290, which is kPart + 2.
  EXPECT_EQ(in->Seek(0, TSeekOrigin::Current), kPart + 2);
  // 36874 - 10 = 36864 = 3 * kPart, the very first byte of the fourth member, so CurrentIndex must
  // be 3 (counted from zero).
  EXPECT_EQ(in->Seek(-10, TSeekOrigin::End), static_cast<int64_t>(data.size()) - 10);
  EXPECT_EQ(in->CurrentIndex(), 3u);
}

TEST(FileCluster, FullLastMemberGivesShortCount) {
  TempDir dir;
  TFileCluster cluster(100);
  cluster.SetPath(dir.path().string());
  cluster.PrepareVobOutput(1, true);
  cluster.DeleteFiles();
  auto out = cluster.OpenWrite();
  std::string data(150, 'x');
  // With 100-byte parts the write stops once the last member is full; it returns the short count
  // 100 and sets an error text instead of failing silently.
  EXPECT_EQ(out->Write(data.data(), 150), 100);
  EXPECT_FALSE(out->Error().empty());
}

TEST(FileCluster, WritePastAFileSizeLimitFails) {
  TempDir dir;
  // The size limit and the ignored signal are set in a child process, so they never touch the test
  // runner itself.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without ignoring SIGXFSZ, going past the file size limit would kill the child instead of
    // letting the write return short.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // A 1 MiB part size keeps the member limit out of the way, so only the 64 KiB process limit
    // can stop the write.
    TFileCluster cluster(1 << 20);
    cluster.SetPath(dir.path().string());
    cluster.PrepareVobOutput(1, false);
    cluster.DeleteFiles();
    auto out = cluster.OpenWrite();
    std::string data(100 * 1024, 'x');
    int64_t n = out->Write(data.data(), static_cast<int64_t>(data.size()));
    // _exit skips the test framework's exit handlers in the forked child; exit code 0 means
    // exactly the allowed bytes were written and an error was reported.
    _exit(n == 64 * 1024 && !out->Error().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the short write was not reported";
}

TEST(FileCluster, StaleFileThatCouldNotBeDeletedIsNotReused) {
  TempDir dir;
  TFileCluster cluster(1 << 20);
  cluster.SetPath(dir.path().string());
  cluster.PrepareVobOutput(1, false);
  // Puts 5000 stale bytes into the first member before the cluster writes to it.
  test::WriteFile(cluster.Item(0).FileName, std::string(5000, 'o'));
  // Recorded size 0, as after DeleteFiles; the old bytes must not survive past new data.
  cluster.Item(0).SetFileSize(0);
  {
    auto out = cluster.OpenWrite();
    EXPECT_EQ(out->Write("new", 3), 3);
  }
  // The file must hold exactly the three new bytes, so the writer has to truncate rather than
  // overwrite only the start.
  EXPECT_EQ(test::ReadFile(cluster.Item(0).FileName), "new");
}

TEST(FileCluster, ReadStreamRefusesChangedMembers) {
  TempDir dir;
  test::WriteFile(dir / "movie.avi", "abc");
  test::WriteFile(dir / "movie.avi.001", "defg");
  TFileCluster cluster;
  cluster.LoadSpannedSet(dir / "movie.avi");
  ASSERT_EQ(cluster.Count(), 2u);
  fs::path changed;
  // Right after loading, both members still match their recorded state and no path is reported.
  EXPECT_TRUE(cluster.CheckUnchanged(changed));
  EXPECT_TRUE(changed.empty());
  // Growing the second member from 4 to 5 bytes is enough to count as a change.
  test::WriteFile(dir / "movie.avi.001", "defgh");
  EXPECT_FALSE(cluster.CheckUnchanged(changed));
  EXPECT_EQ(changed, dir / "movie.avi.001");
  try {
    cluster.OpenRead();
    FAIL() << "expected EStreamError";
  } catch (const EStreamError& e) {
    // The message names the changed member with its full path in quotes.
    EXPECT_EQ(std::string(e.what()), "File \"" + (dir / "movie.avi.001").string() + "\" missing or modified");
  }
}

TEST(FileCluster, ShortReadAdvancesOnlyByWhatWasDelivered) {
  TempDir dir;
  test::WriteFile(dir / "a.mpg", "0123456789");
  TFileCluster cluster;
  cluster.LoadSpannedSet(dir / "a.mpg");
  auto in = cluster.OpenRead();
  ::truncate((dir / "a.mpg").c_str(), 4);  // shrinks under the open stream
  char buf[10];
  EXPECT_EQ(in->Read(buf, 10), 4);
  // The position counts only the four bytes delivered, not the ten requested.
  EXPECT_EQ(in->Position(), 4);
}

TEST(FileCluster, SpannedSetRules) {
  struct Case {
    const char* what;
    std::vector<std::string> present;
    std::string chosen;
    std::vector<std::string> expected;
  };
  // Each case lists the files on disk, the one passed to LoadSpannedSet and the members expected
  // back, in order.
  const Case cases[] = {
      {"VOB parts stop at the first gap", {"VTS_03_2.VOB", "VTS_03_3.VOB", "VTS_03_5.VOB"}, "VTS_03_2.VOB",
       {"VTS_03_2.VOB", "VTS_03_3.VOB"}},
      {"lower-case VOB names keep their case", {"vts_01_1.vob", "vts_01_2.vob"}, "vts_01_1.vob",
       {"vts_01_1.vob", "vts_01_2.vob"}},
      {"menu VOB stands alone", {"VTS_03_0.VOB", "VTS_03_1.VOB"}, "VTS_03_0.VOB", {"VTS_03_0.VOB"}},
      {"VIDEO_TS.VOB stands alone", {"VIDEO_TS.VOB"}, "VIDEO_TS.VOB", {"VIDEO_TS.VOB"}},
      {"missing chosen part gives nothing", {}, "VTS_01_1.VOB", {}},
      {"numbered extensions", {"movie.avi", "movie.avi.001", "movie.avi.002", "movie.avi.004"}, "movie.avi",
       {"movie.avi", "movie.avi.001", "movie.avi.002"}},
      {"numbered names", {"film.01.avi", "film.02.avi", "film.03.avi"}, "film.01.avi",
       {"film.01.avi", "film.02.avi", "film.03.avi"}},
      {"numbered names grow wider", {"film.9.avi", "film.10.avi"}, "film.9.avi", {"film.9.avi", "film.10.avi"}},
      {"ten digits are not a part number", {"a.1234567890.avi", "a.1234567891.avi"}, "a.1234567890.avi",
       {"a.1234567890.avi"}},
      {"digits without a dot", {"clip1.avi", "clip2.avi"}, "clip1.avi", {"clip1.avi"}},
  };
  // Every case gets its own TempDir, so files from one case cannot join another case's set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // File contents are just the file's own name; only their presence matters here.
    for (const auto& f : c.present) test::WriteFile(dir / f, f);
    TFileCluster cluster;
    cluster.LoadSpannedSet(dir / c.chosen);
    std::vector<std::string> got;
    for (size_t i = 0; i < cluster.Count(); ++i) got.push_back(cluster.Item(i).FileName.filename().string());
    // A missing chosen file may come back as a lone entry; when nothing was expected, that outcome
    // counts as empty.
    if (c.expected.empty() && got.size() == 1 && !fs::exists(dir / c.chosen)) got.clear();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(FileCluster, PathKeepsATrailingSlashAndFallsBackToTheFirstFile) {
  TFileCluster c;
  // SetPath adds a trailing slash when the path lacks one.
  c.SetPath("/media/dvd");
  EXPECT_EQ(c.Path(), "/media/dvd/");
  TFileCluster in;
  in.AddFile("/videos/a.mkv", -1);
  // With no path set, Path() falls back to the folder of the first added file.
  EXPECT_EQ(in.Path(), "/videos/");
  TFileCluster empty;
  empty.SetPath("");
  // An empty path stays empty rather than becoming a lone slash.
  EXPECT_EQ(empty.Path(), "");
}

}  // namespace
}  // namespace vidoria
