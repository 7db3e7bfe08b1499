#pragma once
// Sharing a disc's video budget among its titles by how hard each is to encode: film
// grain needs several times the bits a flat cartoon needs for the same quantiser, and
// bits an easy title cannot use are better spent on a hard one.
//
// Not all the way to even quality, though. PSNR grows with the logarithm of the rate,
// and far faster on a clean picture than on grain: taking a clean title from its even
// share down to the rate of even quality cost it several dB, while the dB the hard title
// gained were fewer. Each title's share therefore moves only part of the way, on a
// logarithmic scale, from the even split toward its even-quality rate: a hard title
// gains well over a dB, and the titles' mean stays where the even split had it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vidoria {

// What the difficulty pass measured of a title: its video rate (full size, bits per
// second) at two constant quantisers. Rate then follows rate(q) = rateLow x (qLow/q)^k,
// k from the two points.
struct TTitleDifficulty {
  int64_t duration_us = 0;
  double rateLow = 0, rateHigh = 0;  // bits per second at kProbeQLow and kProbeQHigh
  double grain = 0;                  // share of the bits P and B pictures take: above ~0.6 motion does not predict
};
constexpr double kProbeQLow = 3;
constexpr double kProbeQHigh = 10;

// How far a title's share moves from the even split toward its even-quality rate, as a
// power: share = even^(1 - w) x evenQuality^w (then all scaled to spend the budget).
// 0 keeps the even split, 1 is even quality. On a disc of flat animation, heavy grain
// and fast motion, 0.4 raised the worst title by 2 dB over the even split without
// lowering the mean.
constexpr double kDifficultyWeight = 0.4;

// Each title's limits: the lowest average it gets, and the highest (the player's peak
// less the title's audio and the multiplex's share).
struct TRateLimits {
  int64_t floor = 0, peak = 0;
};

struct TTitleShare {
  int64_t rate = 0;        // average video rate, bits per second
  double quantiser = 0;    // the quantiser the rate is expected to give (0: not measured)
  enum TWhy { kByDifficulty, kFloor, kPeak, kAllItUses } why = kByDifficulty;
  // For sharing what is left after each title: the title's unscaled share and the limits
  // its rate is held within (top: the lower of its peak and all it can use).
  double weight = 0;
  int64_t floor = 0, top = 0;
};

// k of rate ~ q^-k between the two probe quantisers (1 when the probes say nothing
// usable); the rate a title is expected to take at quantiser q, and the quantiser a rate
// gives.
double RateExponent(const TTitleDifficulty& t);
double RateAt(const TTitleDifficulty& t, double q);
double QuantiserAt(const TTitleDifficulty& t, double rate);

// Shares `totalRate` (bits per second of the whole disc's duration) among the titles:
// each one's share is its even split blended with its even-quality rate (see
// kDifficultyWeight), all scaled together to spend the budget, each held within its
// limits: at its floor, at its peak, or at what it takes at the finest quantiser `qmin`
// (it cannot use more). What a held title does not take goes to the others. The shares
// never add up to more than totalRate x the total duration; when the floors alone do,
// each title gets its floor (the caller's size check refuses such a build). A title with
// no measurement (rateLow 0) is weighed as the even split.
std::vector<TTitleShare> ShareDiscBudget(const std::vector<TTitleDifficulty>& titles,
                                         const std::vector<TRateLimits>& limits, int64_t totalRate, double qmin);

// The bytes title `index` of `planned` gets of `remainingBytes`, which are left for it
// and the titles after it: shared again by the plan's weights and limits, so that what
// the titles before came out over or under their shares moves the later ones alike, and
// what a title held at its top cannot take goes to the ones that can. The rates behind
// the bytes are 96 % of them, as the even split's (the rest is the multiplex's).
int64_t ShareOfRemaining(const std::vector<TTitleShare>& planned, const std::vector<TTitleDifficulty>& titles,
                         size_t index, int64_t remainingBytes);

}  // namespace vidoria
