#include "engine/U_CodingToolChoice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vidoria {
namespace {

// A title whose rate falls as q^-k and which at `rate` is expected at quantiser `q`.
TTitleDifficulty Title(double k, double q, int64_t rate) {
  const double rateAt3 = static_cast<double>(rate) * std::pow(q / kProbeQLow, k);
  return {60000000, rateAt3, rateAt3 * std::pow(kProbeQLow / kProbeQHigh, k), 0.8};
}

// Difficulty x rate -> tools. Only "normal" is chosen for. A clean picture (detail,
// motion: its bits fall slowly with the quantiser) keeps the preset's options at any
// quantiser; a noisy one gets noise reduction once its rate makes the quantiser coarse,
// the stronger the coarser, and none while the quantiser stays fine. A title whose
// quantiser stays well inside the linear scale keeps that scale at a low rate.
TEST(CodingToolChoice, ByDifficultyAndRate) {
  using W = TCodingToolChoice::TWhy;
  struct Case {
    const char* name;
    e_enc_quality quality;
    double k, q;  // the title's exponent, and the quantiser its rate is expected to give
    W why;
    int noiseReduction;
    bool linearScale;
  };
  const Case cases[] = {
      {"grain at a low rate", eq_normal, 1.9, 9.0, W::kNoisy, 2000, true},
      {"grain at a lower middle rate", eq_normal, 1.9, 7.0, W::kNoisy, 1000, true},
      {"grain at a middle rate", eq_normal, 1.9, 5.5, W::kNoisy, 800, true},
      {"grain at a high rate", eq_normal, 1.9, 4.5, W::kFineEnough, 0, true},
      {"barely noisy, coarse", eq_normal, 1.45, 20.0, W::kNoisy, 2000, false},
      {"fine texture, coarse", eq_normal, 1.0, 29.0, W::kClean, 0, false},
      {"fine texture, at the linear scale's limit", eq_normal, 1.0, 10.5, W::kClean, 0, false},
      {"fast motion, very coarse", eq_normal, 0.86, 55.0, W::kClean, 0, false},
      {"a clean pan, fine", eq_normal, 0.67, 2.0, W::kClean, 0, true},
      {"fast keeps its preset", eq_fast, 1.9, 9.0, W::kPreset, 0, false},
      {"best keeps its preset", eq_best, 1.9, 9.0, W::kPreset, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTitleDifficulty t = Title(c.k, c.q, 4000000);
    const TCodingToolChoice got = ChooseCodingTools(c.quality, &t, 4000000);
    EXPECT_EQ(got.why, c.why);
    EXPECT_EQ(got.tools.NoiseReduction, c.noiseReduction);
    EXPECT_EQ(got.tools.LinearQuantScale, c.linearScale);
    if (c.quality == eq_normal) {
      EXPECT_NEAR(got.quantiser, c.q, c.q * 1e-6);
      EXPECT_NEAR(got.exponent, c.k, 1e-6);
    }
  }
}

// The same noisy title gets weaker noise reduction as its rate grows, and none at the
// top; a title the pass could not measure (or measured as nothing) gets none.
TEST(CodingToolChoice, WeakensAsTheRateGrowsAndNeedsAMeasurement) {
  const TTitleDifficulty grain = Title(1.9, 8.3, 2700000);  // the grain clip at 2.7 Mbit/s
  int previous = 1 << 30;
  for (int64_t rate : {2700000, 3700000, 5600000, 7600000}) {
    SCOPED_TRACE(rate);
    const int strength = ChooseCodingTools(eq_normal, &grain, rate).tools.NoiseReduction;
    EXPECT_LE(strength, previous);
    previous = strength;
  }
  EXPECT_GT(ChooseCodingTools(eq_normal, &grain, 2700000).tools.NoiseReduction, 0);
  EXPECT_EQ(previous, 0);
  const TTitleDifficulty nothing{};
  EXPECT_EQ(ChooseCodingTools(eq_normal, nullptr, 4000000).why, TCodingToolChoice::kNotMeasured);
  EXPECT_EQ(ChooseCodingTools(eq_normal, &nothing, 4000000).why, TCodingToolChoice::kNotMeasured);
  EXPECT_EQ(ChooseCodingTools(eq_normal, &nothing, 4000000).tools, TCodingTools{});
}

}  // namespace
}  // namespace vidoria
