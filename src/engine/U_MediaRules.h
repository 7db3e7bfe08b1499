#pragma once
// The fixed rules of a title's conversion that depend only on numbers: letterbox bands,
// the output frame rate, the pulldown decision,
// what happens to each audio track, and audio gap thresholds.

#include <cstdint>

#include "input/U_AvUtils.h"  // PlanAudio

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

namespace vidoria {

struct TPadding {
  int top = 0, bottom = 0, left = 0, right = 0;
  bool Any() const { return top || bottom || left || right; }
};

// Bands that fit a picture of display aspect `source` into an output of display aspect
// `target` (4/3 or 16/9) and size width x height: the picture between them has the
// source's aspect to the nearest even line (letterbox) or column (pillarbox). None when
// the aspects differ by less than 0.02.
TPadding LetterboxBands(double source, double target, int width, int height);

// The MPEG-2 rate nearest to `rate` among 24000/1001, 24, 25 and 30000/1001.
AVRational NearestMpeg2Rate(AVRational rate);

// Pulldown is used when the encoded rate is more than 0.01 fps below the disc's rate and
// the source is not so slow that frames are duplicated instead.
bool NeedsPulldown(AVRational encodedRate, bool pal, bool tooLow);

// Gaps in an input track's timestamps larger than this (µs) are filled with silence;
// 0 means never fill (PCM and anything unknown).
int64_t GapThreshold(AVCodecID codec);

}  // namespace vidoria
