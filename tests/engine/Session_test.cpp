// The core's door for both front ends: adding files as a user drops them.

#include "engine/U_Session.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

// The session is declared last because members are built in declaration order, so dispatcher,
// settings and log exist before the session that takes them.
struct SessionWorld {
  test::TempDir dir;
  TMainThreadDispatcher dispatcher;
  TAuteurSettings settings;
  TLoggingObject log;
  std::vector<std::string> lines;
  TSession session{dispatcher, settings, log};

  SessionWorld() {
    // Each line gets a severity prefix ("W ", "E " or "I "), so a test can match the severity as
    // part of the text.
    log.LogCallback = [this](const void*, TSeverity s, const std::string& t) {
      lines.push_back(std::string(s == EVT_WARNING ? "W " : s == EVT_ERROR ? "E " : "I ") + t);
    };
  }
  bool Logged(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // The clip is a one-second 160x120 test pattern at 25 fps; the extra arguments choose the codec
  // and, if needed, the container.
  fs::path Clip(const std::string& name, const std::string& extra = "-c:v mpeg4") {
    const fs::path p = dir / name;
    EXPECT_TRUE(test::MakeMedia(p, "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 " + extra));
    return p;
  }
};

// Outcomes come back in the order of the dropped files, one per file reported.
std::vector<TAddedFile::TOutcome> Outcomes(const TAddSummary& s) {
  std::vector<TAddedFile::TOutcome> o;
  for (const auto& f : s.files) o.push_back(f.outcome);
  return o;
}

TEST(Session, AddsFilesTheWayAUserDropsThem) {
  SessionWorld w;
  const fs::path a = w.Clip("a.avi"), b = w.Clip("b.weird", "-c:v mpeg4 -f avi");  // any extension is tried
  test::WriteFile(w.dir / "a.srt", "1\n00:00:00,100 --> 00:00:00,900\nHi\n");
  test::WriteFile(w.dir / "notes.txt", "not a video");
  const fs::path sound = w.dir / "sound.mp3";
  ASSERT_TRUE(test::MakeMedia(sound, "-f lavfi -i sine=d=1"));
  // Two parts of one spanned VOB set, both picked.
  const fs::path vob1 = w.Clip("VTS_01_1.VOB", "-c:v mpeg2video -f vob"), vob2 = w.Clip("VTS_01_2.VOB", "-c:v mpeg2video -f vob");

  // Traced in order: a is added; a.srt is skipped as a file of its own but goes with a's segment;
  // b is added despite its extension; notes.txt is unsupported; the mp3 has no video; vob1 is
  // added and brings vob2 into its cluster, so vob2 is reported as InCluster.
  const TAddSummary s = w.session.AddFiles({a, w.dir / "a.srt", b, w.dir / "notes.txt", sound, vob1, vob2});
  using O = TAddedFile;
  EXPECT_EQ(Outcomes(s), (std::vector<TAddedFile::TOutcome>{O::Added, O::SubtitleSkipped, O::Added, O::Unsupported,
                                                            O::NoVideo, O::Added, O::InCluster}));
  // There are three segments: a, b and the VOB set.
  ASSERT_EQ(w.session.Project().Count(), 3u);
  EXPECT_EQ(w.session.Project()[0].External_Subts.Count(), 1u) << "the subtitle beside the video goes with it";
  EXPECT_EQ(w.session.Project()[0].External_Subts[0].Outline_size, 2);
  EXPECT_EQ(w.session.Project()[2].FileSet[0].Cluster.Count(), 2u) << "one segment for the spanned set";
  EXPECT_TRUE(s.AnyFailed());
  EXPECT_EQ(s.Added(), 3);
  // Each file left out is named, with the reason in words.
  EXPECT_TRUE(w.Logged("W \"" + (w.dir / "notes.txt").string() +
                       "\" was not added: it is not a video or audio file that this program can read"));
  EXPECT_TRUE(w.Logged("W \"" + sound.string() + "\" was not added: it holds sound only, and a DVD title needs a picture"));
  // Failed() yields only the two files that were refused with a reason, not the skipped subtitle
  // or the VOB part taken into a cluster.
  std::vector<std::string> reasons;
  for (const TAddedFile* f : s.Failed()) reasons.push_back(f->name.filename().string() + ": " + f->reason);
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "notes.txt: it is not a video or audio file that this program can read",
                         sound.filename().string() + ": it holds sound only, and a DVD title needs a picture"}));
  EXPECT_TRUE(w.Logged("W File \"" + vob2.string() + "\" is already inside a file cluster. Skipped"));
}

TEST(Session, SixtyFourSegmentsAtMostAndAProjectEndsTheDrop) {
  SessionWorld w;
  const fs::path a = w.Clip("a.avi");
  // The project is filled to kMaxSegments with bare entries, so the next added file hits the
  // limit.
  for (size_t i = 0; i < TSession::kMaxSegments; ++i) w.session.Project().Add().friendly_name = "s";
  // Two files are dropped but only one outcome comes back, so the drop stops at the limit.
  EXPECT_EQ(Outcomes(w.session.AddFiles({a, a})), std::vector<TAddedFile::TOutcome>{TAddedFile::LimitReached});
  EXPECT_TRUE(w.Logged("W The limit in number of segments (64) has been reached. No other segments can be added."));

  // NewProject empties the project, so a file can be added again.
  w.session.NewProject();
  ASSERT_EQ(w.session.AddFiles({a}).Added(), 1);
  ASSERT_TRUE(w.session.SaveProject(w.dir / "p.vidproj"));
  w.session.NewProject();
  // When a project file comes first it is loaded, and the files after it are not added; the count
  // of 1 is the saved segment.
  const TAddSummary s = w.session.AddFiles({w.dir / "p.vidproj", a, a});
  EXPECT_EQ(Outcomes(s), std::vector<TAddedFile::TOutcome>{TAddedFile::ProjectLoaded}) << "the rest of the drop is ignored";
  EXPECT_EQ(w.session.Project().Count(), 1u);
}

// A stream with no container duration: the front end is asked (the duration dialog);
// no answer leaves the file out.
TEST(Session, AnUnknownDurationIsAskedFor) {
  SessionWorld w;
  // A raw H.264 stream has no container duration, so the session has to ask the callback.
  const fs::path raw = w.Clip("raw.h264", "-c:v libx264 -f h264");
  int asked = 0;
  // The comma expression counts the call and then returns -1, which is taken as no answer, so the
  // file is left out.
  EXPECT_EQ(Outcomes(w.session.AddFiles({raw}, [&](IDurationScan&) { return ++asked, int64_t{-1}; })),
            std::vector<TAddedFile::TOutcome>{TAddedFile::UnknownDuration});
  EXPECT_TRUE(w.Logged("\" was not added: its length is not known"));
  const TAddSummary s = w.session.AddFiles({raw}, [&](IDurationScan&) { return ++asked, int64_t{5'000'000}; });
  ASSERT_EQ(s.Added(), 1);
  // The callback is asked once for each of the two drops.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(w.session.Project()[0].FileSet[0].duration_from_user, 5'000'000);
}

TEST(Session, ReportsTheStreamsOfAFile) {
  SessionWorld w;
  const fs::path clip = w.dir / "c.mkv";
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i sine=d=1 "
                                    "-c:v mpeg4 -c:a mp2 -metadata:s:a:0 language=fre"));
  // Report is static: it needs only a path and a log, not a session's project.
  const TFileReport r = TSession::Report(clip, w.log);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.format, "matroska,webm");
  ASSERT_EQ(r.streams.size(), 2u);
  EXPECT_TRUE(r.streams[0].mainVideo);
  EXPECT_EQ(r.streams[0].details, "320x240");
  EXPECT_EQ(r.streams[1].type, "audio");
  EXPECT_EQ(r.streams[1].language, "fre");
  // A file that does not exist gives a report with opened false.
  EXPECT_FALSE(TSession::Report(w.dir / "missing.mkv", w.log).opened);
}

}  // namespace
}  // namespace vidoria
