// Several discs at once: separate runs of the real program share the user's settings,
// status and log files, and each still ends with its own folder and its own outcome.
#include "cli/U_Cli.h"

#include "platform/KeyValueStore.h"
#include "project/U_AuteurSettings.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

class ManyDiscs : public ::testing::Test {
 protected:
  test::TempDir dir_;
  test::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  test::ScopedEnv state_{"XDG_STATE_HOME", (dir_ / "state").string()};

  void MakeClip(const std::string& name) {
    fs::create_directories(dir_ / "videos");
    ASSERT_TRUE(test::MakeMedia(dir_ / "videos" / name,
                                "-f lavfi -i testsrc=size=352x288:rate=25:duration=3 -f lavfi -i sine=f=440:d=3 "
                                "-c:v mpeg4 -q:v 5 -c:a mp2"));
  }

  static std::string Log() { return test::ReadFile(fs::path(std::getenv("XDG_STATE_HOME")) / "Vidoria" / "vidoria.log"); }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
};

TEST_F(ManyDiscs, TwoBuildsAtOnceEachMakeTheirOwnFolder) {
  for (const char* name : {"beach.mkv", "party.mkv"}) MakeClip(name);
  struct Job {
    std::string clip;
    fs::path work, outFile, errFile;
    pid_t pid = -1;
  };
  std::vector<Job> jobs(2);
  jobs[0].clip = "beach.mkv";
  jobs[1].clip = "party.mkv";
  for (Job& j : jobs) j.work = dir_ / "discs" / fs::path(j.clip).stem();
  // Both start before either is waited for.
  for (Job& j : jobs) {
    j.outFile = dir_ / (j.clip + ".out");
    j.errFile = dir_ / (j.clip + ".err");
    const std::string clip = (dir_ / "videos" / j.clip).string();
    j.pid = ::fork();
    ASSERT_GE(j.pid, 0);
    if (j.pid == 0) {
      const int out = ::open(j.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(j.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execl(VIDORIA_CLI_BINARY, "vidoria-cli", "build", clip.c_str(), "-o", j.work.c_str(), nullptr);
      _exit(127);
    }
  }
  for (Job& j : jobs) {
    int status = 0;
    ASSERT_EQ(::waitpid(j.pid, &status, 0), j.pid);
    const std::string err = test::ReadFile(j.errFile);
    ASSERT_TRUE(WIFEXITED(status)) << j.clip << ": " << err;
    EXPECT_EQ(WEXITSTATUS(status), cli::kExitOk) << j.clip << ": " << err;
    const fs::path dvd = j.work / fs::path(j.clip).stem();
    EXPECT_EQ(test::ReadFile(j.outFile), dvd.string() + "\n") << "each run names its own folder";
    EXPECT_TRUE(fs::exists(dvd / "VIDEO_TS" / "VIDEO_TS.IFO")) << dvd;
    EXPECT_TRUE(fs::exists(dvd / "VIDEO_TS" / "VTS_01_1.VOB")) << dvd;
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(j.work)) {
      ++entries;
      EXPECT_EQ(e.path(), dvd) << "nothing but the DVD folder is left in the working folder";
    }
    EXPECT_EQ(entries, 1u);
  }
  // The shared log holds both runs whole, the shared status the last outcome.
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Report session started"), 2u) << log;
  EXPECT_EQ(Count(log, "Report session closed"), 2u) << log;
  for (const char* name : {"beach", "party"})
    EXPECT_EQ(Count(log, "DVD folder \"" + (dir_ / "discs" / name / name).string() + "\" is complete"), 1u) << log;
  TKeyValueStore store;
  store.Load();
  EXPECT_EQ(store.ReadString(TAuteurSettings::kRootKey, "Completion_Status").value_or(""), "ok");
}

// The README's recipe for one disc per file of a folder, with GNU parallel, run as it is
// written there (vidoria-cli found on the PATH), on three files.
TEST_F(ManyDiscs, TheReadmeRecipeMakesOneDiscPerFile) {
  if (test::RunCommand("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "GNU parallel is not installed";
  for (const char* name : {"beach.mkv", "party.mkv", "garden.mkv"}) MakeClip(name);
  const std::string path = fs::path(VIDORIA_CLI_BINARY).parent_path().string() + ":" + std::getenv("PATH");
  std::string output;
  const int rc = test::RunCommand("cd '" + dir_.path().string() + "' && PATH='" + path +
                                      "' parallel --will-cite -j 50% --joblog jobs.log "
                                      "vidoria-cli build {} -o discs/{/.} ::: videos/*.mkv 2>&1",
                                  &output);
  EXPECT_EQ(rc, 0) << output;
  for (const char* name : {"beach", "party", "garden"}) {
    const fs::path dvd = dir_ / "discs" / name / name;
    EXPECT_TRUE(fs::exists(dvd / "VIDEO_TS" / "VIDEO_TS.IFO")) << dvd << "\n" << output;
    EXPECT_NE(output.find("discs/" + std::string(name) + "/" + name + "\n"), std::string::npos) << output;
  }
  // The job log: a header and one line per run, each with its own exit code (0).
  const std::string jobs = test::ReadFile(dir_ / "jobs.log");
  EXPECT_EQ(Count(jobs, "\n"), 4u) << jobs;
  EXPECT_EQ(Count(Log(), "Report session started"), 3u);
}

}  // namespace
}  // namespace vidoria
