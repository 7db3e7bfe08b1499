#pragma once
// Text subtitle tracks inside a video file (SubRip, ASS/SSA, mov_text, WebVTT): decoded
// with libavcodec into cues with the same markup as a SubRip file, so that they are
// typeset, drawn and encoded like one.

#include "subtitles/U_AssReader.h"
#include "subtitles/U_Subtitles.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace vidoria {

// Whether a track of this codec carries text (as opposed to pictures).
bool IsTextSubtitleCodec(AVCodecID codec);

// Reads every event of text subtitle stream `streamIndex` of `file`. Times are in
// milliseconds from `originUs`, the file's start. False with `error` when the file or
// the decoder cannot be opened.
bool ExtractTextCues(const std::filesystem::path& file, int streamIndex, int64_t originUs, std::vector<TSrtCue>& cues,
                     std::string& error);

}  // namespace vidoria
