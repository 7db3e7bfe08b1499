/*
 * Reads SSA/ASS subtitles into cues. ParseAss tracks which section it is in, names each Dialogue
 * line's fields from the latest Format line, and reads the start and end times. It hands the text
 * to AssTextToLines, which keeps the plain characters and turns each override block into SubRip
 * tags through AppendOverride, tracking which tags are open in a TOpenTags. TAssReader plugs
 * ParseAss into the text reader base, which supplies the lines already decoded.
 */
#include "subtitles/U_AssReader.h"

#include "platform/CodePages.h"
#include "platform/MessageFormat.h"
#include "subtitles/U_SttParsing.h"
#include "subtitles/U_SttReader.h"

#include <algorithm>
#include <cstdio>

namespace vidoria {

namespace {

// One override block's tags ("\i1\b0\c&H0000FF&") as SubRip markup, given what is open.
struct TOpenTags {
  bool italic = false, bold = false, underline = false, colour = false;
};

// Each tag runs from a backslash up to the next one. Only i, b and u with 0 or 1, primary colours
// and \r are translated, so tags such as "\bord2" or "\b700" are ignored. Toggling a tag to the
// state it is already in writes nothing, so "\b0" with bold not open adds no "</b>".
void AppendOverride(std::string_view block, TOpenTags& open, std::string& out) {
  auto toggle = [&](bool on, bool& state, const char* tag) {
    if (on == state) return;
    out += on ? std::string("<") + tag + ">" : std::string("</") + tag + ">";
    state = on;
  };
  for (size_t at = block.find('\\'); at != std::string_view::npos; at = block.find('\\', at + 1)) {
    std::string_view tag = block.substr(at + 1);
    const size_t end = tag.find('\\');
    if (end != std::string_view::npos) tag = tag.substr(0, end);
    if (tag.size() == 2 && (tag[0] == 'i' || tag[0] == 'b' || tag[0] == 'u') && (tag[1] == '0' || tag[1] == '1')) {
      const bool on = tag[1] == '1';
      if (tag[0] == 'i') toggle(on, open.italic, "i");
      if (tag[0] == 'b') toggle(on, open.bold, "b");
      if (tag[0] == 'u') toggle(on, open.underline, "u");
    } else if (tag.rfind("c&H", 0) == 0 || tag.rfind("1c&H", 0) == 0) {
      // &HBBGGRR& (blue first), as ASS writes colours.
      std::string hex(tag.substr(tag.find('H') + 1));
      hex = hex.substr(0, hex.find('&'));
      unsigned value = 0;
      // Example: "c&H0000FF&" gives hex "0000FF" and value 0xFF, which is printed as "FF0000",
      // red. An empty hex value, one longer than 8 digits or one that does not read skips the tag.
      if (hex.empty() || hex.size() > 8 || std::sscanf(hex.c_str(), "%x", &value) != 1) continue;
      char rgb[8];
      std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
      // Only one font tag is open at a time: a new colour closes the previous one before opening
      // its own.
      if (open.colour) out += "</font>";
      out += std::string("<font color=\"#") + rgb + "\">";
      open.colour = true;
    } else if (tag == "r") {  // back to the style: everything closes
      toggle(false, open.italic, "i");
      toggle(false, open.bold, "b");
      toggle(false, open.underline, "u");
      if (open.colour) out += "</font>";
      open.colour = false;
    }
  }
}

}  // namespace

std::vector<std::u32string> AssTextToLines(std::string_view dialogue) {
  // The text is the ninth field: eight commas come before it.
  size_t start = 0;
  // Only eight commas are consumed, so commas inside the text itself survive.
  for (int commas = 0; commas < 8; ++commas) {
    const size_t c = dialogue.find(',', start);
    if (c == std::string_view::npos) {
      start = 0;  // not a dialogue line: take it whole
      break;
    }
    start = c + 1;
  }
  const std::string_view text = dialogue.substr(start);
  std::string out;
  TOpenTags open;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '{') {
      const size_t close = text.find('}', i);
      // An unclosed block has no end, so everything after the '{' is dropped.
      if (close == std::string_view::npos) break;  // an unclosed block: the rest is tags
      AppendOverride(text.substr(i + 1, close - i - 1), open, out);
      i = close;
    } else if (ch == '\\' && i + 1 < text.size() && (text[i + 1] == 'N' || text[i + 1] == 'n')) {
      out += '\n';
      ++i;
    } else if (ch == '\\' && i + 1 < text.size() && text[i + 1] == 'h') {
      out += ' ';
      ++i;
    } else if (ch != '\r') {
      out += ch;
    }
  }
  // Tags still open close at the end of the event.
  if (open.colour) out += "</font>";
  if (open.underline) out += "</u>";
  if (open.bold) out += "</b>";
  if (open.italic) out += "</i>";
  std::vector<std::u32string> lines = SplitLines(DecodeUtf8(out));
  // Empty lines are removed, so "\N\N" or a line of tags alone adds no blank lines.
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::u32string& l) { return l.empty(); }),
              lines.end());
  return lines;
}

namespace {

using stt::ReadField;
using stt::ReadNumber;
using stt::TrimView;

// "h:mm:ss.cc" (centiseconds; more or fewer fraction digits are read as a fraction).
bool ParseAssTime(std::u32string_view s, int64_t& ms) {
  s = TrimView(s);
  size_t pos = 0;
  int64_t h = 0, m = 0, sec = 0;
  // Minutes and seconds are read as two-digit colon fields, and values over 59 are refused below.
  if (!ReadNumber(s, pos, 9, h) || !ReadField(s, pos, U':', 2, m) || !ReadField(s, pos, U':', 2, sec)) return false;
  if (m > 59 || sec > 59) return false;
  int64_t fraction = 0;
  if (pos < s.size()) {
    if (s[pos++] != U'.') return false;
    // Each fraction digit takes a tenth of the previous scale. "0:01:02.5" gives 500 ms and ".05"
    // gives 50 ms, so the total is 62500 and 62050 ms. Digits past the third add nothing once the
    // scale reaches 0.
    int64_t scale = 1000;
    for (; pos < s.size() && s[pos] >= U'0' && s[pos] <= U'9'; ++pos) {
      scale /= 10;
      fraction += (s[pos] - U'0') * scale;
    }
    if (pos != s.size()) return false;
  }
  ms = h * 3600000 + m * 60000 + sec * 1000 + fraction;
  return true;
}

std::u32string Lower(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& c : out)
    if (c >= U'A' && c <= U'Z') c += 32;
  return out;
}

// Splits `value` at commas into `count` fields, the last taking the rest.
std::vector<std::u32string_view> Fields(std::u32string_view value, size_t count) {
  std::vector<std::u32string_view> fields;
  while (fields.size() + 1 < count) {
    const size_t comma = value.find(U',');
    if (comma == std::u32string_view::npos) break;
    fields.push_back(TrimView(value.substr(0, comma)));
    value.remove_prefix(comma + 1);
  }
  fields.push_back(value);
  return fields;
}

class TAssReader : public TTextSttReader {
 protected:
  std::vector<TSrtCue> Parse(const std::vector<std::u32string>& lines, std::vector<std::string>& warnings) override {
    return ParseAss(lines, &warnings);
  }
};

}  // namespace

std::vector<TSrtCue> ParseAss(const std::vector<std::u32string>& lines, std::vector<std::string>* warnings) {
  std::vector<TSrtCue> cues;
  bool inEvents = false;
  // Field order of the dialogue lines; the ASS default until a "Format:" line says.
  std::vector<std::u32string> format = {U"layer",   U"start",   U"end",     U"style",  U"name",
                                        U"marginl", U"marginr", U"marginv", U"effect", U"text"};
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u32string_view line = TrimView(std::u32string_view(lines[i]));
    // Any section header switches the events flag, so only lines under "[Events]" (in any case)
    // are read.
    if (line.starts_with(U"[")) {
      inEvents = Lower(line) == U"[events]";
      continue;
    }
    if (!inEvents) continue;
    const size_t colon = line.find(U':');
    if (colon == std::u32string_view::npos) continue;
    const std::u32string key = Lower(TrimView(line.substr(0, colon)));
    const std::u32string_view value = line.substr(colon + 1);
    if (key == U"format") {
      format.clear();
      for (auto f : Fields(value, SIZE_MAX)) format.push_back(Lower(TrimView(f)));
      continue;
    }
    if (key != U"dialogue") continue;
    const auto fields = Fields(value, format.size());
    // A name missing from the format, or a line with too few fields, gives an empty view. For
    // start or end that fails the time parse; for text it yields no lines, and the cue is dropped.
    auto field = [&](std::u32string_view name) -> std::u32string_view {
      const auto at = std::find(format.begin(), format.end(), name);
      const size_t n = static_cast<size_t>(at - format.begin());
      return at != format.end() && n < fields.size() ? fields[n] : std::u32string_view();
    };
    int64_t start = 0, end = 0;
    if (!ParseAssTime(field(U"start"), start) || !ParseAssTime(field(U"end"), end)) {
      // The reported line number is one-based.
      if (warnings)
        warnings->push_back(SafeFormat("Subtitle line %d: timing not understood, dialogue skipped: %s",
                                       static_cast<int>(i + 1), EncodeUtf8(line)));
      continue;
    }
    // The text is handed on behind eight empty fields, as a decoder gives dialogue.
    TSrtCue cue;
    cue.Start = start;
    cue.Duration = end - start;
    // The eight leading commas let AssTextToLines skip its eight fields and land exactly on the
    // text. Each line is then cut to kMaxSttLine characters.
    for (auto& l : AssTextToLines(",,,,,,,," + EncodeUtf8(field(U"text"))))
      cue.Lines.push_back(l.substr(0, kMaxSttLine));
    if (!cue.Lines.empty()) cues.push_back(std::move(cue));
  }
  return cues;
}

std::unique_ptr<ISttReader> MakeAssReader() { return std::make_unique<TAssReader>(); }

}  // namespace vidoria
