#include "engine/U_DiscBitAllocation.h"

#include <algorithm>
#include <cmath>

namespace vidoria {

namespace {

double Seconds(const TTitleDifficulty& t) { return static_cast<double>(std::max<int64_t>(t.duration_us, 0)) / 1e6; }

// The rates of titles [from, n) for a scale c of their weights, each within its limits.
double RateFor(const TTitleShare& s, double c) {
  return std::clamp(c * s.weight, static_cast<double>(s.floor), static_cast<double>(std::max(s.top, s.floor)));
}

// The scale of the weights of titles [from, n) that spends `budget` (bits) over them:
// rates grow with the scale, so by bisection on its logarithm. When even the tops do not
// take the budget, the scale that reaches them all; when the floors alone exceed it, 0.
double ScaleFor(const std::vector<TTitleShare>& s, const std::vector<TTitleDifficulty>& t, size_t from,
                double budget) {
  auto spent = [&](double c) {
    double sum = 0;
    for (size_t i = from; i < s.size(); ++i) sum += std::floor(RateFor(s[i], c)) * Seconds(t[i]);
    return sum;
  };
  double lo = std::log(1e-9), hi = std::log(1e9);
  if (spent(std::exp(lo)) > budget) return 0;
  if (spent(std::exp(hi)) <= budget) return std::exp(hi);
  for (int k = 0; k < 80; ++k) {
    const double mid = (lo + hi) / 2;
    (spent(std::exp(mid)) > budget ? hi : lo) = mid;
  }
  return std::exp(lo);  // the side that fits
}

}  // namespace

double RateExponent(const TTitleDifficulty& t) {
  if (t.rateLow <= 0 || t.rateHigh <= 0 || t.rateHigh >= t.rateLow) return 1.0;
  return std::log(t.rateLow / t.rateHigh) / std::log(kProbeQHigh / kProbeQLow);
}

double RateAt(const TTitleDifficulty& t, double q) {
  if (t.rateLow <= 0 || q <= 0) return 0;
  return t.rateLow * std::pow(kProbeQLow / q, RateExponent(t));
}

double QuantiserAt(const TTitleDifficulty& t, double rate) {
  if (t.rateLow <= 0 || rate <= 0) return 0;
  return kProbeQLow * std::pow(t.rateLow / rate, 1.0 / RateExponent(t));
}

std::vector<TTitleShare> ShareDiscBudget(const std::vector<TTitleDifficulty>& titles,
                                         const std::vector<TRateLimits>& limits, int64_t totalRate, double qmin) {
  const size_t n = titles.size();
  std::vector<TTitleShare> out(n);
  double totalSeconds = 0;
  for (const auto& t : titles) totalSeconds += Seconds(t);
  if (n == 0 || totalSeconds <= 0 || limits.size() != n) return out;
  const double budget = static_cast<double>(totalRate) * totalSeconds;  // bits
  const double even = static_cast<double>(std::max<int64_t>(totalRate, 1));

  // Each title's limits: above what it takes at the finest quantiser it cannot go.
  for (size_t i = 0; i < n; ++i) {
    out[i].floor = limits[i].floor;
    out[i].top = limits[i].peak;
    if (titles[i].rateLow > 0)
      out[i].top = std::min<int64_t>(out[i].top, static_cast<int64_t>(RateAt(titles[i], std::max(qmin, 0.5))));
    out[i].top = std::max(out[i].top, out[i].floor);
  }

  // The even-quality rates: the finest quantiser at which the measured titles, held
  // within their limits and the others at the even split, spend the budget. Rates fall
  // as the quantiser grows: by bisection on its logarithm.
  auto evenQuality = [&](size_t i, double q) {
    if (titles[i].rateLow <= 0) return even;
    return std::clamp(RateAt(titles[i], q), static_cast<double>(out[i].floor), static_cast<double>(out[i].top));
  };
  auto spentAt = [&](double q) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += evenQuality(i, q) * Seconds(titles[i]);
    return sum;
  };
  double lo = std::log(std::max(qmin, 0.5)), hi = std::log(1000.0);
  if (spentAt(std::exp(lo)) <= budget) {
    hi = lo;
  } else {
    for (int k = 0; k < 60; ++k) {
      const double mid = (lo + hi) / 2;
      (spentAt(std::exp(mid)) > budget ? lo : hi) = mid;
    }
  }
  // Part of the way from the even split toward it, then all scaled to the budget. The
  // rate a title would take at that quantiser is weighed even where its limits will hold
  // it: a title far harder than the others is to reach its peak.
  const double q = std::exp(hi);
  for (size_t i = 0; i < n; ++i) {
    const double wanted = titles[i].rateLow > 0 ? RateAt(titles[i], q) : even;
    out[i].weight = std::pow(even, 1 - kDifficultyWeight) * std::pow(std::max(wanted, 1.0), kDifficultyWeight);
  }
  const double c = ScaleFor(out, titles, 0, budget);
  for (size_t i = 0; i < n; ++i) {
    TTitleShare& s = out[i];
    s.rate = static_cast<int64_t>(RateFor(s, c));
    s.quantiser = QuantiserAt(titles[i], static_cast<double>(s.rate));
    if (s.rate <= s.floor && c * s.weight <= static_cast<double>(s.floor))
      s.why = TTitleShare::kFloor;
    else if (s.rate >= s.top && c * s.weight >= static_cast<double>(s.top))
      s.why = s.top < limits[i].peak ? TTitleShare::kAllItUses : TTitleShare::kPeak;
    else
      s.why = TTitleShare::kByDifficulty;
  }
  return out;
}

int64_t ShareOfRemaining(const std::vector<TTitleShare>& planned, const std::vector<TTitleDifficulty>& titles,
                         size_t index, int64_t remainingBytes) {
  if (index >= planned.size() || titles.size() != planned.size() || remainingBytes <= 0)
    return std::max<int64_t>(remainingBytes, 0);
  // As a rate budget, as the even split makes one of bytes: 96 % of them are video.
  const double budget = 0.96 * 8 * static_cast<double>(remainingBytes);
  const double c = ScaleFor(planned, titles, index, budget);
  const double seconds = Seconds(titles[index]);
  if (seconds <= 0) return remainingBytes;
  const double bytes = std::floor(RateFor(planned[index], c)) * seconds / (0.96 * 8);
  return std::min<int64_t>(remainingBytes, static_cast<int64_t>(bytes));
}

}  // namespace vidoria
