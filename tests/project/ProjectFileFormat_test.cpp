// The project file's format, pinned: the bytes written for a known project, what an
// earlier file without the later elements loads as, and the reason each bad value is
// refused with. Whatever the reader and writer are made of, these stay as they are.

#include "project/U_ProjectFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {

// The fixture is read from the source tree, not the build tree.
const std::filesystem::path kFixture =
    std::filesystem::path(VIDORIA_SOURCE_DIR) / "tests/project/fixed_project.vidproj";

// Every stored field set, most to something other than its default. Serialising reads
// no file, so the files need not exist: their sizes are given as a loaded file gives them.
void FixedProject(TVideo_segments_collection& p, TMenuStorage& m) {
  m.Set_present(false);
  m.auto_play = false;
  m.loop_playback = true;
  m.sequential_play = false;
  m.title = "Été <&> \"2024\"";
  m.background = "/pictures/beach.jpg";
  m.Set_entries_per_pages(7);
  m.Items_Font = {"DejaVu Sans", 19, false, true, false, TRgb{0x12, 0x34, 0x56}};
  m.Title_Font = {"Tahoma", 31, true, false, true, TRgb{0xFE, 0xDC, 0xBA}};
  m.buttons_normal_color = TRgb{1, 2, 3};
  m.buttons_selected_color = TRgb{0xAA, 0xBB, 0xCC};
  m.buttons_action_color = TRgb{0x10, 0x20, 0x30};
  p.SetProject_Name("Holiday 日本");

  TVideoSegmentstorage& s = p.Add();
  s.friendly_name = "Day one";
  for (int f = 0; f < 2; ++f) {
    TAvFileCluster& fc = s.FileSet.Add();
    fc.Cluster.SetPath("/media/trip");
    for (int part = 0; part < 2; ++part) {
      TFileAtom& a =
          fc.Cluster.AddFile("/media/trip/day" + std::to_string(f) + "." + std::to_string(part) + ".mkv", -1);
      a.SetFileSize(1000 * (f + 1) + 17 * part);
      // MaxSize equal to the size, as a loaded file has it.
      a.MaxSize = a.FileSize();
    }
    fc.start_Pts = -4000 + f;
    fc.start_Dts = -8000 - f;
    fc.Sync_Ok = f == 1;
    fc.GroupID = 3;
    fc.GroupIndex = f;
    // 2^40, beyond 32 bits, so the 64-bit value is written whole.
    fc.duration_from_file = int64_t{1} << 40;
    fc.duration_from_user = 123456789;
    fc.real_frame_rate = 30000;
    fc.real_frame_rate_base = 1001;
  }
  for (int k = 0; k < 3; ++k) {
    Tsegment_stream& st = s.Streams.Add();
    st.discard = k == 2;
    st.stream_index = k;
    st.file_index = k % 2;
    st.description = k == 0 ? "mpeg2video 720x576" : "ac3 5.1";
    st.stream_type = k == 0 ? ST_VIDEO : ST_AUDIO;
    st.language = k == 0 ? "" : "de";
    st.purpose = k == 2 ? STP_COMMENTARY : STP_NONE;
    // Delays 0, -250000 and -500000, so negative values are covered.
    st.delay = -250000 * k;
    st.Pts_Offset = 11 * k;
    st.Dts_Offset = -13 * k;
    st.Relative_start_time = 5 * k;
    st.Relative_end_time = 7 * k;
  }
  // Added out of order; the loading test expects Chapters[0] to be 45000.
  s.Chapters.AddChapter(300000);
  s.Chapters.AddChapter(45000);
  for (int k = 0; k < 2; ++k) {
    TExternal_Subt& x = s.External_Subts.Add();
    x.filename = "/media/trip/day" + std::to_string(k) + (k ? ".idx" : ".srt");
    x.language = k ? "fr" : "en";
    x.Font = {"Arial", 20 + k, k == 1, false, k == 0, TRgb{9, 8, 7}};
    x.Relative_position = static_cast<uint8_t>(80 + k);
    x.outline_color = TRgb{0x40, 0x50, 0x60};
    x.Outline_size = 2 + k;
    x.code_page = k ? 1252 : 0;
    x.line_break = static_cast<uint8_t>(40 + k);
    // "010" marks stream 1 discarded, which the loading test checks with StreamDiscarded(1).
    x.SetDiscard_Streams(k ? "010" : "");
  }
  // Makes subtitle 1's stream 2 the enabled default; subtitle 0 is expected to keep DefaultStream
  // -1.
  s.External_Subts.SetDefaultSubtitle(1, 2, true);

  // A second segment with the least a segment holds.
  TVideoSegmentstorage& t = p.Add();
  t.friendly_name = "";
  // A second segment with one empty file and nothing else.
  TFileAtom& a = t.FileSet.Add().Cluster.AddFile("/media/other.avi", -1);
  a.SetFileSize(0);
}

// The fixture stands for the program's own version with a mark, so it does not change
// with every release.
std::string WithVersionMark(std::string xml) {
  // Replaces the first occurrence only; the output is unchanged if the version is not found.
  const std::string version = "<AppVersion>" + ProgramVersion() + "</AppVersion>";
  const size_t at = xml.find(version);
  if (at != std::string::npos) xml.replace(at, version.size(), "<AppVersion>@VERSION@</AppVersion>");
  return xml;
}
// Undoes WithVersionMark, so the fixture matches what this build writes.
std::string WithVersion(std::string xml) {
  const std::string mark = "@VERSION@";
  const size_t at = xml.find(mark);
  if (at != std::string::npos) xml.replace(at, mark.size(), ProgramVersion());
  return xml;
}

TEST(ProjectFileFormat, AKnownProjectIsWrittenByteForByteAsBefore) {
  TVideo_segments_collection p;
  TMenuStorage m;
  FixedProject(p, m);
  // Any change to the written bytes, order or escaping fails here.
  EXPECT_EQ(WithVersionMark(SerializeProject(p, m)), test::ReadFile(kFixture));
}

// Reading the file back gives the project that wrote it: written again, the same bytes;
// and the values that only reading sets up (the default subtitle's stream, the
// clusters' offsets) are there.
TEST(ProjectFileFormat, TheKnownFileLoadsAsTheProjectThatWroteIt) {
  // With the real version put back, so that writing it again can match byte for byte.
  const std::string xml = WithVersion(test::ReadFile(kFixture));
  TVideo_segments_collection p;
  TMenuStorage m;
  std::string error;
  ASSERT_TRUE(ParseProject(xml, p, m, error)) << error;
  EXPECT_EQ(SerializeProject(p, m), xml);
  ASSERT_EQ(p.Count(), 2u);
  EXPECT_EQ(p.StoredProjectName(), "Holiday 日本");
  EXPECT_FALSE(m.present());
  EXPECT_EQ(m.entries_per_pages(), 7);
  EXPECT_EQ(m.Title_Font.Size, 31);
  const TVideoSegmentstorage& s = p[0];
  ASSERT_EQ(s.FileSet.Count(), 2u);
  ASSERT_EQ(s.FileSet[1].Cluster.Count(), 2u);
  // The offset of a file is the sum of the sizes before it in its cluster: 2000 for the second
  // file of cluster 1.
  EXPECT_EQ(s.FileSet[1].Cluster.Item(1).Cluster_offset, 2000);
  EXPECT_EQ(s.FileSet[1].Cluster.Item(1).MaxSize, 2017);
  // The path written as "/media/trip" comes back with a trailing slash.
  EXPECT_EQ(s.FileSet[1].Cluster.Path(), "/media/trip/");
  EXPECT_EQ(s.Streams[2].purpose, STP_COMMENTARY);
  EXPECT_EQ(s.Streams[2].stream_type, ST_AUDIO);
  ASSERT_EQ(s.Chapters.Count(), 2u);
  EXPECT_EQ(s.Chapters[0].start, 45000);
  EXPECT_EQ(s.External_Subts[0].DefaultStream, -1);
  EXPECT_EQ(s.External_Subts[1].DefaultStream, 2);
  EXPECT_TRUE(s.External_Subts[1].StreamDiscarded(1));
  // The second segment names no default subtitle file.
  EXPECT_EQ(p[1].External_Subts.Default_Stt_file, -1);
}

// Elements later versions added may be missing from older files: they load with what
// those versions meant.
TEST(ProjectFileFormat, ElementsOlderFilesLackLoadAsTheyMeant) {
  const std::string xml = WithVersion(test::ReadFile(kFixture));
  // Removes every element named `element` with its contents, up to the first closing tag after
  // each opening one.
  auto without = [&](const std::string& element) {
    std::string s = xml;
    for (size_t at; (at = s.find("<" + element + ">")) != std::string::npos;) {
      const std::string end = "</" + element + ">";
      s.erase(at, s.find(end, at) + end.size() - at);
    }
    return s;
  };
  TVideo_segments_collection p;
  TMenuStorage m;
  std::string error;
  ASSERT_TRUE(ParseProject(without("purpose"), p, m, error)) << error;
  // Without the element, each stream's purpose is STP_NONE.
  for (const Tsegment_stream& st : p[0].Streams) EXPECT_EQ(st.purpose, STP_NONE);
  // Without the switch, a default subtitle that names a file is on.
  std::string off = xml;
  // 25 is the length of "<Default_Stt_Enabled>true": 21 for the tag and 4 for the value.
  off.replace(off.find("<Default_Stt_Enabled>true"), 25, "<Default_Stt_Enabled>false");
  ASSERT_TRUE(ParseProject(off, p, m, error)) << error;
  EXPECT_EQ(p[0].External_Subts[1].DefaultStream, -1);
  ASSERT_TRUE(ParseProject(without("Default_Stt_Enabled"), p, m, error)) << error;
  // Without the switch, the default subtitle that names a file is on, and the segment naming no
  // file has it off.
  EXPECT_EQ(p[0].External_Subts[1].DefaultStream, 2);
  EXPECT_TRUE(p[0].External_Subts.Default_Stt_Enabled);
  EXPECT_FALSE(p[1].External_Subts.Default_Stt_Enabled);
}

// Each bad value refuses the file with the reason a user reads in the log.
TEST(ProjectFileFormat, BadValuesAreRefusedWithTheirReason) {
  const std::string xml = WithVersion(test::ReadFile(kFixture));
  // The file with its first `from` replaced by `to`.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = xml;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A `from` that is not found is reported, and the case then tests the unchanged file.
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  // The file with the element `tag` around the first `marker` emptied.
  auto empty = [&](const std::string& tag, const std::string& marker) {
    std::string s = xml;
    const size_t at = s.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    // Searches back from the marker for the enclosing opening tag and forward for its closing tag,
    // then erases what lies between, e.g. the Files of the second segment.
    const size_t begin = s.rfind("<" + tag + ">", at) + tag.size() + 2, end = s.find("</" + tag + ">", at);
    return s.erase(begin, end - begin);
  };
  // The file with the element `tag` renamed, so that it is missing.
  auto rename = [&](const std::string& tag) {
    std::string s = xml;
    for (const std::string& t : {"<" + tag + ">", "</" + tag + ">"})
      s.replace(s.find(t), t.size(), t.substr(0, t.size() - 1) + "x>");
    return s;
  };
  // Each case breaks one value of the fixture: 2147483648 is one past the int32 range, a
  // Cluster_offset of 999 no longer equals the first file's 1000, file_index 2 names a third file,
  // and inserting "1" after "#405060" makes "#1405060".
  const struct {
    std::string xml;
    const char* error;
  } cases[] = {
      {rename("menu"), "missing element \"menu\" in \"Vidoria\""},
      {rename("segments"), "missing element \"segments\" in \"Vidoria\""},
      {replace("<auto_play>false</auto_play>", ""), "missing element \"auto_play\" in \"menu\""},
      {replace("<auto_play>false", "<auto_play>no"), "invalid value \"no\" of \"auto_play\""},
      {replace("<entries_per_pages>7", "<entries_per_pages>11"), "invalid value \"11\" of \"entries_per_pages\""},
      {replace("<entries_per_pages>7", "<entries_per_pages>7x"), "invalid value \"7x\" of \"entries_per_pages\""},
      {replace("<buttons_normal_color>#", "<buttons_normal_color>"),
       "invalid colour \"010203\" of \"buttons_normal_color\""},
      {replace("<Name>Tahoma</Name>", "<Name></Name>"), "empty font name in \"Title_Font\""},
      {replace("<Size>31</Size>", "<Size>501</Size>"), "invalid value \"501\" of \"Size\""},
      {replace("<Color>#123456", "<Color>#12345G"), "invalid colour \"#12345G\" of \"Color\""},
      {rename("Project_Name"), "missing element \"Project_Name\" in \"segments\""},
      {replace("<friendly_name>Day one</friendly_name>", ""), "missing element \"friendly_name\" in \"Item\""},
      {rename("Path"), "missing element \"Path\" in \"Cluster\""},
      {replace("<FileName>/media/trip/day0.0.mkv", "<FileName>"), "empty file name in a file cluster"},
      {replace("<FileSize>1000", "<FileSize>-1"), "invalid value \"-1\" of \"FileSize\""},
      {replace("<Cluster_offset>1000", "<Cluster_offset>999"), "file cluster offsets do not follow the sizes"},
      {empty("Files", "/media/other.avi"), "a file cluster without files"},
      {empty("FileSet", "/media/other.avi"), "a segment without files"},
      {replace("<Sync_Ok>false", "<Sync_Ok>2"), "invalid value \"2\" of \"Sync_Ok\""},
      {replace("<GroupID>3", "<GroupID>-3"), "invalid value \"-3\" of \"GroupID\""},
      {replace("<real_frame_rate_base>1001", "<real_frame_rate_base>0"), "a frame rate with a denominator of 0"},
      {replace("<stream_index>0", "<stream_index>2147483648"), "invalid value \"2147483648\" of \"stream_index\""},
      {replace("<file_index>1", "<file_index>2"), "invalid value \"2\" of \"file_index\""},
      {replace("<stream_type>1", "<stream_type>5"), "invalid value \"5\" of \"stream_type\""},
      {replace("<purpose>0", "<purpose>5"), "invalid value \"5\" of \"purpose\""},
      {replace("<delay>0", "<delay>3600000001"), "invalid value \"3600000001\" of \"delay\""},
      {replace("<Relative_end_time>0", "<Relative_end_time>"), "invalid value \"\" of \"Relative_end_time\""},
      {replace("<start>45000", "<start>0"), "invalid value \"0\" of \"start\""},
      {rename("Chapters"), "missing element \"Chapters\" in \"Item\""},
      {replace("<Relative_position>80", "<Relative_position>101"), "invalid value \"101\" of \"Relative_position\""},
      {replace("<outline_color>#", "<outline_color>#1"), "invalid colour \"#1405060\" of \"outline_color\""},
      {replace("<Outline_size>2", "<Outline_size>17"), "invalid value \"17\" of \"Outline_size\""},
      {replace("<code_page>0", "<code_page>65536"), "invalid value \"65536\" of \"code_page\""},
      {replace("<line_break>40", "<line_break>100"), "invalid value \"100\" of \"line_break\""},
      {replace("<Discard_Streams>010", "<Discard_Streams>012"), "invalid Discard_Streams \"012\""},
      {replace("<Default_Stt_file>1", "<Default_Stt_file>2"), "invalid value \"2\" of \"Default_Stt_file\""},
      {replace("<Default_Stt_Index>2", "<Default_Stt_Index>100"), "invalid value \"100\" of \"Default_Stt_Index\""},
      {replace("<Default_Stt_Enabled>true", "<Default_Stt_Enabled>yes"),
       "invalid value \"yes\" of \"Default_Stt_Enabled\""},
      {replace("<AppName>Vidoria", "<AppName>Other"), "the document is not a Vidoria project"},
  };
  for (const auto& c : cases) {
    TVideo_segments_collection p;
    TMenuStorage m;
    std::string error;
    EXPECT_FALSE(ParseProject(c.xml, p, m, error)) << c.error;
    // The reason must match exactly, since users read it in the log.
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace vidoria
