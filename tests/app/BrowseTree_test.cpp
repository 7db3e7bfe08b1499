// The copy of the original files: names, contents, times, cancel and failures.
#include "app/U_BrowseTree.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

// mt19937 with a fixed seed gives the same bytes on every run; each 32-bit draw is cut down to its
// low byte.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// cut keeps the 64 hex digits and adds a newline, which is why a digest is expected to be 65
// characters long.
std::string Sha256(const fs::path& file) {
  std::string out;
  test::RunCommand("sha256sum '" + file.string() + "' | cut -c1-64", &out);
  return out;
}

// A copy run to its end on this thread, with its log.
struct TCopy {
  TMainThreadDispatcher dispatcher;
  TBrowseTree tree{dispatcher};
  std::vector<std::string> log;
  // Both the callback and Logged take logMutex, so log is never read while another thread appends
  // to it.
  std::mutex logMutex;
  std::optional<bool> result;
  std::vector<int> progress;

  TCopy() {
    tree.LogCallback = [this](const void*, TSeverity, const std::string& text) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back(text);
    };
    tree.OnCopyProgress = [this](int value, const fs::path&) { progress.push_back(value); };
  }
  // If StartCopy refuses, Run returns false without waiting. Otherwise it drains the dispatcher up
  // to 600 times for 50 ms each, at most 30 s, until the done callback sets result; running out of
  // time counts as failure.
  bool Run(const fs::path& destination) {
    if (!tree.StartCopy(destination, [this](bool ok) { result = ok; })) return false;
    for (int i = 0; i < 600 && !result; ++i) dispatcher.WaitAndDrain(std::chrono::milliseconds(50));
    return result.value_or(false);
  }
  bool Logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex);
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

TEST(BrowseTree, NamesAreNumberedByPositionWithAsManyDigitsAsTheCountNeeds) {
  const std::pair<size_t, int> digits[] = {{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {1000, 4}, {999999, 6}};
  for (const auto& [n, d] : digits) EXPECT_EQ(DecimalDigits(n), d) << n;

  test::TempDir dir;
  std::vector<fs::path> twelve;
  // Twelve files of one byte each make BytesTotal 12, and twelve needs two digits, so names are
  // padded as 01..12.
  for (int i = 0; i < 12; ++i) {
    twelve.push_back(dir / ("clip" + std::to_string(i) + ".avi"));
    test::WriteFile(twelve.back(), "x");
  }
  TMainThreadDispatcher dispatcher;
  TBrowseTree tree(dispatcher);
  ASSERT_TRUE(tree.AddFiles(twelve));
  EXPECT_EQ(tree.Entries().front().destination, "01 - clip0.avi");
  EXPECT_EQ(tree.Entries()[2].destination, "03 - clip2.avi");
  EXPECT_EQ(tree.Entries().back().destination, "12 - clip11.avi");
  EXPECT_EQ(tree.BytesTotal(), 12);

  tree.Clear();
  ASSERT_TRUE(tree.AddFiles({twelve[0]}));
  EXPECT_EQ(tree.Entries().front().destination, "1 - clip0.avi");

  // A file that went away keeps its number free; the same file twice is copied twice.
  tree.Clear();
  // In the list the missing file holds position 2 and the folder position 4; neither gets an
  // entry, but the numbers follow the list positions, so the second copy of clip0 becomes 3.
  ASSERT_TRUE(tree.AddFiles({twelve[0], dir / "gone.avi", twelve[0], dir.path()}));
  ASSERT_EQ(tree.Entries().size(), 2u);
  EXPECT_EQ(tree.Entries()[0].destination, "1 - clip0.avi");
  EXPECT_EQ(tree.Entries()[1].destination, "3 - clip0.avi");
  tree.Clear();
  // AddFiles is false when no file could be added.
  EXPECT_FALSE(tree.AddFiles({dir / "gone.avi"}));
}

TEST(BrowseTree, CopiesMatchTheirSourcesWithTheirTimesAndPermissions) {
  test::TempDir dir;
  const size_t block = TBrowseTree::kBlockSize;
  // The sizes sit around kBlockSize (empty, one byte, one under, exact, one over, several blocks
  // plus 7), so each edge of the block loop is covered.
  const size_t sizes[] = {0, 1, block - 1, block, block + 1, 4 * block + 7};
  std::vector<fs::path> sources;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    sources.push_back(dir / "src" / ("f" + std::to_string(i) + ".bin"));
    test::WriteFile(sources.back(), RandomBytes(sizes[i], static_cast<unsigned>(i)));
  }
  // An old time with nanoseconds, and a read-only source.
  const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, sources[5].c_str(), times, 0), 0);
  ASSERT_EQ(::chmod(sources[4].c_str(), 0444), 0);

  TCopy copy;
  ASSERT_TRUE(copy.tree.AddFiles(sources));
  const fs::path out = dir / "dvd" / "ORIGINAL";
  ASSERT_TRUE(copy.Run(out));
  // Times first: reading the copies below moves their access times.
  struct stat st {};
  // Source index 5 becomes "6 - f5.bin" because numbering starts at 1.
  ASSERT_EQ(::stat((out / "6 - f5.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
  ASSERT_EQ(::stat((out / "5 - f4.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "a read-only source gives a read-only copy";
  for (size_t i = 0; i < sources.size(); ++i) {
    const fs::path copied = out / (std::to_string(i + 1) + " - f" + std::to_string(i) + ".bin");
    ASSERT_TRUE(fs::exists(copied)) << copied;
    EXPECT_EQ(Sha256(copied), Sha256(sources[i])) << copied;
    EXPECT_EQ(Sha256(copied).size(), 65u);
  }
  EXPECT_EQ(copy.tree.BytesDone(), copy.tree.BytesTotal());
  ASSERT_FALSE(copy.progress.empty());
  // Progress is in 65535ths, so the last report must be 65535, and no report may be lower than the
  // one before it.
  EXPECT_EQ(copy.progress.back(), 65535);
  EXPECT_TRUE(std::is_sorted(copy.progress.begin(), copy.progress.end()));
  EXPECT_TRUE(copy.Logged("Copying \"" + sources[0].string() + "\" -> \""));
}

// Cancelled in the middle of the second of three files: the first stays, the partial
// second goes, the third is never started.
TEST(BrowseTree, ACancelInTheMiddleOfAFile) {
  test::TempDir dir;
  // Each file is 8 blocks long.
  const size_t size = 8 * TBrowseTree::kBlockSize;
  std::vector<fs::path> sources;
  for (int i = 0; i < 3; ++i) {
    sources.push_back(dir / ("s" + std::to_string(i) + ".bin"));
    test::WriteFile(sources.back(), RandomBytes(size, 10u + static_cast<unsigned>(i)));
  }
  TCopy copy;
  ASSERT_TRUE(copy.tree.AddFiles(sources));
  // `done` counts bytes over all files. size + 3 blocks = 11 blocks, which falls 3 blocks into the
  // second file, so the cancel hits it in the middle.
  copy.tree.OnBlockCopied = [&](int64_t done) {
    if (done >= static_cast<int64_t>(size + 3 * TBrowseTree::kBlockSize)) copy.tree.Cancel(true);
  };
  const fs::path out = dir / "ORIGINAL";
  EXPECT_FALSE(copy.Run(out));
  // Even after a cancel, the done callback is called, with false.
  ASSERT_TRUE(copy.result.has_value());
  EXPECT_EQ(Sha256(out / "1 - s0.bin"), Sha256(sources[0]));
  EXPECT_FALSE(fs::exists(out / "2 - s1.bin"));
  EXPECT_FALSE(fs::exists(out / "3 - s2.bin"));
  EXPECT_FALSE(copy.tree.Busy());
  EXPECT_FALSE(copy.tree.Cancel()) << "nothing runs any more";
}

// A source that changed size after it was listed fails; its copy never holds bytes the
// source did not have.
TEST(BrowseTree, ASourceThatChangedFailsAndLeavesNoCopy) {
  for (const bool shrink : {true, false}) {
    test::TempDir dir;
    const fs::path source = dir / "s.bin", other = dir / "t.bin";
    test::WriteFile(source, RandomBytes(3 * TBrowseTree::kBlockSize, 1));
    test::WriteFile(other, "fine");
    TCopy copy;
    ASSERT_TRUE(copy.tree.AddFiles({source, other}));
    // The sizes are changed after AddFiles has recorded them: shrunk to one block plus 100 bytes,
    // or grown to 4 blocks. Both must fail, with different log texts.
    if (shrink) fs::resize_file(source, TBrowseTree::kBlockSize + 100);
    else fs::resize_file(source, 4 * TBrowseTree::kBlockSize);
    EXPECT_FALSE(copy.Run(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "out" / "1 - s.bin"));
    EXPECT_EQ(test::ReadFile(dir / "out" / "2 - t.bin"), "fine") << "the other files are still copied";
    EXPECT_TRUE(copy.Logged(shrink ? "became shorter" : "changed while"));
  }
}

TEST(BrowseTree, AMissingSourceOrDestinationIsAFailure) {
  test::TempDir dir;
  const fs::path source = dir / "s.bin";
  test::WriteFile(source, "abc");
  {
    TCopy copy;
    ASSERT_TRUE(copy.tree.AddFiles({source}));
    // The file was listed and then removed, so opening it fails only when the copy starts.
    fs::remove(source);
    EXPECT_FALSE(copy.Run(dir / "out"));
    EXPECT_TRUE(copy.Logged("COPY ORIGINAL: Can't open File"));
  }
  test::WriteFile(source, "abc");
  // A plain file named blocker stands in the path, so the ORIGINAL folder below it cannot be
  // created.
  test::WriteFile(dir / "blocker", "a file where the folder should be");
  TCopy copy;
  ASSERT_TRUE(copy.tree.AddFiles({source}));
  EXPECT_FALSE(copy.Run(dir / "blocker" / "ORIGINAL"));
  EXPECT_TRUE(copy.Logged("Can't create folder"));
}

// A full disk: a tmpfs of 1 MiB in a mount namespace of its own (a child process, so the
// mount is never seen outside). Skipped where namespaces or mounts are not allowed.
TEST(BrowseTree, AFullDiskIsAFailure) {
  test::TempDir dir;
  const fs::path source = dir / "big.bin", small = dir / "small.bin", mountPoint = dir / "tmpfs";
  // 2 << 20 is 2 MiB, twice the size of the tmpfs, while small.bin still fits.
  test::WriteFile(source, RandomBytes(2 << 20, 3));
  test::WriteFile(small, "small");
  fs::create_directory(mountPoint);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The recursive private remount of / stops the tmpfs mount from reaching the parent's
    // namespace. Any failure exits with 77, which the parent turns into a skip.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
      ::_exit(77);
    TCopy copy;
    copy.tree.AddFiles({source, small});
    const bool ok = copy.Run(mountPoint / "ORIGINAL");
    // Each failed expectation sets its own bit, so the exit status shows every check that failed.
    int code = 0;
    if (ok || !copy.result) code |= 1;
    if (fs::exists(mountPoint / "ORIGINAL" / "1 - big.bin")) code |= 2;
    if (!copy.Logged("No space left on device")) code |= 4;
    if (test::ReadFile(mountPoint / "ORIGINAL" / "2 - small.bin") != "small") code |= 8;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as success, 2: partial copy kept, 4: reason not logged, "
                                       "8: the next file was not copied";
}

}  // namespace
}  // namespace vidoria
