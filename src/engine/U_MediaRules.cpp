#include "engine/U_MediaRules.h"

#include <algorithm>
#include <cmath>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vidoria {

TPadding LetterboxBands(double a, double b, int width, int height) {
  TPadding p;
  if (a <= 0 || std::fabs(a - b) < 0.02) return p;
  const double c = b >= 1.5 ? 9 : 3;
  const double d = b >= 1.5 ? 16 : 4;
  if (b < a) {
    int e = static_cast<int>(std::rint((c - d / a) / c * height / 2));
    if (e / 8 < 2) return p;
    p.top = p.bottom = e / 8 * 8;
  } else {
    int e = static_cast<int>(std::rint((d - a * c) / d * width / 2));
    if (e / 8 < 2) return p;
    p.left = p.right = e / 8 * 8;
  }
  return p;
}

AVRational NearestMpeg2Rate(AVRational rate) {
  static const AVRational kRates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}};
  double r = rate.den ? av_q2d(rate) : 25.0;
  AVRational best = kRates[0];
  for (const auto& k : kRates)
    if (std::fabs(av_q2d(k) - r) < std::fabs(av_q2d(best) - r)) best = k;
  return best;
}

bool NeedsPulldown(AVRational encodedRate, bool pal, bool tooLow) {
  if (tooLow) return false;
  const double target = pal ? 25.0 : 29.97;
  return av_q2d(encodedRate) < target - 0.01;
}

int64_t GapThreshold(AVCodecID codec) {
  if (std::string_view(avcodec_get_name(codec)).rfind("adpcm_", 0) == 0) return 500000;  // the whole ADPCM family
  switch (codec) {
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: return 24000;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_DTS: return 32000;
    case AV_CODEC_ID_VORBIS: return 150000;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO: return 1000000;
    default: return 0;
  }
}

}  // namespace vidoria
