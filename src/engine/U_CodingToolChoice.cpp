#include "engine/U_CodingToolChoice.h"

namespace vidoria {

namespace {

// The noise reduction for a noisy title by the quantiser its rate is expected to give.
// Strong enough to matter where the quantiser is coarse, and weaker as it gets finer:
// too strong, it takes out more than the rate would have spent (on grain at 4 Mbit/s,
// strength 2000 left a sixth of it unspent, 1000 spent it all for 2.7 dB more), and at
// a fine quantiser the grain is what the picture shows.
struct TStrength {
  double fromQuantiser;
  int strength;
};
constexpr TStrength kNoiseReduction[] = {{8.0, 2000}, {6.5, 1000}, {5.0, 800}};

}  // namespace

TCodingToolChoice ChooseCodingTools(e_enc_quality quality, const TTitleDifficulty* difficulty, int64_t rate) {
  TCodingToolChoice c;
  if (quality != eq_normal) return c;  // "fast" stays fast, "best" has its own tools
  if (!difficulty || difficulty->rateLow <= 0 || difficulty->rateHigh <= 0 || rate <= 0) {
    c.why = TCodingToolChoice::kNotMeasured;
    return c;
  }
  c.quantiser = QuantiserAt(*difficulty, static_cast<double>(rate));
  c.tools.LinearQuantScale = c.quantiser > 0 && c.quantiser <= kLinearScaleQuantiser;
  c.exponent = RateExponent(*difficulty);
  if (c.exponent < kNoisyExponent) {
    c.why = TCodingToolChoice::kClean;
    return c;
  }
  c.why = TCodingToolChoice::kFineEnough;
  for (const TStrength& s : kNoiseReduction)
    if (c.quantiser >= s.fromQuantiser) {
      c.why = TCodingToolChoice::kNoisy;
      c.tools.NoiseReduction = s.strength;
      break;
    }
  return c;
}

}  // namespace vidoria
