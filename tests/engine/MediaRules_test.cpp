#include "engine/U_HeaderSyncedFifo.h"
#include "encode/U_DvdVideoProfile.h"
#include "engine/U_MediaRules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vidoria {
namespace {

// The picture between the bands keeps the source's display aspect to within a line or a
// column, on either standard: the 720-pixel-wide frame shows at 4:3 or 16:9 as a whole,
// so its pixels are not square and the exact picture height is H x b / a.
TEST(MediaRules, LetterboxBands) {
  struct Case {
    const char* name;
    double source, target;
    int height;
    int top, bottom, left, right;
  };
  const double wide = 16.0 / 9, narrow = 4.0 / 3;
  const Case cases[] = {
      {"2.35 640x272, PAL 16:9", 640.0 / 272, wide, 576, 70, 70, 0, 0},
      {"2.40, NTSC 16:9", 2.40, wide, 480, 62, 62, 0, 0},
      {"2.40, PAL 16:9", 2.40, wide, 576, 74, 76, 0, 0},  // 426 lines: the odd rest goes below
      {"2.40, NTSC 4:3", 2.40, narrow, 480, 106, 108, 0, 0},
      {"1.85, NTSC 16:9", 1.85, wide, 480, 8, 10, 0, 0},
      {"1.85, PAL 16:9", 1.85, wide, 576, 10, 12, 0, 0},
      {"1.85, PAL 4:3", 1.85, narrow, 576, 80, 80, 0, 0},
      {"16:9, PAL 4:3", wide, narrow, 576, 72, 72, 0, 0},
      {"16:9, NTSC 4:3", wide, narrow, 480, 60, 60, 0, 0},
      {"4:3, PAL 16:9", narrow, wide, 576, 0, 0, 90, 90},
      {"4:3, NTSC 16:9", narrow, wide, 480, 0, 0, 90, 90},
      {"9:16 phone, NTSC 16:9", 9.0 / 16, wide, 480, 0, 0, 246, 246},
      {"9:16 phone, PAL 4:3", 9.0 / 16, narrow, 576, 0, 0, 208, 208},
      {"4:3, PAL 4:3", narrow, narrow, 576, 0, 0, 0, 0},
      {"1.34, PAL 4:3", 1.34, narrow, 576, 0, 0, 0, 0},  // within 0.02: no bands
      {"1.80, NTSC 16:9", 1.80, wide, 480, 2, 4, 0, 0},  // small bands are kept, not dropped
      {"1.86, PAL 16:9", 1.86, wide, 576, 12, 14, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPadding p = LetterboxBands(c.source, c.target, 720, c.height);
    EXPECT_EQ(p.top, c.top);
    EXPECT_EQ(p.bottom, c.bottom);
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.right, c.right);
    // Whatever the numbers: the picture is within a line or column of the exact aspect,
    // has an even size and starts on an even line and column.
    const int w = 720 - p.left - p.right, h = c.height - p.top - p.bottom;
    const double exact = c.source > c.target ? c.height * c.target / c.source : 720 * c.source / c.target;
    if (p.Any()) {
      EXPECT_LE(std::fabs((c.source > c.target ? h : w) - exact), 1.0) << w << "x" << h;
    }
    EXPECT_EQ(w % 2, 0);
    EXPECT_EQ(h % 2, 0);
    EXPECT_EQ(p.top % 2, 0);
    EXPECT_EQ(p.left % 2, 0);
  }
}

TEST(MediaRules, RatesGopsAndPulldown) {
  struct Case {
    AVRational in, out;
    int gop;
  };
  // GOPs as long as a player takes: 15 shown pictures on PAL, 18 on NTSC, fewer coded
  // pictures where pulldown shows each one longer.
  const Case cases[] = {{{25, 1}, {25, 1}, 15},
                        {{30000, 1001}, {30000, 1001}, 18},
                        {{24000, 1001}, {24000, 1001}, 14},
                        {{24, 1}, {24, 1}, 14},
                        {{50, 1}, {30000, 1001}, 18},
                        {{15, 1}, {24000, 1001}, 14}};
  for (const auto& c : cases) {
    AVRational r = NearestMpeg2Rate(c.in);
    EXPECT_EQ(av_cmp_q(r, c.out), 0) << c.in.num << "/" << c.in.den;
    EXPECT_EQ(DvdGopLength(r, r.num == 25 || r.num == 24), c.gop);
  }
  EXPECT_TRUE(NeedsPulldown({24000, 1001}, false, false));
  EXPECT_TRUE(NeedsPulldown({24, 1}, true, false));
  EXPECT_FALSE(NeedsPulldown({25, 1}, true, false));
  EXPECT_FALSE(NeedsPulldown({30000, 1001}, false, false));
  EXPECT_FALSE(NeedsPulldown({24000, 1001}, false, true)) << "too slow: duplicated instead";
}

TEST(MediaRules, AudioPlans) {
  struct Case {
    AVCodecID codec;
    int64_t inRate;
    int channels, sampleRate;
    bool copy;
    int64_t rate;
    int outChannels;
  };
  const Case cases[] = {
      {AV_CODEC_ID_AC3, 384000, 6, 48000, true, 384000, 6},
      {AV_CODEC_ID_AC3, 640000, 6, 48000, false, 448000, 6},  // beyond what players take
      {AV_CODEC_ID_AC3, 192000, 2, 44100, false, 192000, 2},  // not 48 kHz
      {AV_CODEC_ID_DTS, 1536000, 6, 48000, true, 1536000, 6},
      {AV_CODEC_ID_DTS, 1536000, 6, 44100, false, 448000, 6},
      {AV_CODEC_ID_MP3, 128000, 2, 44100, false, 192000, 2},
      {AV_CODEC_ID_AAC, 96000, 1, 48000, false, 192000, 2},
      {AV_CODEC_ID_AAC, 384000, 6, 48000, false, 448000, 6},
      {AV_CODEC_ID_AAC, 512000, 8, 48000, false, 448000, 6},  // 7.1 is mixed down to 5.1
      {AV_CODEC_ID_MP2, 224000, 2, 44100, false, 192000, 2},
      {AV_CODEC_ID_PCM_S16LE, 1536000, 1, 48000, false, 192000, 1},
  };
  for (const auto& c : cases) {
    TAudioPlan p = PlanAudio(c.codec, c.inRate, c.channels, c.sampleRate);
    EXPECT_EQ(p.copy, c.copy) << avcodec_get_name(c.codec);
    EXPECT_EQ(p.bitrate, c.rate);
    EXPECT_EQ(p.channels, c.outChannels);
  }
  EXPECT_EQ(PlanAudio(AV_CODEC_ID_AC3, 640000, 6, 48000).refused, AR_AC3_LIMITS);
  EXPECT_EQ(PlanAudio(AV_CODEC_ID_DTS, 1536000, 6, 44100).refused, AR_DTS_LIMITS);
  EXPECT_EQ(PlanAudio(AV_CODEC_ID_DTS, 3840000, 6, 48000).refused, AR_DTS_LIMITS) << "beyond 1536 kbit/s";
  EXPECT_EQ(PlanAudio(AV_CODEC_ID_MP3, 128000, 2, 44100).refused, AR_NONE) << "always encoded: nothing to explain";
  EXPECT_EQ(GapThreshold(AV_CODEC_ID_MP3), 24000);
  EXPECT_EQ(GapThreshold(AV_CODEC_ID_ADPCM_MS), 500000);
  EXPECT_EQ(GapThreshold(AV_CODEC_ID_VORBIS), 150000);
  EXPECT_EQ(GapThreshold(AV_CODEC_ID_PCM_S16LE), 0) << "PCM holes are never padded";
}

// A DTS track is copied only in the frames a DVD carries; the frames most encoders write
// (1008, 1024, 2012, 2048 bytes) are encoded to AC-3, keeping 5.1.
TEST(MediaRules, DtsFramesDecideTheCopy) {
  struct Case {
    size_t bytes;
    int samples;
    bool copy;
  };
  const Case cases[] = {{2013, 512, true}, {1006, 512, true}, {2012, 512, false}, {1008, 512, false},
                        {2048, 512, false}, {1024, 512, false}, {2013, 1024, false}, {0, 0, false}};
  for (const auto& c : cases) {
    const TDtsFrameShape frame{c.bytes, c.samples};
    const TAudioPlan p = PlanAudio(AV_CODEC_ID_DTS, 1536000, 6, 48000, &frame);
    EXPECT_EQ(p.copy, c.copy) << c.bytes << " bytes, " << c.samples << " samples";
    EXPECT_EQ(p.channels, 6);
    EXPECT_EQ(p.bitrate, c.copy ? 1536000 : 448000);
    EXPECT_EQ(p.refused, c.copy ? AR_NONE : AR_DTS_FRAMES);
  }

  // The header read where it is: after other bytes, and a sync word whose size field
  // is too small to be a frame is passed over.
  auto header = [](size_t bytes, int samples) {
    const uint32_t word = (uint32_t{1} << 31) | (uint32_t(samples / 32 - 1) << 18) | (uint32_t(bytes - 1) << 4);
    return std::vector<uint8_t>{0x7F, 0xFE, 0x80, 0x01, uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                                uint8_t(word)};
  };
  std::vector<uint8_t> data = {0x00, 0x11, 0x22};
  for (uint8_t b : header(40, 512)) data.push_back(b);
  for (uint8_t b : header(2012, 512)) data.push_back(b);
  const TDtsFrameShape found = FindDtsFrame(data.data(), data.size());
  EXPECT_EQ(found.bytes, 2012u);
  EXPECT_EQ(found.samples, 512);
  EXPECT_EQ(FindDtsFrame(data.data(), 10).bytes, 0u) << "no whole header";
  EXPECT_TRUE(IsDvdDtsFrame(FindDtsFrame(header(2013, 512).data(), 8)));
}

TEST(HeaderSyncedFifo, CutsWholeFramesAndDropsGarbage) {
  const uint8_t sync[] = {0x7F, 0xFE, 0x80, 0x01};
  THeaderSyncedFifo fifo;
  fifo.SetHeader(sync, 4, 16);
  std::vector<uint8_t> stream = {1, 2, 3};  // garbage before the first frame
  for (int f = 0; f < 3; ++f) {
    stream.insert(stream.end(), sync, sync + 4);
    for (int i = 0; i < 12; ++i) stream.push_back(static_cast<uint8_t>(f * 16 + i));
  }
  std::vector<uint8_t> frame;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t i = 0; i < stream.size(); i += 7) {  // packets that split frames anywhere
    fifo.Push(stream.data() + i, std::min<size_t>(7, stream.size() - i));
    if (fifo.Pop(frame)) frames.push_back(frame);
  }
  while (fifo.Pop(frame)) frames.push_back(frame);
  ASSERT_EQ(frames.size(), 3u);
  for (int f = 0; f < 3; ++f) {
    EXPECT_TRUE(std::equal(sync, sync + 4, frames[f].begin()));
    EXPECT_EQ(frames[f][4], f * 16);
    EXPECT_EQ(frames[f].size(), 16u);
  }
}

}  // namespace
}  // namespace vidoria
