/*
 * Checks the title decision functions against tables of cases: the average video rate from a byte
 * budget and durations, the rate set left beside the audio, widescreen, PAL or NTSC, the frame
 * rate, the authoring limits and the size text. Each function is pure, so each case is one call
 * and one comparison.
 */
#include "engine/U_TitleDecisions.h"
#include "app/U_SizeText.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {

TEST(TitleDecisions, AverageRateFromTheBudget) {
  // Two hours, one re-encoded stereo track, DVD-5: the audio estimate is 172800000 bytes.
  const int64_t budget = 4400 * kMiB - 172800000;
  // 4400 * 1048576 = 4613734400 bytes, less 172800000 of audio, is 4440934400.
  EXPECT_EQ(budget, 4440934400);
  // Durations are in microseconds: 7200000000 µs is two hours.
  EXPECT_EQ(AverageVideoRate(budget, 7200000000, 7200000000), 4736996);
  struct Case {
    int64_t bytes, remaining, title, rate;
  };
  // A zero remaining duration falls back to the title's own; zero or negative bytes give a rate of
  // 0.
  const Case cases[] = {
      {budget, 0, 0, kMaxVideoRate},              // nothing known of the duration: the maximum
      {budget, 0, 7200000000, 4736996},           // the title's own duration stands in
      {budget, 60000000, 60000000, kMaxVideoRate},  // plenty of room: capped
      {0, 7200000000, 7200000000, 0},             // budget used up
      {-5, 7200000000, 7200000000, 0},            // overrun never gives a negative rate
  };
  for (const auto& c : cases) EXPECT_EQ(AverageVideoRate(c.bytes, c.remaining, c.title), c.rate);
}

TEST(TitleDecisions, RatesLeaveRoomForAudio) {
  TVideoRates previous;
  // The maximum is kMaxVideoRate less the audio, and the tolerance is half the average.
  auto r = TitleVideoRates(kMaxVideoRate, 192000, previous);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->maximum, kMaxVideoRate - 192000);
  EXPECT_EQ(r->average, kMaxVideoRate - 192000) << "a zero-length project runs at the maximum";
  EXPECT_EQ(r->tolerance, r->average / 2);
  auto low = TitleVideoRates(4736996, 192000, previous);
  EXPECT_EQ(low->average, 4736996);
  EXPECT_EQ(low->tolerance, 4736996 / 2) << "half a second of video: the size follows the budget";
  EXPECT_EQ(low->maximum, kMaxVideoRate - 192000) << "a high enough average keeps the disc's peaks";
  auto scarce = TitleVideoRates(2000000, 192000, previous);
  EXPECT_EQ(scarce->maximum, 4000000) << "at a low average the peaks follow it, or grain outgrows the budget";
  // An average of 0 returns the previous rates passed in.
  auto none = TitleVideoRates(0, 192000, *r);
  EXPECT_EQ(none->average, r->average) << "no budget left keeps the previous rates";
  // The optional is empty when the audio takes all of kMaxVideoRate or more, as 6 * 1536000 =
  // 9216000 b/s does here.
  EXPECT_FALSE(TitleVideoRates(4000000, 6 * 1536000, previous)) << "six DTS tracks leave no room for video";
  EXPECT_FALSE(TitleVideoRates(4000000, kMaxVideoRate, previous));
}

TEST(TitleDecisions, Aspect) {
  struct Case {
    e_tv_screen mode;
    double source;
    bool wide;
  };
  // In automatic mode 1.5 stays 4:3 and anything above goes wide; an unknown (0) aspect stays 4:3;
  // the forced modes ignore the source.
  const Case cases[] = {{tvs_automatic, 1.5, false},  {tvs_automatic, 1.5001, true}, {tvs_automatic, 4.0 / 3, false},
                        {tvs_automatic, 2.35, true},  {tvs_forcefull, 2.35, false},  {tvs_forcewide, 1.33, true},
                        {tvs_automatic, 0.0, false}};
  for (const auto& c : cases) EXPECT_EQ(DecideAspect(c.mode, c.source).widescreen, c.wide) << c.source;
}

TEST(TitleDecisions, Standard) {
  struct Case {
    e_video_standard mode;
    std::optional<int> subIdx;
    double fps;
    bool pal;
  };
  // Automatic boundaries: 24.1 NTSC and 24.11 PAL, 27.485 NTSC and 27.48 PAL, 54.97 NTSC and 54.9
  // PAL; a subtitle height of 576 or 480 decides the standard over the rate.
  const Case cases[] = {
      {vs_automatic, {}, 23.976, false}, {vs_automatic, {}, 25.0, true},     {vs_automatic, {}, 50.0, true},
      {vs_automatic, {}, 29.97, false},  {vs_automatic, {}, 24.1, false},    {vs_automatic, {}, 24.11, true},
      {vs_automatic, {}, 27.485, false}, {vs_automatic, {}, 27.48, true},    {vs_automatic, {}, 48.2, false},
      {vs_automatic, {}, 54.97, false},  {vs_automatic, {}, 54.9, true},     {vs_automatic, {}, 0.0, false},
      {vs_automatic, 576, 23.976, true}, {vs_automatic, 480, 25.0, false},   {vs_forcepal, 576, 23.976, true},
      {vs_forcentsc, 480, 25.0, false},
      // VobSub pictures are drawn for their standard: they win over the user's choice.
      {vs_forcepal, 480, 25.0, false},   {vs_forcentsc, 576, 29.97, true},
  };
  for (const auto& c : cases) EXPECT_EQ(DecideStandard(c.mode, c.subIdx, c.fps).pal, c.pal) << c.fps;
  EXPECT_EQ(DecideStandard(vs_automatic, 576, 0).message,
            "The Subtitles included in this movie force the video standard to PAL");
  const TStandardDecision overridden = DecideStandard(vs_forcentsc, 576, 0);
  EXPECT_TRUE(overridden.overridden);
  EXPECT_EQ(overridden.message,
            "The Subtitles included in this movie force the video standard to PAL (instead of the NTSC set by user)");
}

TEST(TitleDecisions, FrameRate) {
  struct Case {
    bool pal;
    int num, den;
    bool tooLow;
    int outNum, outDen;
  };
  // Rates below 16.5 (PAL) or the NTSC threshold are flagged too low and replaced by 25/1 or
  // 30000/1001; vobu_fps is always 25 or 30.
  const Case cases[] = {
      {true, 15, 1, true, 25, 1},           {true, 33, 2, false, 33, 2},  // 16.5 is not below 16.5
      {false, 19, 1, true, 30000, 1001},    {false, 24000, 1001, false, 24000, 1001},
      {true, 25, 0, true, 25, 1},           // a zero denominator never divides
      {false, 30000, 1001, false, 30000, 1001},
  };
  for (const auto& c : cases) {
    auto d = DecideFrameRate(c.pal, c.num, c.den);
    EXPECT_EQ(d.too_low, c.tooLow) << c.num << "/" << c.den;
    EXPECT_EQ(d.num, c.outNum);
    EXPECT_EQ(d.den, c.outDen);
    EXPECT_EQ(d.vobu_fps, c.pal ? 25 : 30);
  }
}

TEST(TitleDecisions, AuthoringLimits) {
  // An empty string means the layout fits; any other string is the reason it does not.
  EXPECT_EQ(CheckAuthoringLimits(1, 1, 10, true), "");
  EXPECT_EQ(CheckAuthoringLimits(64, 16, 10, true), "");
  EXPECT_NE(CheckAuthoringLimits(65, 17, 10, true), "") << "2n - 1 commands exceed 128";
  EXPECT_NE(CheckAuthoringLimits(60, 60, 10, true), "") << "pages + titles + 3 exceed 100";
  EXPECT_EQ(CheckAuthoringLimits(63, 0, 10, false), "");
  EXPECT_NE(CheckAuthoringLimits(64, 0, 10, false), "");
  EXPECT_NE(CheckAuthoringLimits(1, 1, 255, true), "") << "255 chapters plus the start exceed a title";
  EXPECT_NE(CheckAuthoringLimits(0, 0, 0, true), "");
}

TEST(TitleDecisions, SizeText) {
  // Units step by 1024 with two decimals: 4400 MiB is 4.296875 GiB, so 4.30 Gb.
  EXPECT_EQ(SizeText(512), "512 b.");
  EXPECT_EQ(SizeText(4400 * kMiB), "4.30 Gb.");
  EXPECT_EQ(SizeText(1536), "1.50 Kb.");
  // The unit follows the rounded number.
  EXPECT_EQ(SizeText(1024 * 1024 - 1), "1.00 Mb.");
  EXPECT_EQ(SizeText(1023 * 1024 + 1000), "1023.98 Kb.");
}

}  // namespace
}  // namespace vidoria
