#include "engine/U_DiscBitAllocation.h"

#include <algorithm>
#include <cmath>

namespace vidoria {

namespace {

double Exponent(const TTitleDifficulty& t) {
  if (t.rateLow <= 0 || t.rateHigh <= 0 || t.rateHigh >= t.rateLow) return 1.0;
  return std::log(t.rateLow / t.rateHigh) / std::log(kProbeQHigh / kProbeQLow);
}

}  // namespace

double RateAt(const TTitleDifficulty& t, double q) {
  if (t.rateLow <= 0 || q <= 0) return 0;
  return t.rateLow * std::pow(kProbeQLow / q, Exponent(t));
}

std::vector<TTitleShare> ShareDiscBudget(const std::vector<TTitleDifficulty>& titles,
                                         const std::vector<TRateLimits>& limits, int64_t totalRate, double qmin) {
  const size_t n = titles.size();
  std::vector<TTitleShare> out(n);
  double totalUs = 0;
  for (const auto& t : titles) totalUs += static_cast<double>(std::max<int64_t>(t.duration_us, 0));
  const double budget = static_cast<double>(totalRate) * totalUs;  // bits x µs/s
  if (n == 0 || totalUs <= 0) return out;

  // What each title gets at quantiser q, and why.
  auto at = [&](size_t i, double q, TTitleShare& s) {
    const TRateLimits& l = limits[i];
    const double top = std::min<double>(l.peak, titles[i].rateLow > 0 ? RateAt(titles[i], qmin) : l.peak);
    double r = titles[i].rateLow > 0 ? RateAt(titles[i], q) : static_cast<double>(totalRate);
    s.why = TTitleShare::kEvenQuality;
    if (r >= top) {  // at the finest quantiser a title takes all it can use
      r = top;
      s.why = top < l.peak ? TTitleShare::kAllItUses : TTitleShare::kPeak;
    }
    if (r < l.floor) {
      r = static_cast<double>(l.floor);
      s.why = TTitleShare::kFloor;
    }
    s.rate = static_cast<int64_t>(r);
    s.quantiser = q;
  };
  auto spent = [&](double q) {
    double sum = 0;
    TTitleShare s;
    for (size_t i = 0; i < n; ++i) {
      at(i, q, s);
      sum += static_cast<double>(s.rate) * static_cast<double>(std::max<int64_t>(titles[i].duration_us, 0));
    }
    return sum;
  };
  // Rates fall as the quantiser grows: the finest quantiser whose rates fit, by
  // bisection on its logarithm.
  double lo = std::log(std::max(qmin, 0.5)), hi = std::log(1000.0);
  if (spent(std::exp(hi)) > budget) {
    for (size_t i = 0; i < n; ++i) out[i] = {limits[i].floor, 0, TTitleShare::kFloor};
    return out;
  }
  if (spent(std::exp(lo)) <= budget) {
    hi = lo;
  } else {
    for (int k = 0; k < 60; ++k) {
      const double mid = (lo + hi) / 2;
      (spent(std::exp(mid)) > budget ? lo : hi) = mid;
    }
  }
  for (size_t i = 0; i < n; ++i) at(i, std::exp(hi), out[i]);
  return out;
}

int64_t ShareOfRemaining(const std::vector<TTitleShare>& planned, const std::vector<TTitleDifficulty>& titles,
                         size_t index, int64_t remainingBytes) {
  if (index >= planned.size() || remainingBytes <= 0) return std::max<int64_t>(remainingBytes, 0);
  double own = 0, rest = 0;
  for (size_t i = index; i < planned.size(); ++i) {
    const double bytes = static_cast<double>(planned[i].rate) * static_cast<double>(titles[i].duration_us);
    rest += bytes;
    if (i == index) own = bytes;
  }
  if (rest <= 0) return remainingBytes;
  return static_cast<int64_t>(static_cast<double>(remainingBytes) * own / rest);
}

}  // namespace vidoria
