#pragma once
// Picture subtitle tracks inside a video file (DVD sub-pictures, DVB subtitles, PGS):
// decoded with libavcodec into palette pictures with their display times.

#include "subtitles/U_BitmapEvent.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace vidoria {

// Whether a track of this codec carries pictures that can become sub-pictures.
bool IsBitmapSubtitleCodec(AVCodecID codec);

// Reads every event of picture subtitle stream `streamIndex` of `file`, times in ms
// from `originUs`. An event ends at its own stop time, at the event that clears the
// screen, or at the next event, whichever comes first. `forced` marks every event
// forced (a forced track); events the track marks forced are so anyway.
bool ExtractPictureCues(const std::filesystem::path& file, int streamIndex, int64_t originUs, bool forced,
                        std::vector<TPictureCue>& cues, std::string& error);

}  // namespace vidoria
