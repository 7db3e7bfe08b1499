/*
 * Parses SubRip text into cues and provides the SubRip reader. SplitLines breaks decoded text into
 * lines. ParseSrt scans them: a cue opens on a timing line, optionally preceded by a number line,
 * and collects the following non-blank lines. ParseSrtTime converts each side of the arrow.
 * TSrtReader plugs ParseSrt into the shared text reader.
 */
#include "subtitles/U_SrtReader.h"

#include "platform/CodePages.h"
#include "platform/MessageFormat.h"
#include "subtitles/U_SttParsing.h"
#include "subtitles/U_SttReader.h"

#include <algorithm>

namespace vidoria {
namespace {

using stt::IsDigit;
using stt::ReadNumber;
using stt::TrimView;

// Digits only after trimming; an empty line does not count.
bool IsCueNumber(std::u32string_view line) {
  line = TrimView(line);
  return !line.empty() && std::all_of(line.begin(), line.end(), IsDigit);
}

bool IsTimingLine(std::u32string_view line) { return line.find(U"-->") != std::u32string_view::npos; }

bool ParseTimingLine(std::u32string_view line, int64_t& start, int64_t& end) {
  size_t arrow = line.find(U"-->");
  if (arrow == std::u32string_view::npos) return false;
  std::u32string_view right = TrimView(line.substr(arrow + 3));
  // Text after the end time (position hints some files carry) is ignored.
  size_t blank = right.find_first_of(U" \t");
  if (blank != std::u32string_view::npos) right = right.substr(0, blank);
  return ParseSrtTime(line.substr(0, arrow), start) && ParseSrtTime(right, end);
}

std::string Utf8(std::u32string_view s) { return EncodeUtf8(s); }

class TSrtReader : public TTextSttReader {
 protected:
  std::vector<TSrtCue> Parse(const std::vector<std::u32string>& lines, std::vector<std::string>& warnings) override {
    return ParseSrt(lines, &warnings);
  }
};

}  // namespace

std::vector<std::u32string> SplitLines(std::u32string_view text) {
  std::vector<std::u32string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != U'\r' && text[i] != U'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CRLF counts as one break, and a lone CR or LF as one each, so a blank line yields an empty
    // string; a trailing break adds no empty last line.
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool ParseSrtTime(std::u32string_view text, int64_t& ms) {
  text = TrimView(text);
  size_t pos = 0;
  int64_t h, m, s, z;
  if (!ReadNumber(text, pos, 9, h) || pos >= text.size() || text[pos++] != U':') return false;
  if (!ReadNumber(text, pos, 2, m) || pos >= text.size() || text[pos++] != U':') return false;
  if (!ReadNumber(text, pos, 2, s) || pos >= text.size() || (text[pos] != U',' && text[pos] != U'.')) return false;
  ++pos;
  if (!ReadNumber(text, pos, 3, z) || pos != text.size()) return false;
  // Minutes and seconds above 59 are refused, and hours have no cap; e.g. 01:02:03.004 gives 3 723
  // 004 ms.
  if (m > 59 || s > 59) return false;
  ms = h * 3600000 + m * 60000 + s * 1000 + z;
  return true;
}

std::vector<TSrtCue> ParseSrt(const std::vector<std::u32string>& lines, std::vector<std::string>* warnings) {
  std::vector<TSrtCue> cues;
  TSrtCue cue;
  bool inCue = false, timingOk = false;
  auto close = [&] {
    // A cue is kept only with understood timing and at least one text line; the state is reset
    // either way.
    if (inCue && timingOk && !cue.Lines.empty()) cues.push_back(std::move(cue));
    cue = TSrtCue{};
    inCue = false;
  };
  auto open = [&](size_t lineIndex) {
    close();
    inCue = true;
    int64_t start = 0, end = 0;
    timingOk = ParseTimingLine(lines[lineIndex], start, end);
    if (!timingOk) {
      if (warnings)
        warnings->push_back(SafeFormat("Subtitle line %d: timing not understood, cue skipped: %s",
                                       static_cast<int>(lineIndex + 1), Utf8(lines[lineIndex])));
      return;
    }
    cue.Start = start;
    // The duration is end minus start and is not checked here, so it may be zero or negative.
    cue.Duration = end - start;
  };
  // A cue may start at the start of the file or after a blank line.
  bool mayStart = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u32string& line = lines[i];
    // A new cue is looked for after a blank line or while no cue is open, so a timing-like line in
    // the middle of a cue's text is taken as text.
    if (mayStart || !inCue) {
      if (IsCueNumber(line) && i + 1 < lines.size() && IsTimingLine(lines[i + 1])) {
        open(++i);
        mayStart = false;
        continue;
      }
      if (IsTimingLine(line)) {
        open(i);
        mayStart = false;
        continue;
      }
    }
    // A blank line does not close the cue: it only lets the next line start a new one, and other
    // text after it still joins the open cue.
    mayStart = TrimView(std::u32string_view(line)).empty();
    if (!inCue || mayStart) continue;
    // "/n" inside a line is a line break some editors write; an empty piece ends the line.
    std::u32string_view rest(line);
    while (true) {
      // E.g. "One/nTwo" gives two lines, while "/nTwo" gives none because its first piece is
      // empty.
      size_t cut = rest.find(U"/n");
      std::u32string_view piece = rest.substr(0, cut);
      if (piece.empty()) break;
      cue.Lines.emplace_back(piece.substr(0, kMaxSttLine));
      if (cut == std::u32string_view::npos) break;
      rest.remove_prefix(cut + 2);
    }
  }
  // Closes the last cue, which no later timing line ended.
  close();
  return cues;
}

std::unique_ptr<ISttReader> MakeSrtReader() { return std::make_unique<TSrtReader>(); }

}  // namespace vidoria
