#pragma once
// Which encoder tools a "normal" title gets beyond its preset, from what the difficulty
// pass measured of it and the rate it gets: one fixed set of options wastes bytes on
// some pictures and time on others.
//
// Measured on 8 s clips of six kinds at 2.5 to 8 Mbit/s against ffmpeg's tuned DVD
// encoding: film grain needed 46 % more bytes for the same PSNR with the fixed options,
// every other kind 20 % or less. The encoder's noise reduction gains 2.5 dB on grain at
// a coarse quantiser and costs no time; trellis quantisation gains 0.8 dB on fine
// texture there, but takes two to four times the encoder's time, which "normal" does
// not have to spend (it is as fast as ffmpeg's plain DVD encoding), so no title gets it.
// Below kNonLinearQuantBelow, a title whose quantiser stays fine keeps the linear
// quantiser scale (see TCodingTools::LinearQuantScale).

#include "common/U_EncodeQuality.h"
#include "encode/U_DvdVideoProfile.h"
#include "engine/U_DiscBitAllocation.h"

#include <cstdint>

namespace vidoria {

// How fast a title's bits fall as the quantiser grows (rate ~ q^-k, from the two probe
// quantisers) above which its picture counts as noisy: grain costs many bits at a fine
// quantiser and next to none at a coarse one (k about 1.9), where detail and motion
// keep most of theirs (0.7 to 1.0).
constexpr double kNoisyExponent = 1.4;
// The expected quantiser up to which a title keeps the linear quantiser scale at a low
// rate: a third of the linear scale's coarsest step, for scenes harder than the sample.
constexpr double kLinearScaleQuantiser = 10.0;

struct TCodingToolChoice {
  TCodingTools tools;
  // Why: the preset decides (fast, best); not measured; not noisy; noisy, but its rate
  // affords a fine enough quantiser; noisy at a coarse quantiser.
  enum TWhy { kPreset, kNotMeasured, kClean, kFineEnough, kNoisy } why = kPreset;
  double quantiser = 0;  // the quantiser the title's rate is expected to give (0: unknown)
  double exponent = 0;   // k of rate ~ q^-k (0: not measured)
};

// The tools for a title of preset `quality` measured as `difficulty` (null: not
// measured) at an average video rate of `rate` bits per second.
TCodingToolChoice ChooseCodingTools(e_enc_quality quality, const TTitleDifficulty* difficulty, int64_t rate);

}  // namespace vidoria
