/*
 * Converts WebVTT cues into the SRT cue form the text reader works with. TVttReader passes decoded
 * lines to ParseVtt, which splits them into blocks at blank lines, skips NOTE, STYLE and REGION
 * blocks, and reads an optional identifier and a timing line through ParseTiming and ParseVttTime.
 * Each remaining text line goes through VttTextToSrt, which keeps only b, i and u tags and decodes
 * six character references.
 */
#include "subtitles/U_VttReader.h"

#include "platform/CodePages.h"
#include "platform/MessageFormat.h"
#include "subtitles/U_SttParsing.h"
#include "subtitles/U_SttReader.h"

#include <array>

namespace vidoria {
namespace {

using stt::ReadField;
using stt::ReadNumber;
using stt::TrimView;

// Anything after the first blank following the end time is cue settings and is ignored. For
// example, "00:01.000 --> 00:02.500 line:0" gives 1000 and 2500.
bool ParseTiming(std::u32string_view line, int64_t& start, int64_t& end) {
  const size_t arrow = line.find(U"-->");
  if (arrow == std::u32string_view::npos) return false;
  std::u32string_view right = TrimView(line.substr(arrow + 3));
  const size_t blank = right.find_first_of(U" \t");
  if (blank != std::u32string_view::npos) right = right.substr(0, blank);  // cue settings
  return ParseVttTime(line.substr(0, arrow), start) && ParseVttTime(right, end);
}

class TVttReader : public TTextSttReader {
 protected:
  std::vector<TSrtCue> Parse(const std::vector<std::u32string>& lines, std::vector<std::string>& warnings) override {
    return ParseVtt(lines, &warnings);
  }
};

}  // namespace

// Accepts mm:ss.ttt or hh:mm:ss.ttt. A third field shifts the first two up to hours and minutes.
// The fraction must be exactly three digits ending the text, and minutes and seconds must be at
// most 59. For example, "01:02.5" fails, while "1:02:03.004" gives 3723004.
bool ParseVttTime(std::u32string_view text, int64_t& ms) {
  text = TrimView(text);
  size_t pos = 0;
  int64_t a = 0, b = 0, c = 0, fraction = 0;
  if (!ReadNumber(text, pos, 9, a) || !ReadField(text, pos, U':', 2, b)) return false;
  int64_t h = 0, m = a, s = b;
  if (pos < text.size() && text[pos] == U':') {
    if (!ReadField(text, pos, U':', 2, c)) return false;
    h = a;
    m = b;
    s = c;
  }
  const size_t before = pos + 1;
  if (!ReadField(text, pos, U'.', 3, fraction) || pos != text.size() || pos - before != 3) return false;
  if (m > 59 || s > 59) return false;
  ms = h * 3600000 + m * 60000 + s * 1000 + fraction;
  return true;
}

std::u32string VttTextToSrt(std::u32string_view line) {
  static constexpr std::array<std::pair<std::u32string_view, char32_t>, 6> kReferences = {{
      {U"&amp;", U'&'},
      {U"&lt;", U'<'},
      {U"&gt;", U'>'},
      {U"&nbsp;", U'\u00A0'},
      {U"&lrm;", U'\u200E'},
      {U"&rlm;", U'\u200F'},
  }};
  std::u32string out;
  for (size_t i = 0; i < line.size(); ++i) {
    const char32_t ch = line[i];
    // Tags are removed. Only b, i and u survive, stripped of classes and annotations, so "<c.red>"
    // disappears and "<b.x>" becomes "<b>".
    if (ch == U'<') {
      const size_t close = line.find(U'>', i);
      if (close == std::u32string_view::npos) break;  // an unclosed tag: the rest is the tag
      std::u32string_view tag = line.substr(i + 1, close - i - 1);
      const bool ending = tag.starts_with(U"/");
      if (ending) tag.remove_prefix(1);
      tag = tag.substr(0, tag.find_first_of(U". \t"));  // classes and annotations
      if (tag == U"b" || tag == U"i" || tag == U"u") out += std::u32string(ending ? U"</" : U"<") + tag.front() + U">";
      i = close;
    } else if (ch == U'&') {
      bool replaced = false;
      for (const auto& [name, value] : kReferences)
        if (line.substr(i).starts_with(name)) {
          out += value;
          i += name.size() - 1;
          replaced = true;
          break;
        }
      // An unknown reference such as "&copy;" is kept as literal text.
      if (!replaced) out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

std::vector<TSrtCue> ParseVtt(const std::vector<std::u32string>& lines, std::vector<std::string>* warnings) {
  std::vector<TSrtCue> cues;
  if (lines.empty() || !TrimView(std::u32string_view(lines[0])).starts_with(U"WEBVTT")) {
    if (warnings) warnings->push_back("not a WebVTT file: it does not start with \"WEBVTT\"");
    return cues;
  }
  size_t i = 1;
  while (i < lines.size()) {
    // A block runs up to the next blank line.
    while (i < lines.size() && TrimView(std::u32string_view(lines[i])).empty()) ++i;
    const size_t first = i;
    size_t end = i;
    while (end < lines.size() && !TrimView(std::u32string_view(lines[end])).empty()) ++end;
    i = end;
    if (first == end) break;
    const std::u32string_view head = TrimView(std::u32string_view(lines[first]));
    const bool hasArrow = head.find(U"-->") != std::u32string_view::npos;
    if (!hasArrow && (head.starts_with(U"NOTE") || head.starts_with(U"STYLE") || head.starts_with(U"REGION"))) continue;
    size_t timing = first;
    // Without an arrow, the first line can only be a cue identifier, so the timing must be on the
    // next line. Otherwise the block is dropped silently.
    if (!hasArrow) ++timing;  // a cue identifier
    if (timing >= end || lines[timing].find(U"-->") == std::u32string::npos) continue;
    TSrtCue cue;
    int64_t start = 0, stop = 0;
    if (!ParseTiming(lines[timing], start, stop)) {
      if (warnings)
        warnings->push_back(SafeFormat("Subtitle line %d: timing not understood, cue skipped: %s",
                                       static_cast<int>(timing + 1), EncodeUtf8(lines[timing])));
      continue;
    }
    cue.Start = start;
    cue.Duration = stop - start;
    for (size_t k = timing + 1; k < end; ++k) {
      std::u32string text = VttTextToSrt(lines[k]);
      // Each text line is cut to kMaxSttLine characters. Lines that are empty after tag removal
      // are dropped, and a cue with no lines left is not kept.
      if (!text.empty()) cue.Lines.push_back(text.substr(0, kMaxSttLine));
    }
    if (!cue.Lines.empty()) cues.push_back(std::move(cue));
  }
  return cues;
}

std::unique_ptr<ISttReader> MakeVttReader() { return std::make_unique<TVttReader>(); }

}  // namespace vidoria
