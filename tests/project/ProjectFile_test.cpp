/*
 * Tests that projects survive a save and load, that bad input is refused, and that failed saves
 * keep the previous file. RandomProject builds a project from a seed and writes real media and
 * subtitle files into the temporary directory, because LoadProject checks the files a project
 * names and drops segments whose files are missing or changed. Captured records log messages so
 * tests can look for particular warnings. Round trips are judged by comparing SerializeProject
 * output for the saved and the loaded project.
 */
#include "project/U_ProjectFile.h"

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

// Logging object that keeps each message as a line starting with "E ", "W " or "I " by severity,
// so a test can match text such as "W File not found".
struct Captured : TLoggingObject {
  std::vector<std::string> lines;
  Captured() {
    LogCallback = [this](const void*, TSeverity s, const std::string& t) {
      lines.push_back(std::string(s == EVT_ERROR ? "E " : s == EVT_WARNING ? "W " : "I ") + t);
    };
  }
  // Substring search over every recorded line; false when nothing was logged.
  bool Has(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

// A project whose files exist in `dir`, with every field given a value from `seed`.
void RandomProject(const fs::path& dir, unsigned seed, TVideo_segments_collection& p, TMenuStorage& m) {
  // A fixed seed reproduces the same project, so a failure reported under SCOPED_TRACE(seed) can
  // be replayed.
  std::mt19937 rng(seed);
  // Both bounds are inclusive: num(0, 1) yields 0 or 1.
  auto num = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  auto text = [&] {
    // The words mix XML special characters, non-ASCII text, leading and trailing spaces, a
    // printf-like sequence and an empty string, so escaping and whitespace keeping are exercised.
    static const char* words[] = {"Holiday", "été", "<&>\"'", "  spaced  ", "日本", "a%sb", ""};
    // num(0, 6) can pick any of the seven words.
    return std::string(words[num(0, 6)]);
  };
  auto font = [&] {
    return TFontDesc{num(0, 1) ? "Tahoma" : "DejaVu Sans", static_cast<int>(num(6, 72)), num(0, 1) == 1,
                     num(0, 1) == 1, num(0, 1) == 1, TRgb::FromRgb(static_cast<uint32_t>(num(0, 0xFFFFFF)))};
  };
  m.Set_present(num(0, 1));
  m.auto_play = num(0, 1);
  m.loop_playback = num(0, 1);
  m.sequential_play = num(0, 1);
  m.title = text();
  m.background = text();
  m.Set_entries_per_pages(static_cast<uint8_t>(num(1, 10)));
  m.Items_Font = font();
  m.Title_Font = font();
  m.buttons_action_color = TRgb::FromRgb(static_cast<uint32_t>(num(0, 0xFFFFFF)));
  if (num(0, 1)) p.SetProject_Name(text());
  for (int s = 0, n = static_cast<int>(num(1, 4)); s < n; ++s) {
    auto& seg = p.Add();
    seg.friendly_name = text();
    for (int f = 0, nf = static_cast<int>(num(1, 2)); f < nf; ++f) {
      auto& fc = seg.FileSet.Add();
      for (int part = 0, np = static_cast<int>(num(1, 3)); part < np; ++part) {
        // The name joins seed, segment, file set and part, so files from different seeds sharing
        // one temporary directory never collide.
        fs::path file = dir / ("s" + std::to_string(seed) + "_" + std::to_string(s) + "_" + std::to_string(f) + "_" +
                               std::to_string(part) + ".mkv");
        // Filler content of 0 to 3000 bytes, so file sizes differ between parts.
        test::WriteFile(file, std::string(static_cast<size_t>(num(0, 3000)), 'x'));
        fc.Cluster.AddFile(file, -1);
      }
      fc.start_Pts = num(-1000000, 1000000);
      fc.start_Dts = num(-1000000, 1000000);
      fc.Sync_Ok = num(0, 1);
      fc.GroupID = static_cast<int32_t>(num(0, 3));
      fc.GroupIndex = static_cast<int32_t>(num(0, 3));
      // Durations up to 2^40 need more than 32 bits.
      fc.duration_from_file = num(0, int64_t{1} << 40);
      fc.duration_from_user = num(0, int64_t{1} << 40);
      fc.real_frame_rate = static_cast<int32_t>(num(1, 60000));
      fc.real_frame_rate_base = static_cast<int32_t>(num(1, 1001));
    }
    for (int k = 0, ns = static_cast<int>(num(0, 5)); k < ns; ++k) {
      auto& st = seg.Streams.Add();
      st.discard = num(0, 1);
      st.stream_index = static_cast<int32_t>(num(0, 9));
      // The index stays within the file sets just added; an out-of-range index is one of the
      // documents the load refuses.
      st.file_index = static_cast<int32_t>(num(0, static_cast<int64_t>(seg.FileSet.Count()) - 1));
      st.description = text();
      st.stream_type = static_cast<EStreamType>(num(0, 4));
      st.language = num(0, 1) ? "fr" : "";
      st.delay = num(-500000, 500000);
      st.Pts_Offset = num(-9, 9);
      st.Dts_Offset = num(-9, 9);
      st.Relative_start_time = num(0, 99);
      st.Relative_end_time = num(0, 99);
      // Any purpose from the first to the last one counted by kStreamPurposeCount.
      st.purpose = static_cast<EStreamPurpose>(num(0, kStreamPurposeCount - 1));
    }
    // Starts begin at 1 because AddChapter refuses zero and negative starts.
    for (int k = 0, nc = static_cast<int>(num(0, 4)); k < nc; ++k) seg.Chapters.AddChapter(num(1, 10000000));
    for (int k = 0, nx = static_cast<int>(num(0, 2)); k < nx; ++k) {
      auto& x = seg.External_Subts.Add();
      x.filename = (dir / ("sub" + std::to_string(seed) + std::to_string(s) + std::to_string(k) + ".srt")).string();
      test::WriteFile(x.filename, "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
      x.language = "de";
      x.Font = font();
      x.Relative_position = static_cast<uint8_t>(num(0, 100));
      x.outline_color = TRgb{1, 2, 3};
      x.Outline_size = static_cast<int32_t>(num(0, 16));
      x.code_page = static_cast<uint32_t>(num(0, 1258));
      x.line_break = static_cast<uint8_t>(num(0, 99));
      x.SetDiscard_Streams(num(0, 1) ? "01" : "");
    }
    // A default subtitle is set only when the segment has a subtitle, and always on the first one.
    if (!seg.External_Subts.Empty()) seg.External_Subts.SetDefaultSubtitle(0, static_cast<int32_t>(num(0, 1)), num(0, 1));
  }
}

TEST(ProjectFile, RandomProjectsRoundTrip) {
  TempDir dir;
  for (unsigned seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE(seed);
    TVideo_segments_collection saved, loaded;
    TMenuStorage menu, loadedMenu;
    RandomProject(dir.path(), seed, saved, menu);
    Captured log;
    // Saved under an .xml name, yet the load reads the .vidproj path and the stored name is
    // "p<seed>", so SaveProject is expected to write the file under the .vidproj extension and
    // keep the stem as the name.
    ASSERT_TRUE(SaveProject(dir / ("p" + std::to_string(seed) + ".xml"), saved, menu, log));
    const fs::path file = dir / ("p" + std::to_string(seed) + ".vidproj");
    EXPECT_EQ(saved.StoredProjectName(), "p" + std::to_string(seed));
    auto r = LoadProject(file, loaded, loadedMenu, log);
    ASSERT_TRUE(r.loaded) << r.error;
    EXPECT_FALSE(r.files_dropped);
    // Every stored field is in the document, so equal documents mean equal projects.
    EXPECT_EQ(SerializeProject(loaded, loadedMenu), SerializeProject(saved, menu));
    // xmllint checks only that the file is well-formed; running it once is enough because every
    // seed goes through the same writer.
    if (seed == 1) {
      std::string out;
      EXPECT_EQ(test::RunCommand("xmllint --noout '" + file.string() + "'", &out), 0) << out;
    }
  }
}

// What a track is for (a commentary) is kept; a project saved before purposes were kept
// loads with none, and a purpose the program does not know is refused.
TEST(ProjectFile, StreamPurposes) {
  TempDir dir;
  TVideo_segments_collection saved;
  TMenuStorage menu;
  RandomProject(dir.path(), 7, saved, menu);
  // The commentary audio stream is appended last, so the lambda below, which reads the last stream
  // of segment 0, finds it.
  Tsegment_stream& st = saved[0].Streams.Add();
  st.stream_type = ST_AUDIO;
  st.purpose = STP_COMMENTARY;
  const std::string xml = SerializeProject(saved, menu);

  // Parses the document into fresh objects and returns the last stream's purpose, or STP_NONE when
  // parsing fails or there is no segment or stream; ok tells whether the parse succeeded.
  auto loadedPurpose = [](const std::string& doc, bool& ok) {
    TVideo_segments_collection p;
    TMenuStorage m;
    std::string error;
    ok = ParseProject(doc, p, m, error);
    return ok && !p.Empty() && !p[0].Streams.Empty() ? p[0].Streams[p[0].Streams.Count() - 1].purpose : STP_NONE;
  };
  bool ok = false;
  EXPECT_EQ(loadedPurpose(xml, ok), STP_COMMENTARY);
  EXPECT_TRUE(ok);

  const std::string element = "<purpose>1</purpose>";
  // rfind takes the last occurrence of the serialized commentary purpose.
  const size_t at = xml.rfind(element);
  ASSERT_NE(at, std::string::npos) << xml;
  std::string old = xml;
  // Removing the element stands for a file written before purposes were stored.
  old.erase(at, element.size());
  EXPECT_EQ(loadedPurpose(old, ok), STP_NONE);
  EXPECT_TRUE(ok) << "an older project";
  std::string unknown = xml;
  // A purpose value outside the known ones must make the whole parse fail.
  unknown.replace(at, element.size(), "<purpose>9</purpose>");
  loadedPurpose(unknown, ok);
  EXPECT_FALSE(ok);
}

TEST(ProjectFile, BadDocumentsLeaveTheOpenProjectAlone) {
  TempDir dir;
  TVideo_segments_collection good;
  TMenuStorage goodMenu;
  RandomProject(dir.path(), 99, good, goodMenu);
  const std::string valid = SerializeProject(good, goodMenu);
  // Substitutes the first occurrence of `from` in a copy of the valid document; a missing `from`
  // is reported as a test failure and the copy is returned unchanged.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = valid;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  const std::pair<const char*, std::string> cases[] = {
      {"not XML", "this is not a project"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"wrong root", replace("<Vidoria>", "<Other>").replace(valid.rfind("</Vidoria>"), 10, "</Other>")},
      {"wrong application", replace("<AppName>Vidoria", "<AppName>Other")},
      {"entities", "<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                   "<Vidoria><AppName>Vidoria</AppName></Vidoria>"},
      {"zero entries per page", replace("<entries_per_pages>", "<entries_per_pages>0<x/>")},
      {"unknown stream type", replace("<stream_type>", "<stream_type>9</stream_type><y>")},
      {"negative chapter", replace("<start>", "<start>-")},
      {"file index out of range", replace("<file_index>", "<file_index>7</file_index><z>")},
      {"zero frame-rate denominator", replace("<real_frame_rate_base>", "<real_frame_rate_base>0</real_frame_rate_base><w>")},
      {"newer minimum version", replace("<AppMinVersion>2.0.0.95", "<AppMinVersion>99.0")},
      {"too old", replace("<AppVersion>" + ProgramVersion(), "<AppVersion>2.0.0.94")},
  };
  // Each case gets a fresh project holding one segment named "open" and a titled menu; after the
  // refused load both must be unchanged, so LoadProject must not write into its outputs until the
  // whole document is accepted.
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    test::WriteFile(dir / "bad.vidproj", text);
    TVideo_segments_collection project;
    TMenuStorage menu;
    project.Add().friendly_name = "open";
    menu.title = "open menu";
    Captured log;
    auto r = LoadProject(dir / "bad.vidproj", project, menu, log);
    EXPECT_FALSE(r.loaded);
    EXPECT_FALSE(r.error.empty());
    ASSERT_EQ(project.Count(), 1u);
    EXPECT_EQ(project[0].friendly_name, "open");
    EXPECT_EQ(menu.title, "open menu");
  }
  // Huge files are refused before they are read.
  std::filesystem::resize_file(dir / "bad.vidproj", 200u << 20);
  // Fresh outputs; only the loaded flag is checked for the oversized file.
  TVideo_segments_collection project;
  TMenuStorage menu;
  Captured log;
  EXPECT_FALSE(LoadProject(dir / "bad.vidproj", project, menu, log).loaded);
}

TEST(ProjectFile, VersionsSegmentLimitAndMissingFiles) {
  EXPECT_LT(CompareVersions("2.0.0.94", "2.0.0.95"), 0);
  EXPECT_EQ(CompareVersions("2.0.0.95", "2.0.0.95"), 0);
  EXPECT_EQ(CompareVersions("2", "2.0.0.0"), 0);
  // Components compare as numbers, not text: 10 is greater than 9.
  EXPECT_GT(CompareVersions("2.0.10", "2.0.9"), 0);
  EXPECT_GE(CompareVersions(ProgramVersion(), kProjectMinVersion), 0) << "our own files must not count as too old";

  TempDir dir;
  TVideo_segments_collection p;
  TMenuStorage m;
  // Seventy segments, each with its own four-byte file, to go over the limit of 64.
  for (int i = 0; i < 70; ++i) {
    test::WriteFile(dir / ("f" + std::to_string(i) + ".avi"), "data");
    auto& seg = p.Add();
    seg.friendly_name = "f" + std::to_string(i);
    seg.FileSet.Add().Cluster.AddFile(dir / ("f" + std::to_string(i) + ".avi"), -1);
  }
  p[3].External_Subts.Add().filename = "/dev/zero";  // not a regular file
  Captured log;
  ASSERT_TRUE(SaveProject(dir / "big.vidproj", p, m, log));
  // After the save, f1 gets different content and a different size, and f2 is removed; the load
  // treats both as changed.
  test::WriteFile(dir / "f1.avi", "changed size");
  fs::remove(dir / "f2.avi");
  std::string text = test::ReadFile(dir / "big.vidproj");
  // Replacing the program version with the minimum accepted version makes the file look like it
  // came from an older release that is still accepted, which should produce the "earlier version"
  // warning.
  text.replace(text.find(ProgramVersion()), ProgramVersion().size(), kProjectMinVersion);
  test::WriteFile(dir / "big.vidproj", text);

  TVideo_segments_collection loaded;
  TMenuStorage lm;
  auto r = LoadProject(dir / "big.vidproj", loaded, lm, log);
  ASSERT_TRUE(r.loaded) << r.error;
  EXPECT_TRUE(r.files_dropped);
  EXPECT_EQ(loaded.Count(), 62u) << "64 kept, then the two whose files changed dropped";
  // f0 stays at index 0 and f1 and f2 are dropped, so f3 moves to index 1.
  EXPECT_EQ(loaded[1].friendly_name, "f3");
  // The subtitle naming /dev/zero is removed from its segment instead of the segment being
  // dropped.
  EXPECT_EQ(loaded[1].External_Subts.Count(), 0u);
  EXPECT_TRUE(log.Has("W This save contains more segments (70) than the limit (64)."));
  EXPECT_TRUE(log.Has("W File not found or changed: \"" + (dir / "f1.avi").string() + "\""));
  EXPECT_TRUE(log.Has("W File not found or changed: \"" + (dir / "f2.avi").string() + "\""));
  EXPECT_TRUE(log.Has("W Subtitle file not found or changed: \"/dev/zero\""));
  EXPECT_TRUE(log.Has("was created with an earlier version"));

  // Saving a project with no segments fails and leaves no file behind.
  TVideo_segments_collection empty;
  EXPECT_FALSE(SaveProject(dir / "empty.vidproj", empty, m, log));
  EXPECT_FALSE(fs::exists(dir / "empty.vidproj"));
}

TEST(ProjectFile, AFailedSaveKeepsTheOldFile) {
  TempDir dir;
  TVideo_segments_collection p;
  TMenuStorage m;
  RandomProject(dir.path(), 5, p, m);
  Captured log;
  ASSERT_TRUE(SaveProject(dir / "keep.vidproj", p, m, log));
  const std::string before = test::ReadFile(dir / "keep.vidproj");
  // Three hundred extra chapters make the new document larger than the saved file, so it cannot
  // fit under the size limit set in the child.
  for (int i = 0; i < 300; ++i) p[0].Chapters.AddChapter(1000 + 7000 * i);  // a larger document
  // The save runs in a forked child so the file-size limit does not affect the test process.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits both equal the size of the existing file.
    rlimit lim{static_cast<rlim_t>(before.size()), static_cast<rlim_t>(before.size())};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    Captured quiet;
    // The exit code is inverted: 0 means SaveProject reported failure. _exit skips the test
    // framework's teardown in the child.
    _exit(SaveProject(dir / "keep.vidproj", p, m, quiet) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save should have failed";
  // The old content must remain, so SaveProject must not truncate the target before the new
  // document has been written in full.
  EXPECT_EQ(test::ReadFile(dir / "keep.vidproj"), before);
}

}  // namespace
}  // namespace vidoria

namespace vidoria {
namespace {
// The small project in the fuzz corpus must parse, with name "Trip" and default stream 0 on the
// first subtitle of the first segment.
TEST(ProjectFile, FuzzSeedIsAValidProject) {
  TVideo_segments_collection p;
  TMenuStorage m;
  std::string error;
  ASSERT_TRUE(ParseProject(test::ReadFile(std::string(VIDORIA_SOURCE_DIR) + "/fuzz/corpus/project_file/small.vidproj"), p,
                           m, error))
      << error;
  EXPECT_EQ(p.StoredProjectName(), "Trip");
  EXPECT_EQ(p[0].External_Subts[0].DefaultStream, 0);
}
}  // namespace
}  // namespace vidoria
