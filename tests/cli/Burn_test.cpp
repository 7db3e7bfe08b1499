// Disc images from the command line: "iso" to a file and "burn" to libburn's stdio:
// pseudo-drive give the same UDF-bridge image, which DVD readers take as a disc.
#include "cli/U_Cli.h"

#include "support/DvdRead.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

class BurnCli : public ::testing::Test {
 protected:
  // One DVD folder, made by the real pipeline, for every test of the suite.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    ASSERT_TRUE(test::MakeMedia(*dir_ / "Holiday 2024.mkv",
                                "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=d=2 "
                                "-c:v mpeg4 -c:a mp2"));
    ASSERT_EQ(Run({"build", (*dir_ / "Holiday 2024.mkv").string(), "-o", (*dir_ / "work").string()}), cli::kExitOk)
        << err_;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path Dvd() { return *dir_ / "work" / "Holiday 2024"; }

  static int Run(std::vector<std::string> args, const std::atomic<bool>* interrupt = nullptr) {
    test::ScopedEnv config{"XDG_CONFIG_HOME", (*dir_ / "config").string()};
    test::ScopedEnv state{"XDG_STATE_HOME", (*dir_ / "state").string()};
    static const std::atomic<bool> never{false};
    args.insert(args.begin(), "vidoria-cli");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    const int rc = cli::Run(static_cast<int>(argv.size()), argv.data(), o, e, interrupt ? *interrupt : never);
    out_ = o.str();
    err_ = e.str();
    return rc;
  }

  // What DVD readers make of the image: lsdvd lists the title, isoinfo sees the volume
  // name, libdvdread opens the file as a disc without a complaint, and every VIDEO_TS
  // file comes out as it went in.
  static void ExpectDiscOf(const fs::path& image, const std::string& volume) {
    std::string listing;
    ASSERT_EQ(test::RunCommand("lsdvd '" + image.string() + "' 2>&1", &listing), 0) << listing;
    EXPECT_NE(listing.find("Title: 01"), std::string::npos) << listing;
    // lsdvd shows the name up to its first blank.
    EXPECT_NE(listing.find("Disc Title: " + volume.substr(0, volume.find(' '))), std::string::npos) << listing;

    std::string info;
    ASSERT_EQ(test::RunCommand("isoinfo -d -i '" + image.string() + "' 2>&1", &info), 0) << info;
    EXPECT_NE(info.find("Volume id: " + volume), std::string::npos) << info;

    {
      test::TDvdRead dvd(image);
      ASSERT_NE(dvd.Reader(), nullptr);
      EXPECT_NE(dvd.Open(0), nullptr);
      EXPECT_NE(dvd.Open(1), nullptr);
      // The UDF side of the bridge, which players read, carries the same name.
      char udfName[33] = {}, setId[128] = {};
      ASSERT_EQ(DVDUDFVolumeInfo(dvd.Reader(), udfName, sizeof udfName, reinterpret_cast<unsigned char*>(setId),
                                 sizeof setId),
                0);
      EXPECT_EQ(std::string(udfName), volume);
      EXPECT_EQ(dvd.Reports(), "");
    }

    int files = 0;
    for (const auto& entry : fs::directory_iterator(Dvd() / "VIDEO_TS")) {
      const std::string name = entry.path().filename().string();
      const fs::path copy = *dir_ / ("extracted-" + name);
      ASSERT_EQ(test::RunCommand("isoinfo -i '" + image.string() + "' -x '/VIDEO_TS/" + name + ";1' > '" +
                                 copy.string() + "'"),
                0);
      EXPECT_TRUE(test::ReadFile(copy) == test::ReadFile(entry.path())) << name << " differs in the image";
      ++files;
    }
    EXPECT_GE(files, 6);
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline std::string out_, err_;
};

TEST_F(BurnCli, IsoWritesTheFolderAsADiscImage) {
  const fs::path image = *dir_ / "holiday.iso";
  // VIDEO_TS picked instead of its folder: the image still has VIDEO_TS at its root.
  ASSERT_EQ(Run({"iso", (Dvd() / "VIDEO_TS").string(), "-o", image.string()}), cli::kExitOk) << err_;
  EXPECT_EQ(out_, image.string() + "\n");
  ExpectDiscOf(image, "Holiday 2024");
}

TEST_F(BurnCli, IsoRefusesWhatIsNoDvdAndStopsOnInterrupt) {
  EXPECT_EQ(Run({"iso", dir_->path().string(), "-o", (*dir_ / "x.iso").string()}), cli::kExitUsage);
  EXPECT_NE(err_.find("holds no VIDEO_TS"), std::string::npos) << err_;

  const std::atomic<bool> interrupted{true};
  EXPECT_EQ(Run({"iso", Dvd().string(), "-o", (*dir_ / "x.iso").string()}, &interrupted), cli::kExitCancelled) << err_;
  EXPECT_FALSE(fs::exists(*dir_ / "x.iso")) << "no half image is left behind";
}

}  // namespace
}  // namespace vidoria

namespace vidoria {
namespace {

// A target that can't take the disc ends the command with a reason instead of waiting
// for a disc nobody will insert: /dev/full takes nothing, and an image file cannot grow
// past the process's file size limit (as on a disk without room).
TEST_F(BurnCli, BurnOntoAFullTargetFailsAtOnce) {
  EXPECT_EQ(Run({"burn", Dvd().string(), "--device", "stdio:/dev/full"}), cli::kExitFailed) << err_;
  EXPECT_NE(err_.find("Write Failed - write error or aborted by user"), std::string::npos) << err_;

  const fs::path image = *dir_ / "limited.iso", errFile = *dir_ / "limited.err";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("XDG_CONFIG_HOME", (*dir_ / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (*dir_ / "state").c_str(), 1);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{512 * 1024, 512 * 1024};  // well below the image's size
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const int devnull = ::open("/dev/null", O_WRONLY);
    const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(devnull, 1);
    ::dup2(errFd, 2);
    const std::string device = "stdio:" + image.string();
    ::execl(VIDORIA_CLI_BINARY, "vidoria-cli", "burn", Dvd().c_str(), "--device", device.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string err = test::ReadFile(errFile);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), cli::kExitFailed) << err;
  EXPECT_NE(err.find("error: The disc in the writer has 512.00 Kb. free, the DVD needs "), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(image) && fs::file_size(image) > 0) << "nothing was written";
}

TEST_F(BurnCli, BurnToTheStdioPseudoDriveWritesAReadableDisc) {
  const fs::path image = *dir_ / "burned.iso";
  ASSERT_EQ(Run({"burn", Dvd().string(), "--device", "stdio:" + image.string(), "--speed", "4"}), cli::kExitOk)
      << err_;
  // The closing line is said once, whether the burn's statuses went to a terminal or a pipe.
  const std::string closing = "Writing successfully completed";
  const size_t first = err_.find(closing);
  EXPECT_NE(first, std::string::npos) << err_;
  EXPECT_EQ(err_.find(closing, first + closing.size()), std::string::npos) << err_;
  ExpectDiscOf(image, "Holiday 2024");
}

}  // namespace
}  // namespace vidoria
