/*
 * Tests the text subtitle readers. The ASS/SSA and WebVTT parsers each take split lines and return
 * cues with a start, a duration and text lines, and ExpectCues compares them with expected
 * triples. Files written to a temporary directory are then loaded two ways: directly through a
 * TSttFile, and through a TSttList whose LoadAll fills the list's frames. These checks cover
 * picking the reader by extension, the event and stream counts, and the frames produced.
 */
#include "subtitles/U_AssReader.h"
#include "subtitles/U_SttReader.h"
#include "subtitles/U_Subtitles.h"
#include "subtitles/U_VttReader.h"

#include "platform/CodePages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {

// Encodes each UTF-32 cue line as UTF-8, so the cue's lines compare directly with the expected
// narrow strings.
std::vector<std::string> Utf8Lines(const TSrtCue& cue) {
  std::vector<std::string> out;
  for (const auto& l : cue.Lines) out.push_back(EncodeUtf8(l));
  return out;
}

// Start and duration are in milliseconds; the lines are UTF-8.
struct TCueCase {
  int64_t start, duration;
  std::vector<std::string> lines;
};

void ExpectCues(const std::vector<TSrtCue>& cues, const std::vector<TCueCase>& expected) {
  // ASSERT ends the test on a count mismatch, so the loop never indexes past either vector;
  // streaming i tags each failure with its cue.
  ASSERT_EQ(cues.size(), expected.size());
  for (size_t i = 0; i < cues.size(); ++i) {
    EXPECT_EQ(cues[i].Start, expected[i].start) << i;
    EXPECT_EQ(cues[i].Duration, expected[i].duration) << i;
    EXPECT_EQ(Utf8Lines(cues[i]), expected[i].lines) << i;
  }
}

// Dialogue fields follow the Format line (SSA's "Marked" included); other sections,
// comments and dialogue without visible text give nothing; a bad time is reported.
TEST(AssReader, DialogueOfTheEventsSection) {
  // Cue one runs from 1.00 s to 2.50 s, giving start 1000 and duration 1500. The pos-only line has
  // no visible text, and the lowercase dialogue line keeps every comma after the ninth field. The
  // 0x time sits on the file's fourteenth line, counted from one.
  const std::u32string file = DecodeUtf8(
      "[Script Info]\nTitle: x\nDialogue: 0,0:00:09.00,0:00:10.00,Default,,0,0,0,,not an event\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n"
      "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "Comment: Marked=0,0:00:00.50,0:00:01.00,Default,,0,0,0,,a comment\n"
      "Dialogue: Marked=0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Hello{\\i0}, world\\Nsecond, line\n"
      "Dialogue: Marked=0,0:00:03.5,1:00:04.25,Default,,0,0,0,,{\\pos(10,10)}\n"
      "Dialogue: Marked=0,0:00:0x.00,0:00:05.00,Default,,0,0,0,,bad time\n"
      "dialogue: Marked=0,0:01:00.00,0:01:01.00,Default,,0,0,0,,a, b, c, d, e, f, g, h, i\n");
  std::vector<std::string> warnings;
  ExpectCues(ParseAss(SplitLines(file), &warnings),
             {{1000, 1500, {"<i>Hello</i>, world", "second, line"}}, {60000, 1000, {"a, b, c, d, e, f, g, h, i"}}});
  // The comment, the other sections and the text-less dialogue add no warnings; only the bad time
  // does.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("line 14"), std::string::npos) << warnings[0];
}

TEST(VttReader, Times) {
  const std::pair<const char32_t*, int64_t> good[] = {
      {U"00:01.500", 1500}, {U"01:02:03.004", 3723004}, {U" 100:00:00.000 ", 360000000}};
  for (const auto& [text, ms] : good) {
    // Starting from -1 catches a parser that returns true without writing the result.
    int64_t got = -1;
    EXPECT_TRUE(ParseVttTime(text, got)) << EncodeUtf8(text);
    EXPECT_EQ(got, ms);
  }
  // These are rejected: a comma separator, a missing minutes field, seconds of 60, and fewer or
  // more than three fraction digits.
  for (const char32_t* bad : {U"00:01,500", U"1.500", U"00:60.000", U"00:01.5", U"00:00:01.5000"}) {
    int64_t got = 0;
    EXPECT_FALSE(ParseVttTime(bad, got)) << EncodeUtf8(bad);
  }
}

// Identifiers, cue settings, NOTE and STYLE blocks; b/i/u tags stay, others go; character
// references become characters.
TEST(VttReader, CuesWithTheirMarkup) {
  // The NOTE block's arrow must not start a cue, and the timestamp tag inside the second cue is
  // dropped. The cue whose only text is an empty class span gives nothing, and only the bad end
  // time warns.
  const std::u32string file = DecodeUtf8(
      "WEBVTT - a film\nKind: captions\n\nNOTE a note\nspanning lines --> not a cue\n\nSTYLE\n::cue { color: red }\n\n"
      "intro\n00:01.000 --> 00:02.500 align:start position:10%\n<v Anna>Hello <b>there</b></v>\n"
      "<c.yellow>Tom &amp; Jerry</c> &lt;3\n\n"
      "00:00:03.000 --> 00:00:04.000\n<i>Ciao</i> <00:00:03.500>bella\n\n"
      "00:00:05.000 --> 00:00:0x.000\nbad\n\n00:00:07.000 --> 00:00:08.000\n<c></c>\n");
  std::vector<std::string> warnings;
  ExpectCues(ParseVtt(SplitLines(file), &warnings),
             {{1000, 1500, {"Hello <b>there</b>", "Tom & Jerry <3"}}, {3000, 1000, {"<i>Ciao</i> bella"}}});
  EXPECT_EQ(warnings.size(), 1u);
  // Without the WEBVTT header nothing is read, even a well-formed cue.
  EXPECT_TRUE(ParseVtt(SplitLines(U"00:01.000 --> 00:02.000\nno header\n")).empty());
}

// Each file type reads through its reader: the extension picks it, in any letter case.
TEST(SttReaders, FilesOfEachTextFormatLoad) {
  test::TempDir dir;
  // The .ASS file has no Format line, so the default field order applies; .ass and .ssa both map
  // to STTF_SSA; the .vtt text starts with a UTF-8 byte order mark.
  const struct {
    const char* name;
    const char* text;
    E_Stt_File_Type type;
  } files[] = {
      {"a.srt", "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n", STTF_SRT},
      {"a.ASS",
       "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One\n"
       "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Two\n",
       STTF_SSA},
      {"a.ssa",
       "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
       "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One\n"
       "Dialogue: Marked=0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Two\n",
       STTF_SSA},
      {"a.vtt", "\xEF\xBB\xBFWEBVTT\n\n00:01.000 --> 00:02.000\nOne\n\n00:03.000 --> 00:04.000\nTwo\n", STTF_VTT},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    test::WriteFile(dir / f.name, f.text);
    // SetFileName alone detects the type and reads the events, with no list involved.
    TSttFile standalone;
    standalone.SetFileName(dir / f.name);
    EXPECT_EQ(standalone.FileType(), f.type);
    EXPECT_EQ(standalone.EventCount(), 2);
    EXPECT_EQ(standalone.StreamCount(), 1);

    TSttList list;
    TSttFile& attached = list.AddFile();
    attached.SetFileName(dir / f.name);
    ASSERT_TRUE(list.LoadAll());
    ASSERT_EQ(list.Frames().Count(), 2u);
    // The second event starts at 3 s and lasts 1 s in every format.
    EXPECT_EQ(list.Frames().Item(1).Start, 3000);
    EXPECT_EQ(list.Frames().Item(1).Duration, 1000);
    EXPECT_EQ(EncodeUtf8(list.Frames().Item(1).Lines.at(0)), "Two");
  }
}

}  // namespace
}  // namespace vidoria
