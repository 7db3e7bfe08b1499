/*
 * Exercises the command line end to end through CliRun. The tests make small media files with
 * ffmpeg and run probe, save and build, either in-process or as the real program in a child that
 * is sent signals. They check exit codes and messages, and reload saved projects with LoadProject
 * to inspect their streams, chapters and subtitles. The finished DVD folders are checked with
 * lsdvd, and their sub-pictures with ffprobe. DecodedSubPictureTimes and SubPictureUnits turn
 * ffprobe's text output into times and raw unit bytes.
 */
#include "cli/U_Cli.h"

#include "CliRun.h"

#include "platform/KeyValueStore.h"
#include "project/U_AuteurSettings.h"
#include "project/U_ProjectFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

using test::CliRun;

TEST(Cli, UsageErrorsExitWithTwo) {
  CliRun run;
  // Each of these must end with kExitUsage and some message. The test checks only the code and
  // that err is not empty, not which reason is reported.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"build"},
      {"build", "--standard", "secam", "a.mkv"},
      {"build", "--sub", "x.srt", "a.mkv"},
      {"build", "--size", "big", "a.mkv"},
      {"build", "--quality", "slow", "a.mkv"},
      {"build", "notes.txt"},
      {"build", "film.srt"},
      {"build", (run.dir / "missing.mkv").string()},
      {"probe", (run.dir / "missing.mkv").string()},
  };
  // One CliRun serves every case. Since err is replaced on each call, the check on the next line
  // sees only this case's message.
  for (const auto& args : bad) {
    EXPECT_EQ(run(args), cli::kExitUsage) << ::testing::PrintToString(args);
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_EQ(run({"--help"}), cli::kExitOk);
  EXPECT_NE(run.out.find("Video files: avi"), std::string::npos) << "the help lists the supported types";
}

TEST(Cli, ProbeAndSave) {
  CliRun run;
  const fs::path clip = run.dir / "holiday.mkv";
  // The clip is 2 s of 320x240 video at 25 fps with mp2 audio tagged "ger", which probe must
  // report.
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=d=2 "
                                    "-c:v mpeg4 -c:a mp2 -metadata:s:a:0 language=ger"));
  test::WriteFile(run.dir / "holiday.srt", "1\n00:00:00,500 --> 00:00:01,500\nHallo\n");
  ASSERT_EQ(run({"probe", clip.string()}), cli::kExitOk) << run.err;
  EXPECT_NE(run.out.find("video mpeg4 320x240 25.000 fps, aspect 1.33"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("language ger"), std::string::npos) << run.out;

  // The ":de" suffix sets the subtitle file's language. --chapters counts in minutes, so 0.01
  // means a chapter every 0.6 s. -200 is an audio delay.
  ASSERT_EQ(run({"save", clip.string(), "--sub", (run.dir / "holiday.srt").string() + ":de", "--no-menu", "--chapters",
                 "0.01", "--audio-delay", "-200", "--audio-lang", "fr", "-o", (run.dir / "p").string()}),
            cli::kExitOk)
      << run.err;
  TVideo_segments_collection project;
  TMenuStorage menu;
  TLoggingObject log;
  auto loaded = LoadProject(run.dir / "p.vidproj", project, menu, log);
  ASSERT_TRUE(loaded.loaded) << loaded.error;
  ASSERT_EQ(project.Count(), 1u);
  EXPECT_FALSE(menu.present());
  EXPECT_EQ(project[0].External_Subts.Count(), 1u);
  EXPECT_EQ(project[0].External_Subts[0].language, "de");
  EXPECT_EQ(project[0].Chapters.Count(), 3u) << "every 0.6 s of a 2 s clip";
  // The delay is stored multiplied by 1000: -200 becomes -200000.
  EXPECT_EQ(project[0].AudioStream(0)->delay, -200000);
  EXPECT_EQ(project[0].AudioStream(0)->language, "fr");

  // The saved project builds like the files themselves.
  ASSERT_EQ(run({"build", (run.dir / "p.vidproj").string(), "-o", (run.dir / "work").string()}), cli::kExitOk)
      << run.err;
  // The DVD folder takes the input's stem as its name under -o, and stdout carries only that path
  // and a newline.
  const fs::path dvd = run.dir / "work" / "holiday";
  EXPECT_EQ(run.out, dvd.string() + "\n");
  std::string listing;
  // lsdvd -s lists the sub-picture streams, so the attached file should show up with its language.
  ASSERT_EQ(test::RunCommand("lsdvd -s '" + dvd.string() + "' 2>/dev/null", &listing), 0) << listing;
  EXPECT_NE(listing.find("Title: 01"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Language: de"), std::string::npos) << "the attached subtitle file: " << listing;
}

}  // namespace
}  // namespace vidoria

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace vidoria {
namespace {

TEST(Cli, InterruptCancelsWithExitCode130) {
  CliRun run;
  const fs::path clip = run.dir / "long.mkv";
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=720x576:rate=25:duration=10 -c:v mpeg4 -q:v 5"));
  // Ctrl-C already pressed when the job starts: the build is cancelled at its first
  // packet, whatever the machine's speed.
  run.interrupted = true;
  // With interrupted already true before the call, the outcome does not depend on how fast the
  // build runs.
  int rc = run({"build", clip.string(), "--no-menu", "-o", (run.dir / "work").string()});
  EXPECT_EQ(rc, cli::kExitCancelled) << run.err;
  EXPECT_NE(run.err.find("cancelled"), std::string::npos);
  // If VIDEO_TS.IFO is missing, no player treats the folder as a finished disc.
  EXPECT_FALSE(fs::exists(run.dir / "work" / "long" / "VIDEO_TS" / "VIDEO_TS.IFO")) << "nothing claims to be complete";
}

// The real program, interrupted from outside while it writes the first title.
TEST(Cli, SigintMidBuildExitsWith130AndLeavesNoCompleteFolder) {
  CliRun run;
  const fs::path clip = run.dir / "long.mkv";
  // The 60 s clip keeps the build busy long enough to still be running when its first VOB appears.
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=352x288:rate=25:duration=60 -c:v mpeg4 -q:v 5"));
  const pid_t child = run.StartWritingBuild({"build", clip.string(), "--no-menu", "-o", (run.dir / "work").string()},
                                            run.dir / "work");
  ASSERT_GT(child, 0);
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), cli::kExitCancelled);
  EXPECT_FALSE(fs::exists(run.dir / "work" / "long" / "VIDEO_TS" / "VIDEO_TS.IFO")) << "nothing claims to be complete";
  // Both the partial title and the build's own folder under work must be gone.
  EXPECT_TRUE(fs::is_empty(run.dir / "work")) << "the cancelled build's own folder is gone";
}

// A build marks its start in the status other programs read: one killed on the way
// (kill -9, a power cut) never leaves the last run's "ok" behind.
TEST(Cli, AKilledBuildLeavesConvertingNotTheLastRunsOk) {
  CliRun run;
  const fs::path clip = run.dir / "long.mkv";
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=352x288:rate=25:duration=60 -c:v mpeg4 -q:v 5"));
  // Each call loads a fresh store, so it reads what is on disk now rather than a copy held from
  // before.
  auto status = [] {
    TKeyValueStore store;
    store.Load();
    return store.ReadString(TAuteurSettings::kRootKey, "Completion_Status").value_or("");
  };
  {
    // This seeds "ok" as the result of an earlier run, which the new build must overwrite as soon
    // as it starts.
    TKeyValueStore store;  // the run before ended well
    store.WriteString(TAuteurSettings::kRootKey, "Completion_Status", "ok");
    ASSERT_TRUE(store.Save());
  }
  const pid_t child = run.StartWritingBuild({"build", clip.string(), "--no-menu", "-o", (run.dir / "work").string()},
                                            run.dir / "work");
  ASSERT_GT(child, 0);
  EXPECT_EQ(status(), "converting") << "while the build runs";
  ::kill(child, SIGKILL);
  int ended = 0;
  ASSERT_EQ(::waitpid(child, &ended, 0), child);
  // WIFSIGNALED confirms that the child died from the signal rather than exiting by itself.
  ASSERT_TRUE(WIFSIGNALED(ended));
  EXPECT_EQ(status(), "converting") << "after the kill, no outcome is claimed";
}

// Chapters the file marks become the title's (no automatic ones then), and its own text
// subtitle tracks (SubRip and ASS here) become sub-picture streams in their languages.
TEST(Cli, ChaptersAndSubtitleTracksInsideTheFile) {
  CliRun run;
  // The metadata marks chapters at 0, 6000 and 11500 ms, each 1/1000 s apart in TIMEBASE terms.
  test::WriteFile(run.dir / "meta.txt",
                  ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=6000\ntitle=Intro\n[CHAPTER]\nTIMEBASE=1/1000\n"
                  "START=6000\nEND=11500\ntitle=Middle\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=11500\nEND=14000\ntitle=End\n");
  test::WriteFile(run.dir / "en.srt", "1\n00:00:01,000 --> 00:00:02,000\n<i>Hello</i>\n");
  test::WriteFile(run.dir / "de.srt", "1\n00:00:03,000 --> 00:00:04,000\nHallo\n");
  const fs::path clip = run.dir / "film.mkv";
  // Input 0 gives the video and inputs 2 and 3 the subtitles. Input 1 contributes only chapters
  // through -map_chapters 1. The first subtitle is stored as SubRip and the second as ASS.
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=160x120:rate=25:duration=14 -i '" +
                                        (run.dir / "meta.txt").string() + "' -i '" + (run.dir / "en.srt").string() +
                                        "' -i '" + (run.dir / "de.srt").string() +
                                        "' -map 0 -map 2 -map 3 -map_chapters 1 -c:v mpeg4 -c:s:0 srt -c:s:1 ass "
                                        "-metadata:s:s:0 language=eng -metadata:s:s:1 language=ger"));
  ASSERT_EQ(run({"probe", clip.string()}), cli::kExitOk) << run.err;
  EXPECT_NE(run.out.find("subtitle subrip"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("subtitle ass"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("chapter 2 at 00:00:06.000 \"Middle\""), std::string::npos) << run.out;

  // "--chapters 1" would ask for one chapter a minute, but the file's own chapters take its place.
  ASSERT_EQ(run({"save", clip.string(), "--chapters", "1", "-o", (run.dir / "p").string()}), cli::kExitOk) << run.err;
  TVideo_segments_collection project;
  TMenuStorage menu;
  TLoggingObject log;
  ASSERT_TRUE(LoadProject(run.dir / "p.vidproj", project, menu, log).loaded);
  // Only the chapters after 0 are stored. The disc still shows three chapters (checked below),
  // with the first at the title's start.
  ASSERT_EQ(project[0].Chapters.Count(), 2u) << "the file's, not one a minute";
  EXPECT_EQ(project[0].Chapters[0].start, 6000);
  EXPECT_EQ(project[0].Chapters[1].start, 11500);

  // The finished folder passes the checker, whose summary goes with the messages.
  ASSERT_EQ(run({"build", clip.string(), "--no-menu", "--verify", "-o", (run.dir / "work").string()}), cli::kExitOk)
      << run.err;
  // --verify prints the checker's summary among the messages on stderr.
  EXPECT_NE(run.err.find("film: 0 errors, 0 warnings"), std::string::npos) << run.err;
  std::string listing;
  ASSERT_EQ(test::RunCommand("lsdvd -x '" + (run.dir / "work" / "film").string() + "' 2>/dev/null", &listing), 0)
      << listing;
  EXPECT_NE(listing.find("Chapters: 03"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Language: en"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Language: de"), std::string::npos) << listing;
}

// Shown times of the sub-pictures of a VOB, as libavcodec decodes them: start and end
// in ms from the start of the video.
std::vector<std::pair<int64_t, int64_t>> DecodedSubPictureTimes(const fs::path& vob) {
  // This returns an empty list if either ffprobe call fails.
  std::string video, frames;
  const std::string probe = "ffprobe -v error -of csv=p=0 ";
  if (test::RunCommand(probe + "-select_streams v -show_entries stream=start_time '" + vob.string() + "'", &video) !=
          0 ||
      test::RunCommand(probe + "-select_streams s -show_frames -show_entries subtitle=pts_time,end_display_time '" +
                           vob.string() + "'",
                       &frames) != 0)
    return {};
  // The video's start_time is the origin, so subtitle times are measured from the video's first
  // frame.
  const double origin = std::stod(video);
  std::vector<std::pair<int64_t, int64_t>> times;
  std::istringstream lines(frames);
  for (std::string line; std::getline(lines, line);) {
    double pts = 0;
    long long end = 0;
    // Each line reads "pts_time,end_display_time", and lines of any other shape are skipped. For
    // example, pts 1.5 with origin 0.5 and end_display_time 1500 gives (1000, 2500), since the end
    // time in ms counts from the start.
    if (std::sscanf(line.c_str(), "%lf,%lld", &pts, &end) != 2) continue;
    const auto start = static_cast<int64_t>(std::lround((pts - origin) * 1000));
    times.emplace_back(start, start + end);
  }
  return times;
}

// The sub-picture units of a VOB as ffprobe reads them out of its packs.
std::vector<std::vector<uint8_t>> SubPictureUnits(const fs::path& vob) {
  std::string dump;
  // -show_data prints each packet's payload as a hex dump under a "data=" line.
  if (test::RunCommand("ffprobe -v error -select_streams s -show_packets -show_data '" + vob.string() + "'", &dump) !=
      0)
    return {};
  std::vector<std::vector<uint8_t>> units;
  std::istringstream lines(dump);
  bool inData = false;
  for (std::string line; std::getline(lines, line);) {
    // Each "data=" line opens a new unit that the hex lines after it fill.
    if (line == "data=") {
      units.emplace_back();
      inData = true;
      continue;
    }
    // "00000010: 9149 a934 ...  text": eight groups of hexadecimal digits after the offset.
    if (!inData || line.size() < 10 || line[8] != ':') {
      inData = false;
      continue;
    }
    // Columns 10 to 49 hold the hex groups, which keeps the text column on the right out of the
    // bytes.
    std::istringstream groups(line.substr(10, 40));
    // Each group of four hex digits gives two bytes; for example "9149" gives 0x91 and 0x49.
    for (std::string g; groups >> g;)
      for (size_t i = 0; i + 1 < g.size(); i += 2)
        units.back().push_back(static_cast<uint8_t>(std::stoi(g.substr(i, 2), nullptr, 16)));
  }
  return units;
}

// Picture subtitle tracks inside a file (a DVD sub-picture track in a VOB, a DVB track
// in a TS) reach the disc with their times and the TS track's language.
TEST(Cli, PictureSubtitleTracksInsideTheFile) {
  CliRun run;
  // The two cues run from 1.0 to 2.5 s and from 3.0 to 4.0 s.
  test::WriteFile(run.dir / "a.srt",
                  "1\n00:00:01,000 --> 00:00:02,500\nFirst\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond\n");
  const fs::path clip = run.dir / "clip.mp4";
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=352x288:rate=25:duration=5 -c:v mpeg4"));
  // A VOB with a DVD sub-picture track: our own title of the clip with the SubRip file.
  ASSERT_EQ(run({"build", clip.string(), "--sub", (run.dir / "a.srt").string(), "--no-menu", "-o",
                 (run.dir / "src").string()}),
            cli::kExitOk)
      << run.err;
  const fs::path vob = run.dir / "film.vob";
  fs::copy_file(run.dir / "src" / "clip" / "VIDEO_TS" / "VTS_01_1.VOB", vob);
  const auto expected = DecodedSubPictureTimes(vob);
  ASSERT_EQ(expected.size(), 2u);
  // A tolerance of 40 ms is one frame at 25 fps.
  EXPECT_NEAR(expected[0].first, 1000, 40);
  EXPECT_NEAR(expected[1].first, 3000, 40);
  // A TS with the same pictures as DVB subtitles.
  const fs::path ts = run.dir / "film.ts";
  // The VOB's video is copied into a TS, and its sub-pictures are re-encoded as DVB subtitles
  // tagged "ger".
  ASSERT_TRUE(test::MakeMedia(
      ts, "-i '" + vob.string() + "' -map 0:v -map 0:s -c:v copy -c:s dvb_subtitle -metadata:s:s:0 language=ger"));

  // Each input is paired with the suffix its subtitle track gets in the log line.
  const std::pair<fs::path, const char*> inputs[] = {{vob, " #2"}, {ts, " #1"}};
  for (const auto& [input, track] : inputs) {
    SCOPED_TRACE(input.filename().string());
    // The results go into out.vob and out.ts, so the two inputs do not share a folder.
    const fs::path work = run.dir / ("out" + input.extension().string());
    ASSERT_EQ(run({"build", input.string(), "--no-menu", "--log-level", "info", "-o", work.string()}), cli::kExitOk)
        << run.err;
    // The end of the title tells how many units of the track reached it.
    const std::string log = test::ReadFile(run.dir / "state" / "Vidoria" / "vidoria.log");
    EXPECT_NE(log.find(input.filename().string() + track + " has provided 2 / 2 entries"), std::string::npos) << log;
    // Times after the round trip must match the source's, within one frame, at both start and end.
    const auto times = DecodedSubPictureTimes(work / "film" / "VIDEO_TS" / "VTS_01_1.VOB");
    ASSERT_EQ(times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i) {
      EXPECT_NEAR(times[i].first, expected[i].first, 40) << "start of #" << i;
      EXPECT_NEAR(times[i].second, expected[i].second, 40) << "end of #" << i;
    }
  }

  // A forced track in an MKV: its units start with the forced display command.
  const fs::path mkv = run.dir / "forced.mkv";
  // The DVD sub-pictures are copied unchanged into an MKV track flagged default and forced, in
  // Italian.
  ASSERT_TRUE(test::MakeMedia(mkv, "-i '" + vob.string() +
                                       "' -map 0:v -map 0:s -c:v mpeg4 -c:s copy "
                                       "-disposition:s:0 default+forced -metadata:s:s:0 language=ita"));
  ASSERT_EQ(run({"build", mkv.string(), "--no-menu", "-o", (run.dir / "out.mkv").string()}), cli::kExitOk) << run.err;
  const auto units = SubPictureUnits(run.dir / "out.mkv" / "forced" / "VIDEO_TS" / "VTS_01_1.VOB");
  ASSERT_EQ(units.size(), 2u);
  for (const auto& unit : units) {
    ASSERT_GT(unit.size(), 8u);
    // Bytes 2 and 3 are a big-endian offset to the control sequence. The first command sits 4
    // bytes past it, after the delay and the offset to the next sequence. For example, 0x01 and
    // 0x20 give 288, so the command is read at 292.
    const size_t control = static_cast<size_t>(unit[2] << 8 | unit[3]);
    ASSERT_LT(control + 4, unit.size());
    EXPECT_EQ(unit[control + 4], 0x00) << "forced start display";
  }
  std::string forcedListing;
  ASSERT_EQ(
      test::RunCommand("lsdvd -s '" + (run.dir / "out.mkv" / "forced").string() + "' 2>/dev/null", &forcedListing), 0);
  EXPECT_NE(forcedListing.find("Language: it"), std::string::npos) << forcedListing;
  std::string listing;
  // The TS's "ger" tag must arrive as "de" on its disc.
  ASSERT_EQ(test::RunCommand("lsdvd -s '" + (run.dir / "out.ts" / "film").string() + "' 2>/dev/null", &listing), 0);
  EXPECT_NE(listing.find("Language: de"), std::string::npos) << listing;
}

// --audio and --subtitle keep only the named tracks of the file before them, numbered as
// probe prints them, with a language and (audio) a delay.
TEST(Cli, TrackChoicesApplyToTheFileBeforeThem) {
  CliRun run;
  test::WriteFile(run.dir / "a.srt", "1\n00:00:00,500 --> 00:00:01,000\nA\n");
  const fs::path clip = run.dir / "two.mkv";
  // The streams are 0 video, 1 and 2 audio, and 3 and 4 the same SubRip file mapped twice.
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=d=2 -f lavfi "
                                    "-i sine=f=880:d=2 -i '" + (run.dir / "a.srt").string() +
                                    "' -map 0 -map 1 -map 2 -map 3 -map 3 -c:v mpeg4 -c:a mp2 -c:s srt"));
  // Each value reads number:language[:delay]. "fre" and "ger" are stored as "fr" and "de". Tracks
  // that are not named are discarded.
  ASSERT_EQ(run({"save", clip.string(), "--audio", "2:fre:-100", "--subtitle", "3:ger", "-o", (run.dir / "p").string()}),
            cli::kExitOk)
      << run.err;
  TVideo_segments_collection project;
  TMenuStorage menu;
  TLoggingObject log;
  ASSERT_TRUE(LoadProject(run.dir / "p.vidproj", project, menu, log).loaded);
  const auto& streams = project[0].Streams;
  ASSERT_EQ(streams.Count(), 5u);
  EXPECT_TRUE(streams[1].discard) << "audio #1 was not named";
  EXPECT_FALSE(streams[2].discard);
  EXPECT_EQ(streams[2].language, "fr");
  EXPECT_EQ(streams[2].delay, -100000);
  EXPECT_FALSE(streams[3].discard);
  EXPECT_EQ(streams[3].language, "de");
  EXPECT_TRUE(streams[4].discard) << "subtitle #4 was not named";

  // A subtitle given to --audio, a value that is not a number, and a delay on a subtitle are all
  // usage errors.
  for (const auto& bad : std::vector<std::vector<std::string>>{{"--audio", "3"},      // a subtitle, not audio
                                                               {"--audio", "x"},      // not a number
                                                               {"--subtitle", "3:de:5"}}) {
    std::vector<std::string> args{"save", clip.string()};
    args.insert(args.end(), bad.begin(), bad.end());
    args.insert(args.end(), {"-o", (run.dir / "q").string()});
    EXPECT_EQ(run(args), cli::kExitUsage) << ::testing::PrintToString(bad);
    EXPECT_FALSE(run.err.empty());
  }
}

// --audio, --subtitle and --sub may each be given again for the same file, and every
// choice goes to the file before it.
TEST(Cli, RepeatedChoicesBelongToTheFileBeforeThem) {
  CliRun run;
  test::WriteFile(run.dir / "x.srt", "1\n00:00:00,500 --> 00:00:01,000\nX\n");
  test::WriteFile(run.dir / "y.srt", "1\n00:00:00,500 --> 00:00:01,000\nY\n");
  const fs::path first = run.dir / "first.mkv", second = run.dir / "second.mkv";
  // The first file's streams are 0 video, 1 to 3 audio, and 4 and 5 subtitles.
  ASSERT_TRUE(test::MakeMedia(first, "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=d=1 -f lavfi "
                                     "-i sine=f=880:d=1 -f lavfi -i sine=f=440:d=1 -i '" + (run.dir / "x.srt").string() +
                                     "' -i '" + (run.dir / "y.srt").string() +
                                     "' -map 0 -map 1 -map 2 -map 3 -map 4 -map 5 -c:v mpeg4 -c:a mp2 -c:s srt"));
  ASSERT_TRUE(test::MakeMedia(second, "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4"));
  // The options after first.mkv select its tracks. Both --sub files come after second.mkv, so they
  // attach to it.
  ASSERT_EQ(run({"save", first.string(), "--audio", "1", "--audio", "3:fr:-100", "--subtitle", "4", "--subtitle",
                 "5:de", second.string(), "--sub", (run.dir / "x.srt").string(), "--sub",
                 (run.dir / "y.srt").string() + ":it", "-o", (run.dir / "p").string()}),
            cli::kExitOk)
      << run.err;
  TVideo_segments_collection project;
  TMenuStorage menu;
  TLoggingObject log;
  ASSERT_TRUE(LoadProject(run.dir / "p.vidproj", project, menu, log).loaded);
  ASSERT_EQ(project.Count(), 2u);
  const auto& streams = project[0].Streams;
  ASSERT_EQ(streams.Count(), 6u);
  EXPECT_FALSE(streams[1].discard);
  EXPECT_TRUE(streams[2].discard) << "audio #2 was not named";
  EXPECT_FALSE(streams[3].discard);
  EXPECT_EQ(streams[3].language, "fr");
  EXPECT_EQ(streams[3].delay, -100000);
  EXPECT_FALSE(streams[4].discard);
  EXPECT_FALSE(streams[5].discard);
  EXPECT_EQ(streams[5].language, "de");
  EXPECT_EQ(project[0].External_Subts.Count(), 0u) << "the subtitle files came after the second file";
  ASSERT_EQ(project[1].External_Subts.Count(), 2u);
  EXPECT_EQ(fs::path(project[1].External_Subts[0].filename).filename(), "x.srt");
  EXPECT_EQ(fs::path(project[1].External_Subts[1].filename).filename(), "y.srt");
  EXPECT_EQ(project[1].External_Subts[1].language, "it");

  // Each repeated value is still checked.
  EXPECT_EQ(run({"save", first.string(), "--audio", "1", "--audio", "9", "-o", (run.dir / "q").string()}),
            cli::kExitUsage);
  EXPECT_NE(run.err.find("--audio 9"), std::string::npos) << run.err;
}

// The directory a project was saved from does not matter when it is built: the files
// given by relative names are stored with their full paths.
TEST(Cli, AProjectSavedWithRelativeNamesBuildsFromAnywhere) {
  CliRun run;
  const fs::path source = run.dir / "source", elsewhere = run.dir / "elsewhere";
  fs::create_directories(elsewhere);
  test::WriteFile(source / "extra.srt", "1\n00:00:00,500 --> 00:00:01,000\nHallo\n");
  ASSERT_TRUE(test::MakeMedia(source / "trip.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4"));
  // Cwd restores the working directory when it goes out of scope, including when an ASSERT returns
  // early.
  struct Cwd {
    fs::path before = fs::current_path();
    explicit Cwd(const fs::path& to) { fs::current_path(to); }
    ~Cwd() { fs::current_path(before); }
  };
  {
    Cwd at(source);
    // The relative names here are resolved against the source folder at save time.
    ASSERT_EQ(run({"save", "trip.mkv", "--sub", "extra.srt:de", "--no-menu", "-o", "trip"}), cli::kExitOk) << run.err;
  }
  const std::string xml = test::ReadFile(source / "trip.vidproj");
  // The project stores full paths for both the video and the subtitle file.
  EXPECT_NE(xml.find("<FileName>" + (source / "trip.mkv").string() + "</FileName>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<filename>" + (source / "extra.srt").string() + "</filename>"), std::string::npos) << xml;
  // No Path element may hold only the root.
  EXPECT_EQ(xml.find("<Path>/</Path>"), std::string::npos) << xml;

  // This stays in force to the end of the test, so the build runs from a folder where the relative
  // names mean nothing.
  Cwd at(elsewhere);
  ASSERT_EQ(run({"build", (source / "trip.vidproj").string(), "-o", (run.dir / "work").string()}), cli::kExitOk)
      << run.err;
  std::string listing;
  ASSERT_EQ(test::RunCommand("lsdvd -s '" + (run.dir / "work" / "trip").string() + "' 2>/dev/null", &listing), 0)
      << listing;
  EXPECT_NE(listing.find("Language: de"), std::string::npos) << "the subtitle file came along: " << listing;
}

// A file is tried whatever its name ends in: FFmpeg knows more containers than the list
// of extensions the file dialogs offer.
TEST(Cli, AnyFileIsProbedAsAVideo) {
  CliRun run;
  const fs::path clip = run.dir / "camcorder.m2t";
  // The MPEG-TS content carries the uncommon extension .m2t.
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=d=2 "
                                    "-c:v mpeg2video -c:a mp2 -f mpegts"));
  ASSERT_EQ(run({"build", clip.string(), "--no-menu", "-o", (run.dir / "work").string()}), cli::kExitOk) << run.err;
  // Over 100000 bytes shows that real video reached the title.
  EXPECT_GT(fs::file_size(run.dir / "work" / "camcorder" / "VIDEO_TS" / "VTS_01_1.VOB"), 100000u);
  // film.srt was never written here, yet the message calls it a subtitle file, so its extension
  // alone decides.
  ASSERT_EQ(run({"build", (run.dir / "film.srt").string()}), cli::kExitUsage);
  EXPECT_NE(run.err.find("is a subtitle file"), std::string::npos) << run.err;
}

TEST(Cli, FullDiskFailsTheBuildWithExitCode1) {
  CliRun run;
  const fs::path clip = run.dir / "clip.mkv";
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=720x576:rate=25:duration=8 -c:v mpeg4 -q:v 3"));
  const fs::path errFile = run.dir / "stderr.txt";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past 512 KiB fails with EFBIG, whose standard message is "File
    // too large".
    rlimit lim{512 * 1024, 512 * 1024};  // any file past 512 KiB is refused, as on a full disk
    ::setrlimit(RLIMIT_FSIZE, &lim);
    int rc = run({"build", clip.string(), "--no-menu", "-o", (run.dir / "work").string()});
    // The child's err reaches the parent only through this file, capped at 4000 characters.
    test::WriteFile(errFile, run.err.substr(0, 4000));
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), cli::kExitFailed) << test::ReadFile(errFile);
  EXPECT_NE(test::ReadFile(errFile).find("File too large"), std::string::npos) << "the reason, not silence";
}

// "normal" looks at what each title needs: a grainy title at a coarse quantiser gets
// noise reduction and a clean one does not, alone or on a disc they share; a title whose
// quantiser stays fine at a low rate keeps the linear quantiser scale; and a shared disc
// gives each title a rate by how hard it is. The log says each choice and why.
TEST(Cli, NormalChoosesByWhatEachTitleNeedsAndSaysWhy) {
  CliRun run;
  // Each source is 3 s of intra-only MPEG-2 (-g 1) at a fine quantiser (-q:v 2), so that any grain
  // comes from the filter.
  const std::string encode = " -t 3 -c:v mpeg2video -g 1 -q:v 2 -c:a mp2";
  const fs::path grain = run.dir / "grain.mkv", clean = run.dir / "clean.mkv";
  // The grainy source is blurred, then given temporal uniform noise in all three planes.
  ASSERT_TRUE(test::MakeMedia(grain, "-f lavfi -i testsrc2=size=720x576:rate=25,gblur=sigma=1.5,"
                                     "noise=c0s=16:c0f=t+u:c1s=6:c1f=t+u:c2s=6:c2f=t+u -f lavfi -i sine" + encode));
  ASSERT_TRUE(test::MakeMedia(clean, "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine" + encode));
  const std::string noisy = "\"grain\" is noisy for its rate", notNoisy = "\"clean\" is not noisy";
  struct Case {
    std::vector<std::string> files;
    std::string size;  // MiB
    std::vector<std::string> said;
  };
  // The first two cases put one title on a 1 MiB disc. The last shares a 2 MiB disc between both
  // titles, where each gets its own rate.
  const Case cases[] = {
      {{grain.string()}, "1", {noisy, "noise reduction"}},
      {{clean.string()}, "1", {notNoisy, "\"clean\" keeps the linear quantiser scale"}},
      {{grain.string(), clean.string()}, "2", {noisy, notNoisy, "Video rate of \"grain\"", "Video rate of \"clean\""}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    // n gives each case its own output folder: out0, out1 and out2.
    std::vector<std::string> args = {"build", "--no-menu", "--standard", "pal", "--quality", "normal",
                                     "--size", c.size, "--log-level", "info", "-o",
                                     (run.dir / ("out" + std::to_string(n++))).string()};
    // The files go right after "build", ahead of the options.
    args.insert(args.begin() + 1, c.files.begin(), c.files.end());
    ASSERT_EQ(run(args), cli::kExitOk) << run.err;
    // At info level the reasons appear among the messages on stderr.
    for (const std::string& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
  }
}

}  // namespace
}  // namespace vidoria
