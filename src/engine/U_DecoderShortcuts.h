#pragma once
// What the "fast" preset lets a decoder leave out when the disc's picture is much smaller
// than the source's: detail the scaler throws away anyway need not be decoded exactly.

#include "common/U_EncodeQuality.h"
#include "input/U_av_inputs.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vidoria {

struct TDecoderShortcuts {
  // The H.264 and HEVC in-loop deblocking filter. Without it the decoded pictures drift
  // a little from the encoder's (the filtered pictures are the references), but the
  // drift is fine blocking that a downscale of 1.5 and more averages away.
  AVDiscard skipLoopFilter = AVDISCARD_DEFAULT;
  bool operator==(const TDecoderShortcuts&) const = default;
};

// How much the picture shrinks from the decoded source to the disc's picture (bands left
// out), linearly, on the axis that shrinks least: the factor both axes shrink by at
// least. 0 when a size is unknown.
double LinearShrink(int sourceWidth, int sourceHeight, int discWidth, int discHeight);

// LinearShrink of a source picture (as shown: the facts' sides are after its rotation) into the part of a disc picture
// of width x height and `discAspect` that it fills between its bands.
double PictureShrink(const TInputFacts& source, double sourceAspect, double discAspect, int width, int height);

// The shortcuts for one video stream; only "fast" gets any. Measured with "fast" on
// 1080p sources brought to PAL (bench/run-quality), each against the full decode:
// - skipping the loop filter (all pictures) from a shrink of 1.5 on saves 13 % of an
//   H.264 decoder's time and cost 0.03 dB. Skipping it on B pictures only saved less
//   (11 %) for no measurable difference in PSNR, so it is skipped on all.
// - decoding MPEG-2 at half size (lowres) where it still shrinks by 2 saved 30 % of the
//   time and cost 6.4 dB on a detailed picture, 6.8 dB on a soft one: it is not used.
// - a bilinear scaler instead of the bicubic one cost 1.1 to 2.7 dB, the fast bilinear
//   one 9 dB: the scaler stays.
TDecoderShortcuts ChooseDecoderShortcuts(e_enc_quality quality, AVCodecID codec, double shrink);

// Sets the shortcuts on a decoder before it is opened.
void ApplyDecoderShortcuts(AVCodecContext& decoder, const TDecoderShortcuts& shortcuts);

}  // namespace vidoria
