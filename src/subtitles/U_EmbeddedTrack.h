#pragma once
// Reading one subtitle track of a video file with libavcodec: the file is opened, every
// other stream is skipped, and each decoded event is handed on with its packet's times.
// The text and the picture tracks share this; they differ in what they keep.

#include "subtitles/U_BitmapEvent.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vidoria {

struct AvSubtitleDeleter {
  void operator()(AVSubtitle* s) const {
    avsubtitle_free(s);
    delete s;
  }
};
using AvSubtitlePtr = std::unique_ptr<AVSubtitle, AvSubtitleDeleter>;

// Adds the picture rects of `sub` to `event` (marking it forced when one is); returns
// how many.
int TakeBitmapRects(const AVSubtitle& sub, TBitmapEvent& event);

// The stop time of `sub` in ms after its start; 0 when the decoder did not know it.
int64_t KnownDisplayMs(const AVSubtitle& sub);

// One decoded event. Times are microseconds from the file's start (`originUs`);
// `durationUs` is 0 when the packet does not state one. `decoder` is the open decoder
// (its width and height name the canvas of picture events once it has seen one).
struct TDecodedSubtitle {
  const AVSubtitle& sub;
  const AVCodecContext& decoder;
  const AVStream& stream;
  int64_t startUs = 0;
  int64_t durationUs = 0;
  int videoWidth = 0, videoHeight = 0;  // the file's first video stream; 0 when none
};

// Return false to stop reading.
using TDecodedSubtitleSink = std::function<bool(const TDecodedSubtitle& event)>;

// Decodes subtitle stream `streamIndex` of `file`, calling `sink` for each event.
// False with `error` when the file, the stream or its decoder cannot be opened.
bool ReadSubtitleTrack(const std::filesystem::path& file, int streamIndex, int64_t originUs,
                       const TDecodedSubtitleSink& sink, std::string& error);

}  // namespace vidoria
