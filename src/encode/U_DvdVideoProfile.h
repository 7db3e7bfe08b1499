#pragma once
// The one MPEG-2 video encoder set-up of a DVD, used by the titles and by the menus and
// stills: the disc's limits (video rate, buffer, GOP length), the rate control, and the
// options of the chosen quality preset.

#include "common/U_EncodeQuality.h"
#include "input/U_AvUtils.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>

namespace vidoria {

// The decoder buffer a DVD player has for video, in bits.
constexpr int kDvdVbvBufferBits = 1835008;
// The highest video rate a DVD player reads, bits per second.
constexpr int64_t kDvdMaxVideoRate = 9800000;
// Below this average rate the encoder uses the non-linear quantiser scale, whose coarsest
// step is almost three times the linear scale's: a noisy picture at a low rate otherwise
// stays at twice its rate with every quantiser at its limit, and the disc outgrows its size.
constexpr int64_t kNonLinearQuantBelow = 3500000;

// Tools a title gets on top of its preset when its picture pays for them (see
// ChooseCodingTools).
struct TCodingTools {
  // The encoder's DCT-domain noise reduction strength (0: off). Grain that changes every
  // picture costs the bits of a coarse quantiser's picture and is not what a viewer
  // misses; taking it out of the coefficients is free in time. Too strong for the rate,
  // it leaves the rate unspent.
  int NoiseReduction = 0;
  // The title's quantiser is known to stay fine at its rate: it keeps the linear
  // quantiser scale even below kNonLinearQuantBelow. The non-linear scale is there for
  // the coarse steps a noisy picture at a low rate needs; at fine quantisers it cost an
  // easy picture 0.4 dB at 15 % more bytes, and grain and texture a little.
  bool LinearQuantScale = false;
  bool operator==(const TCodingTools&) const = default;
};

// Whether a title at `averageRate` (peak `maxRate`, 0: the disc's) is coded with the
// non-linear quantiser scale.
bool UsesNonLinearQuantScale(int64_t averageRate, int64_t maxRate, const TCodingTools& tools);

struct TDvdVideoProfile {
  int Width = 720, Height = 576;
  AVRational FrameRate{25, 1};  // the rate pictures are coded at
  bool Pal = true;
  double DisplayAspect = 4.0 / 3.0;
  int64_t AverageRate = 6000000;
  int64_t MaxRate = 9000000;  // 0: the disc's ceiling
  int64_t MinRate = 0;
  int64_t Tolerance = 3000000;
  int QMin = 2;
  int MaxBFrames = 2;
  bool IntraOnly = false;  // stills: every picture an I picture
  bool ClosedGop = false;  // GOPs never refer to the one before (menus loop)
  bool Interlaced = false;
  bool TopFieldFirst = true;
  int Threads = 2;  // slice threads
  e_enc_quality Quality = eq_normal;
  TCodingTools Tools;  // added to the preset's options
};

// The longest GOP a player accepts, in coded pictures: 15 displayed pictures on PAL,
// 18 on NTSC. Pictures coded at a lower rate are shown longer (pulldown), so fewer fit.
int DvdGopLength(AVRational codedRate, bool pal);

// The average rate the encoder is set to aim at for an average and a maximum (0: the
// disc's ceiling): a little under the maximum at most, which the rate control needs as
// room. What a title at its peak comes out at, so the size estimate counts the same.
int64_t DvdVideoTargetRate(int64_t average, int64_t maxRate);

// Allocates, sets up and opens the MPEG-2 encoder for `profile`. Returns 0, or the
// FFmpeg error (AVERROR_ENCODER_NOT_FOUND without an MPEG-2 encoder), with `encoder`
// then empty.
int OpenDvdVideoEncoder(const TDvdVideoProfile& profile, AvCodecContextPtr& encoder);

}  // namespace vidoria
