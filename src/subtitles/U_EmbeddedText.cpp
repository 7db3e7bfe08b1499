/*
 * Turns the decoded events of one text subtitle track into SubRip-style cues through
 * ReadSubtitleTrack. Each event's ASS or plain text rects become lines, and an event is kept only
 * when it has lines and a positive duration. The cues are then stably sorted by start time.
 */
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

bool ExtractTextCues(const std::filesystem::path& file, int streamIndex, int64_t originUs, std::vector<TSrtCue>& cues,
                     std::string& error) {
  auto keep = [&cues](const TDecodedSubtitle& event) {
    const AVSubtitle& sub = event.sub;
    // The packet duration wins; otherwise the decoder's end minus start is used, which can come
    // out 0 or negative and then drops the cue.
    const int64_t shown = event.durationUs > 0 ? event.durationUs / 1000
                                               : static_cast<int64_t>(sub.end_display_time) - sub.start_display_time;
    TSrtCue cue;
    cue.Start = event.startUs / 1000 + sub.start_display_time;
    cue.Duration = shown;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
      const AVSubtitleRect* rect = sub.rects[i];
      if (rect->type == SUBTITLE_ASS && rect->ass) {
        // ASS rects go through AssTextToLines; plain text is decoded from UTF-8 and split at its
        // line breaks.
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
