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
  if (a <= 0 || b <= 0 || width <= 0 || height <= 0 || std::fabs(a - b) < 0.02) return p;
  // The whole frame shows at `b`, whatever its pixel count: a picture as wide as the
  // frame takes height x b / a of its lines, one as high as the frame width x a / b of
  // its columns. The picture keeps an even size (4:2:0 chroma), nearest the exact one.
  auto nearestEven = [](double x, int most) { return std::clamp(2 * static_cast<int>(std::lround(x / 2)), 2, most); };
  // The band before the picture is even too, so that chroma rows and fields start with
  // the picture; an odd remainder goes to the band after it.
  auto split = [](int total, int fitted, int& before, int& after) {
    before = ((total - fitted) / 2) & ~1;
    after = total - fitted - before;
  };
  if (a > b)
    split(height, nearestEven(height * b / a, height), p.top, p.bottom);
  else
    split(width, nearestEven(width * a / b, width), p.left, p.right);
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
