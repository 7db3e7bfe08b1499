#pragma once
// The purposes of audio and subtitle tracks, shared by the input layer, the project and
// the build without the media library's headers.

#include <cstdint>

namespace vidoria {

// What an audio or subtitle track is for, as the container marks it; a DVD labels its
// tracks with the same purposes.
enum EStreamPurpose : uint8_t {
  STP_NONE,               // the usual track, or nothing said
  STP_COMMENTARY,         // a commentary
  STP_VISUALLY_IMPAIRED,  // audio description
  STP_HEARING_IMPAIRED,   // captions: the dialogue and the sounds
  STP_FORCED,             // only the parts meant to be shown always
};
constexpr int kStreamPurposeCount = 5;

}  // namespace vidoria
