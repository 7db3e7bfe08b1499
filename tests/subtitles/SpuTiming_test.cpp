// Cutting a sub-picture unit short and showing it again from a later point: the
// retimed units are read back by FFmpeg's DVD sub-picture decoder.

#include "common/U_DVDPalette.h"
#include "subtitles/U_SpuTiming.h"
#include "subtitles/U_SubPictureUnit.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>

using namespace vidoria;

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kPixels = {1, 1, 1, 1, 0, 0, 2, 2, 2, 2, 2, 2, 3, 0, 3, 1, 1, 1};

// A 6 x 3 unit shown from 0 for `stopMs` (0: no stop command).
Bytes MakeUnit(uint32_t stopMs) {
  TDVDPalette palette;
  palette.Add(kBlack);
  palette.Add(kWhite);
  TSpuPicture p;
  p.X = 10;
  p.Y = 20;
  p.Width = 6;
  p.Height = 3;
  p.Stride = 6;
  p.Colours = {0xFF000000, 0x00FFFFFF, 0x00000000, 0x00FFFFFF};
  p.Pixels = kPixels;
  TSPUH unit(palette);
  TSubPicture r;
  r.Start = 0;
  r.Stop = stopMs;
  r.Pictures = std::span(&p, 1);
  EXPECT_GT(unit.Build(r), 0u);
  return unit.Data();
}

struct TDecoded {
  bool ok = false;
  uint32_t startMs = 0, endMs = 0;
};

// What a player's decoder makes of the unit: when it shows and when it stops.
TDecoded Decode(const Bytes& unit) {
  TDecoded d;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (!codec) return d;
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(codec),
                                                                  [](AVCodecContext* c) { avcodec_free_context(&c); });
  if (!ctx || avcodec_open2(ctx.get(), codec, nullptr) < 0) return d;
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  if (!pkt || av_new_packet(pkt.get(), static_cast<int>(unit.size())) < 0) return d;
  std::copy(unit.begin(), unit.end(), pkt->data);
  AVSubtitle sub{};
  int got = 0;
  if (avcodec_decode_subtitle2(ctx.get(), &sub, &got, pkt.get()) < 0 || !got) return d;
  d.ok = sub.num_rects == 1;
  d.startMs = sub.start_display_time;
  d.endMs = sub.end_display_time;
  avsubtitle_free(&sub);
  return d;
}

// One date step is 1024 / 90 ms; rounding to steps loses less than two.
constexpr uint32_t kStepsMs = 23;

TEST(SpuTiming, StopTimeOfAUnit) {
  const auto stop = SpuStopTicks(MakeUnit(5000));
  ASSERT_TRUE(stop.has_value());
  EXPECT_NEAR(static_cast<double>(*stop), 5000.0 * 90, 2 * kSpuDateTicks);
  EXPECT_FALSE(SpuStopTicks(MakeUnit(0)).has_value()) << "shown until the next unit";
}

TEST(SpuTiming, CutShortAndShownAgainFromLaterOn) {
  struct Case {
    const char* what;
    uint32_t stopMs;  // of the unit as built; 0: none
    int64_t skipMs, lengthMs;
  };
  const Case cases[] = {
      {"cut at a chapter 2 s in", 5000, 0, 2000},
      {"the rest after the chapter", 5000, 2000, 3000},
      {"a unit without a stop gets one", 0, 0, 1500},
      {"the rest of a unit without a stop", 0, 700, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes unit = MakeUnit(c.stopMs);
    ASSERT_TRUE(RetimeSpu(unit, c.skipMs * 90, c.lengthMs * 90));
    EXPECT_EQ(unit.size() % 2, 0u);
    EXPECT_EQ(size_t{unit[0]} << 8 | unit[1], unit.size()) << "the unit's size field follows it";
    const TDecoded d = Decode(unit);
    ASSERT_TRUE(d.ok) << "the decoder still reads the picture";
    EXPECT_EQ(d.startMs, 0u) << "shown at once";
    EXPECT_LE(d.endMs, static_cast<uint32_t>(c.lengthMs)) << "never past the asked end";
    EXPECT_GE(d.endMs + kStepsMs, static_cast<uint32_t>(c.lengthMs));
  }
}

TEST(SpuTiming, MalformedUnitsAreLeftAlone) {
  const Bytes good = MakeUnit(5000);
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 3));
  Bytes loop = good;
  const size_t table = size_t{good[2]} << 8 | good[3];
  loop[table + 2] = 0;  // next sequence before this one
  loop[table + 3] = 2;
  Bytes unknown = good;
  unknown[table + 4] = 0x42;  // no such command
  for (Bytes* u : {&truncated, &loop, &unknown}) {
    const Bytes before = *u;
    EXPECT_FALSE(RetimeSpu(*u, 0, 90000));
    EXPECT_EQ(*u, before);
    EXPECT_FALSE(SpuStopTicks(*u).has_value());
  }
  Bytes unit = good;
  EXPECT_FALSE(RetimeSpu(unit, 0, 0)) << "nothing left to show";
  EXPECT_EQ(unit, good);
}

}  // namespace
