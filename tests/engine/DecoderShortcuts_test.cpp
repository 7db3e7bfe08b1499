#include "engine/U_DecoderShortcuts.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {

// Which shortcuts a stream gets, from its codec and how much its picture shrinks: only
// "fast", only codecs with a loop filter, only from a shrink of 1.5 on.
TEST(DecoderShortcuts, ChosenFromPresetCodecAndShrink) {
  struct Case {
    const char* name;
    e_enc_quality quality;
    AVCodecID codec;
    double shrink;
    AVDiscard loopFilter;
  };
  const Case cases[] = {
      {"1080p H.264 to PAL", eq_fast, AV_CODEC_ID_H264, 1080.0 / 576, AVDISCARD_ALL},
      {"1080p HEVC to NTSC", eq_fast, AV_CODEC_ID_HEVC, 1080.0 / 480, AVDISCARD_ALL},
      {"exactly 1.5", eq_fast, AV_CODEC_ID_H264, 1.5, AVDISCARD_ALL},
      {"just under 1.5", eq_fast, AV_CODEC_ID_H264, 1.49, AVDISCARD_DEFAULT},
      {"720p H.264 to PAL (1.25)", eq_fast, AV_CODEC_ID_H264, 720.0 / 576, AVDISCARD_DEFAULT},
      {"SD H.264, same size", eq_fast, AV_CODEC_ID_H264, 1.0, AVDISCARD_DEFAULT},
      {"enlarged", eq_fast, AV_CODEC_ID_H264, 0.5, AVDISCARD_DEFAULT},
      {"size unknown", eq_fast, AV_CODEC_ID_H264, 0.0, AVDISCARD_DEFAULT},
      {"normal keeps the filter", eq_normal, AV_CODEC_ID_H264, 3.0, AVDISCARD_DEFAULT},
      {"best keeps the filter", eq_best, AV_CODEC_ID_HEVC, 3.0, AVDISCARD_DEFAULT},
      {"MPEG-2 has no loop filter", eq_fast, AV_CODEC_ID_MPEG2VIDEO, 3.0, AVDISCARD_DEFAULT},
      {"MPEG-4 part 2 has none", eq_fast, AV_CODEC_ID_MPEG4, 3.0, AVDISCARD_DEFAULT},
      {"MJPEG has none", eq_fast, AV_CODEC_ID_MJPEG, 3.0, AVDISCARD_DEFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseDecoderShortcuts(c.quality, c.codec, c.shrink).skipLoopFilter, c.loopFilter);
  }
}

// The shrink is the least of the two axes, counted into the picture between the bands,
// of the picture as shown (a turned source's facts are so already).
TEST(DecoderShortcuts, ShrinkIsTheLeastAxisIntoThePictureBetweenTheBands) {
  struct Case {
    const char* name;
    int w, h, rotation;
    double sourceAspect, discAspect;
    int discH;
    double shrink;
  };
  const double wide = 16.0 / 9, narrow = 4.0 / 3;
  const Case cases[] = {
      {"1080p into PAL 16:9: the height decides", 1920, 1080, 0, wide, wide, 576, 1080.0 / 576},
      {"1080p into PAL 4:3: between 72-line bands", 1920, 1080, 0, wide, narrow, 576, 1080.0 / 432},
      {"720p into NTSC 16:9", 1280, 720, 0, wide, wide, 480, 720.0 / 480},
      {"SD 4:3 into PAL 16:9: narrower between side bands, the height decides", 720, 576, 0, narrow, wide, 576, 1.0},
      {"a phone's portrait 1080p into PAL 16:9: its height decides", 1080, 1920, 90, 9.0 / 16, wide, 576, 1920.0 / 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TInputFacts f;
    f.Width = c.w;
    f.Height = c.h;
    f.Rotation = c.rotation;
    EXPECT_NEAR(PictureShrink(f, c.sourceAspect, c.discAspect, 720, c.discH), c.shrink, 0.01);
  }
  EXPECT_EQ(LinearShrink(0, 1080, 720, 576), 0.0);
}

}  // namespace
}  // namespace vidoria
