#include "subtitles/U_EmbeddedText.h"

#include "subtitles/U_EmbeddedTrack.h"
#include "platform/CodePages.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdio>

namespace vidoria {

bool IsTextSubtitleCodec(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT:
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_MOV_TEXT:
    case AV_CODEC_ID_WEBVTT: return true;
    default: return false;
  }
}

namespace {

// One override block's tags ("\i1\b0\c&H0000FF&") as SubRip markup, given what is open.
struct TOpenTags {
  bool italic = false, bold = false, underline = false, colour = false;
};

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
      if (hex.empty() || hex.size() > 8 || std::sscanf(hex.c_str(), "%x", &value) != 1) continue;
      char rgb[8];
      std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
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
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::u32string& l) { return l.empty(); }),
              lines.end());
  return lines;
}

bool ExtractTextCues(const std::filesystem::path& file, int streamIndex, int64_t originUs, std::vector<TSrtCue>& cues,
                     std::string& error) {
  auto keep = [&cues](const TDecodedSubtitle& event) {
    const AVSubtitle& sub = event.sub;
    const int64_t shown = event.durationUs > 0 ? event.durationUs / 1000
                                               : static_cast<int64_t>(sub.end_display_time) - sub.start_display_time;
    TSrtCue cue;
    cue.Start = event.startUs / 1000 + sub.start_display_time;
    cue.Duration = shown;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
      const AVSubtitleRect* rect = sub.rects[i];
      if (rect->type == SUBTITLE_ASS && rect->ass) {
        for (auto& line : AssTextToLines(rect->ass)) cue.Lines.push_back(std::move(line));
      } else if (rect->type == SUBTITLE_TEXT && rect->text) {
        for (auto& line : SplitLines(DecodeUtf8(rect->text))) cue.Lines.push_back(std::move(line));
      }
    }
    if (!cue.Lines.empty() && cue.Duration > 0) cues.push_back(std::move(cue));
    return cues.size() < kMaxSttEventsPerFile;
  };
  if (!ReadSubtitleTrack(file, streamIndex, originUs, keep, error)) return false;
  std::stable_sort(cues.begin(), cues.end(), [](const TSrtCue& a, const TSrtCue& b) { return a.Start < b.Start; });
  return true;
}

}  // namespace vidoria
