/*
 * Chooses which decoding shortcuts the "fast" preset takes: PictureShrink measures how much the
 * source shrinks into the disc picture between its letterbox bands, ChooseDecoderShortcuts turns
 * that into a loop-filter skip for H.264 and HEVC, and ApplyDecoderShortcuts sets it on the
 * decoder before it opens.
 */
#include "engine/U_DecoderShortcuts.h"

#include "engine/U_MediaRules.h"

#include <algorithm>

namespace vidoria {

namespace {

constexpr double kSkipLoopFilterFrom = 1.5;

bool HasLoopFilter(AVCodecID codec) { return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC; }

}  // namespace

double LinearShrink(int sourceWidth, int sourceHeight, int discWidth, int discHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || discWidth <= 0 || discHeight <= 0) return 0;
  // The smaller ratio: 1920x1080 into 720x576 gives 2.67 and 1.875, so 1.875.
  return std::min(static_cast<double>(sourceWidth) / discWidth, static_cast<double>(sourceHeight) / discHeight);
}

double PictureShrink(const TInputFacts& f, double sourceAspect, double discAspect, int width, int height) {
  const TPadding bands = LetterboxBands(sourceAspect, discAspect, width, height);
  // Bands come off the disc picture, so only the area the source fills counts.
  return LinearShrink(f.Width, f.Height, width - bands.left - bands.right, height - bands.top - bands.bottom);
}

TDecoderShortcuts ChooseDecoderShortcuts(e_enc_quality quality, AVCodecID codec, double shrink) {
  TDecoderShortcuts s;
  if (quality != eq_fast) return s;
  if (HasLoopFilter(codec) && shrink >= kSkipLoopFilterFrom) s.skipLoopFilter = AVDISCARD_ALL;
  return s;
}

void ApplyDecoderShortcuts(AVCodecContext& decoder, const TDecoderShortcuts& s) {
  decoder.skip_loop_filter = s.skipLoopFilter;
}

}  // namespace vidoria
