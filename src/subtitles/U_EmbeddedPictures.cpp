/*
 * Turns the decoded events of one picture subtitle track into timed picture cues.
 * ExtractPictureCues gives ReadSubtitleTrack a collecting callback. Events with picture rects
 * become cues on their canvas, and events without any are kept only as the times the screen
 * clears. After reading, cues are sorted by start. Each cue's duration is then cut to the earliest
 * of its own stop, the next cue's start and the next clear, and cues left with no time on screen
 * are dropped.
 */
#include "subtitles/U_EmbeddedPictures.h"

#include "subtitles/U_EmbeddedTrack.h"
#include "subtitles/U_Subtitles.h"

#include <algorithm>

namespace vidoria {

bool IsBitmapSubtitleCodec(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_DVD_SUBTITLE:
    case AV_CODEC_ID_DVB_SUBTITLE:
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
      return true;
    default:
      return false;
  }
}

namespace {

// The canvas the track's pictures are drawn on: what the decoder learnt, else the
// picture of the video they go with; DVB pages without a display definition are 720 x 576.
void CanvasOf(const TDecodedSubtitle& event, TBitmapEvent& out) {
  if (event.decoder.width > 0 && event.decoder.height > 0) {
    out.CanvasWidth = event.decoder.width;
    out.CanvasHeight = event.decoder.height;
  } else if (event.stream.codecpar->codec_id != AV_CODEC_ID_DVB_SUBTITLE && event.videoWidth > 0 &&
             event.videoHeight > 0) {
    out.CanvasWidth = event.videoWidth;
    out.CanvasHeight = event.videoHeight;
  }
}

}  // namespace

bool ExtractPictureCues(const std::filesystem::path& file, int streamIndex, int64_t originUs, bool forced,
                        std::vector<TPictureCue>& cues, std::string& error) {
  std::vector<int64_t> clears;  // ms at which a track clears the screen
  auto keep = [&](const TDecodedSubtitle& event) {
    const AVSubtitle& sub = event.sub;
    // The packet time (already relative to the origin) plus the event's own display offset, both
    // in ms; e.g. a packet at 12 345 678 us with start_display_time 20 starts at 12 365 ms.
    const int64_t start = event.startUs / 1000 + sub.start_display_time;
    auto picture = std::make_shared<TBitmapEvent>();
    picture->Forced = forced;
    TakeBitmapRects(sub, *picture);
    // An event with no usable rect acts as a clear: only its time is kept, so that it can end the
    // cue showing then.
    if (picture->Rects.empty()) {
      clears.push_back(start);
      return true;
    }
    CanvasOf(event, *picture);
    TPictureCue cue;
    cue.Start = start;
    const int64_t shown = KnownDisplayMs(sub);
    // The decoder's own stop time wins; otherwise the packet duration is used, which may be 0 and
    // then leaves the end to the pass below.
    cue.Duration = shown > 0 ? shown : event.durationUs / 1000;
    cue.Event = std::move(picture);
    cues.push_back(std::move(cue));
    return cues.size() < kMaxSttEventsPerFile;
  };
  if (!ReadSubtitleTrack(file, streamIndex, originUs, keep, error)) return false;
  // A stable sort keeps cues with equal starts in file order.
  std::stable_sort(cues.begin(), cues.end(),
                   [](const TPictureCue& a, const TPictureCue& b) { return a.Start < b.Start; });
  std::sort(clears.begin(), clears.end());
  for (size_t i = 0; i < cues.size(); ++i) {
    TPictureCue& cue = cues[i];
    int64_t end = cue.Duration > 0 ? cue.Start + cue.Duration : INT64_MAX;
    if (i + 1 < cues.size()) end = std::min(end, cues[i + 1].Start);
    // Only the first clear strictly after the start ends the cue; a clear at the very same ms does
    // not.
    auto clear = std::upper_bound(clears.begin(), clears.end(), cue.Start);
    if (clear != clears.end()) end = std::min(end, *clear);
    // An event the next one replaces at once shows nothing.
    cue.Duration = end == INT64_MAX ? 0 : end > cue.Start ? end - cue.Start : -1;
  }
  // Duration -1 marks cues whose end is not after their start; e.g. two cues at 5000 ms: the first
  // ends at 5000 and is erased, while 0 keeps an open end.
  std::erase_if(cues, [](const TPictureCue& c) { return c.Duration < 0; });
  return true;
}

}  // namespace vidoria
