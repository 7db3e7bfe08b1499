#pragma once
// Sharing a disc's video budget among its titles so that they come out at the same
// quality rather than at the same rate: a flat cartoon needs a fraction of what film
// grain needs for the same quantiser, and bits an easy title cannot use are better
// spent on a hard one.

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

struct TTitleShare {
  int64_t rate = 0;        // average video rate, bits per second
  double quantiser = 0;    // the quantiser the rate is expected to give
  enum TWhy { kEvenQuality, kFloor, kPeak, kAllItUses } why = kEvenQuality;
};

// Each title's limits: the lowest average it gets, and the highest (the player's peak
// less the title's audio and the multiplex's share).
struct TRateLimits {
  int64_t floor = 0, peak = 0;
};

// The rate a title is expected to take at quantiser q.
double RateAt(const TTitleDifficulty& t, double q);

// Shares `totalRate` (bits per second of the whole disc's duration) so that every title
// gets the same quantiser, within its limits: a title that would go below its floor is
// held there, one that would go over its peak, or over what it takes at the finest
// quantiser `qmin` (it cannot use more), is held there, and the others share the rest
// evenly in quality. The shares never add up to more than totalRate x the total
// duration; when the floors alone do, each title gets its floor (the caller's size check
// refuses such a build). A title with no measurement (rateLow 0) gets the even rate.
std::vector<TTitleShare> ShareDiscBudget(const std::vector<TTitleDifficulty>& titles,
                                         const std::vector<TRateLimits>& limits, int64_t totalRate, double qmin);

// The part of `remainingBytes` that title `index` of `planned` gets, in proportion to the
// planned video bytes of it and the titles after it: earlier titles that came out over
// or under their share move the later ones alike.
int64_t ShareOfRemaining(const std::vector<TTitleShare>& planned, const std::vector<TTitleDifficulty>& titles,
                         size_t index, int64_t remainingBytes);

}  // namespace vidoria
