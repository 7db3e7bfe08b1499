#include "engine/U_DiscBitAllocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vidoria {
namespace {

constexpr int64_t kSecond = 1000000;

// A title that takes `rateAt3` bits/s at quantiser 3 and a third of it at 10.
TTitleDifficulty Title(double rateAt3, int64_t seconds = 20) {
  return {seconds * kSecond, rateAt3, rateAt3 / 3, 0};
}

double Spent(const std::vector<TTitleShare>& s, const std::vector<TTitleDifficulty>& t) {
  double sum = 0;
  for (size_t i = 0; i < s.size(); ++i) sum += static_cast<double>(s[i].rate) * static_cast<double>(t[i].duration_us);
  return sum;
}

// Each title's share lies within its floor and its top (peak, or all it uses at the
// finest quantiser), a harder title never gets less than an easier one, and the shares
// spend the budget but never more: cases of easy, hard, mixed and held titles.
TEST(DiscBitAllocation, SharesByDifficultyWithinLimitsAndBudget) {
  const TRateLimits limits{1500000, 7600000};
  using W = TTitleShare::TWhy;
  struct Case {
    const char* name;
    std::vector<TTitleDifficulty> titles;
    int64_t total;
    std::vector<W> why;
  };
  const Case cases[] = {
      {"alike titles share alike", {Title(12e6), Title(12e6), Title(12e6)}, 4500000,
       {W::kByDifficulty, W::kByDifficulty, W::kByDifficulty}},
      {"flat, grain and fast motion", {Title(6e6), Title(40e6), Title(25e6)}, 4500000,
       {W::kByDifficulty, W::kByDifficulty, W::kByDifficulty}},
      {"a far harder title is held at the peak, the rest goes to the others", {Title(8e6), Title(400e6), Title(9e6)},
       6000000, {W::kByDifficulty, W::kPeak, W::kByDifficulty}},
      {"a far easier title is held at its floor", {Title(0.05e6), Title(20e6), Title(20e6)}, 3000000,
       {W::kFloor, W::kByDifficulty, W::kByDifficulty}},
      {"an easy title gets all it uses at the finest quantiser, the rest goes to the other",
       {Title(1.5e6), Title(20e6)}, 4500000, {W::kAllItUses, W::kByDifficulty}},
      {"titles that take less than the budget at the finest quantiser get only that", {Title(1.6e6), Title(4e6)},
       4500000, {W::kAllItUses, W::kAllItUses}},
      {"titles of different lengths", {Title(10e6, 60), Title(10e6, 5), Title(30e6, 10)}, 4000000,
       {W::kByDifficulty, W::kByDifficulty, W::kByDifficulty}},
      {"one title gets the whole budget", {Title(20e6)}, 4500000, {W::kByDifficulty}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TRateLimits> l(c.titles.size(), limits);
    const auto shares = ShareDiscBudget(c.titles, l, c.total, 2);
    ASSERT_EQ(shares.size(), c.titles.size());
    int64_t totalUs = 0;
    for (const auto& t : c.titles) totalUs += t.duration_us;
    const double budget = static_cast<double>(c.total) * static_cast<double>(totalUs);
    EXPECT_LE(Spent(shares, c.titles), budget);
    for (size_t i = 0; i < shares.size(); ++i) {
      SCOPED_TRACE(i);
      const TTitleShare& s = shares[i];
      EXPECT_GE(s.rate, limits.floor);
      EXPECT_LE(s.rate, limits.peak);
      if (s.why != TTitleShare::kFloor) {
        EXPECT_LE(s.rate, static_cast<int64_t>(RateAt(c.titles[i], 2)) + 1);
      }
      EXPECT_EQ(s.why, c.why[i]);
      // The quantiser reported is the one the title's rate is expected to give.
      EXPECT_NEAR(RateAt(c.titles[i], s.quantiser), static_cast<double>(s.rate), 2.0);
    }
    // A harder title never gets less than an easier one.
    for (size_t i = 0; i < shares.size(); ++i)
      for (size_t j = 0; j < shares.size(); ++j)
        if (c.titles[i].rateLow > c.titles[j].rateLow) {
          EXPECT_GE(shares[i].rate, shares[j].rate) << i << " " << j;
        }
    // With a title free to take more, the budget is spent to within a bit a second.
    const bool anyFree = std::any_of(shares.begin(), shares.end(),
                                     [](const TTitleShare& s) { return s.why == TTitleShare::kByDifficulty; });
    if (anyFree) {
      EXPECT_GE(Spent(shares, c.titles), budget - static_cast<double>(totalUs) * shares.size());
    }
  }
}

// Alike titles come out at the even split. Of two free titles, the harder gets more
// than the even split but only part of the way to even quality: their shares stand in
// the ratio of their even-quality rates raised to kDifficultyWeight (for titles whose
// rate falls alike with the quantiser, the ratio of their rates at any quantiser).
TEST(DiscBitAllocation, HarderGetsMoreButOnlyPartOfTheWayToEvenQuality) {
  const std::vector<TRateLimits> l(2, {1500000, 7600000});
  auto same = ShareDiscBudget({Title(12e6), Title(12e6)}, l, 4500000, 2);
  EXPECT_NEAR(static_cast<double>(same[0].rate), 4500000, 2);
  EXPECT_EQ(same[0].rate, same[1].rate);
  const auto mixed = ShareDiscBudget({Title(6e6), Title(18e6)}, l, 4500000, 2);
  EXPECT_LT(mixed[0].rate, 4500000);
  EXPECT_GT(mixed[1].rate, 4500000);
  EXPECT_NEAR(static_cast<double>(mixed[1].rate) / static_cast<double>(mixed[0].rate), std::pow(3.0, kDifficultyWeight),
              1e-4);
  // Even quality would have given the harder title three times the easier one's rate.
  EXPECT_LT(static_cast<double>(mixed[1].rate), 3 * 0.9 * static_cast<double>(mixed[0].rate));
  EXPECT_GT(mixed[1].quantiser, 0);
  EXPECT_LT(mixed[0].quantiser, mixed[1].quantiser);  // the easy title ends finer
}

// When the floors alone take more than the budget, each title gets its floor (the size
// check refuses such a build before it starts); no title, no share.
TEST(DiscBitAllocation, FloorsAboveTheBudgetAndNoTitles) {
  const std::vector<TRateLimits> l(2, {1500000, 7600000});
  const auto s = ShareDiscBudget({Title(12e6), Title(12e6)}, l, 1000000, 2);
  EXPECT_EQ(s[0].rate, 1500000);
  EXPECT_EQ(s[1].why, TTitleShare::kFloor);
  EXPECT_TRUE(ShareDiscBudget({}, {}, 4500000, 2).empty());
}

// A title without a measurement is weighed as the even split.
TEST(DiscBitAllocation, UnmeasuredTitleIsWeighedAsTheEvenSplit) {
  const std::vector<TRateLimits> l(2, {1500000, 7600000});
  const auto s = ShareDiscBudget({TTitleDifficulty{20 * kSecond, 0, 0, 0}, TTitleDifficulty{20 * kSecond, 0, 0, 0}}, l,
                                 4500000, 2);
  EXPECT_NEAR(static_cast<double>(s[0].rate), 4500000, 2);
  EXPECT_EQ(s[0].rate, s[1].rate);
  EXPECT_EQ(s[0].quantiser, 0);
}

// What is left is shared again by the plan's weights and limits: the titles still to
// come take an earlier title's over- or undershoot in proportion, a title held at its
// top takes no more than that, the last title gets all that is left (up to its top), and
// never more than is left.
TEST(DiscBitAllocation, ShareOfRemaining) {
  const std::vector<TTitleDifficulty> titles = {Title(1e6, 10), Title(1e6, 10), Title(1e6, 20)};
  auto share = [](double weight, int64_t top) {
    TTitleShare s;
    s.weight = weight;
    s.floor = 1000000;
    s.top = top;
    return s;
  };
  // Weights 2 : 6 : 4 over 10, 10 and 20 seconds: bytes 20 : 60 : 80.
  const std::vector<TTitleShare> plan = {share(2, 9000000), share(6, 9000000), share(4, 9000000)};
  // Of 16 MB (122.88 Mbit of video), weight 1 gets 0.768 Mbit/s: the first title held at
  // a top of 1.2 Mbit/s takes 1.5625 MB, the rest is the others'.
  const std::vector<TTitleShare> held = {share(2, 1200000), share(6, 9000000), share(4, 9000000)};
  const int64_t rateBytes = 1000000;  // 1 MB left is 7.68 Mbit of video
  struct Case {
    const char* name;
    std::vector<TTitleShare> plan;
    size_t index;
    int64_t remaining, expected;
  };
  const Case cases[] = {
      {"first title: its planned part", plan, 0, 16 * rateBytes, 2 * rateBytes},
      {"the first undershot: the rest share it", plan, 1, 14 * rateBytes, 6 * rateBytes},
      {"last title: all that is left", plan, 2, 7777777, 7777777},
      {"a title held at its top takes only that", held, 0, 16 * rateBytes, 1562500},
      {"nothing left", plan, 1, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t got = ShareOfRemaining(c.plan, titles, c.index, c.remaining);
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(c.expected), 2.0);
    EXPECT_LE(got, std::max<int64_t>(c.remaining, 0));
  }
  // A last title held at its top gets its top, not all that is left.
  std::vector<TTitleShare> lastHeld = plan;
  lastHeld[2].top = 2000000;
  EXPECT_NEAR(static_cast<double>(ShareOfRemaining(lastHeld, titles, 2, 16 * rateBytes)), 2000000.0 * 20 / 7.68, 2.0);
  // A single title without a plan of others gets all that is left.
  EXPECT_EQ(ShareOfRemaining({share(1, 9000000)}, {Title(1e6)}, 0, 123456), 123456);
}

}  // namespace
}  // namespace vidoria
