#include "engine/U_DiscBitAllocation.h"

#include <gtest/gtest.h>

#include <numeric>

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

// The budget is shared for one quantiser, within each title's floor and peak, and never
// spent beyond: cases of easy, hard and mixed discs.
TEST(DiscBitAllocation, SharesForEvenQualityWithinFloorAndPeak) {
  const TRateLimits limits{1500000, 7600000};
  struct Case {
    const char* name;
    std::vector<TTitleDifficulty> titles;
    int64_t total;
    std::vector<TTitleShare::TWhy> why;
  };
  const Case cases[] = {
      {"alike titles share alike", {Title(12e6), Title(12e6), Title(12e6)}, 4500000,
       {TTitleShare::kEvenQuality, TTitleShare::kEvenQuality, TTitleShare::kEvenQuality}},
      {"the hardest title is held at the peak, the easiest at the floor", {Title(3e6), Title(40e6), Title(20e6)},
       4500000, {TTitleShare::kFloor, TTitleShare::kPeak, TTitleShare::kEvenQuality}},
      {"an easy title is held at its floor", {Title(0.5e6), Title(20e6), Title(20e6)}, 4500000,
       {TTitleShare::kFloor, TTitleShare::kEvenQuality, TTitleShare::kEvenQuality}},
      {"titles that take less than the budget at the finest quantiser get only that", {Title(1.6e6), Title(4e6)},
       4500000, {TTitleShare::kAllItUses, TTitleShare::kAllItUses}},
      {"titles of different lengths", {Title(10e6, 60), Title(10e6, 5), Title(30e6, 10)}, 4000000,
       {TTitleShare::kEvenQuality, TTitleShare::kEvenQuality, TTitleShare::kPeak}},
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
      EXPECT_GE(shares[i].rate, limits.floor);
      EXPECT_LE(shares[i].rate, limits.peak);
      EXPECT_EQ(shares[i].why, c.why[i]);
      // Titles at even quality share one quantiser, and get the rate it gives.
      if (shares[i].why == TTitleShare::kEvenQuality)
        EXPECT_NEAR(static_cast<double>(shares[i].rate), RateAt(c.titles[i], shares[i].quantiser), 2.0);
    }
    // With a title free to take more, the budget is spent to within a bit a second.
    const bool anyFree = std::any_of(shares.begin(), shares.end(),
                                     [](const TTitleShare& s) { return s.why == TTitleShare::kEvenQuality; });
    if (anyFree) EXPECT_GE(Spent(shares, c.titles), budget - static_cast<double>(totalUs) * shares.size());
  }
}

// Alike titles come out at the even split; a title's share grows with its difficulty.
TEST(DiscBitAllocation, AlikeTitlesGetTheEvenSplitAndHarderGetsMore) {
  const std::vector<TRateLimits> l(2, {1500000, 7600000});
  auto same = ShareDiscBudget({Title(12e6), Title(12e6)}, l, 4500000, 2);
  EXPECT_NEAR(static_cast<double>(same[0].rate), 4500000, 2);
  EXPECT_EQ(same[0].rate, same[1].rate);
  auto mixed = ShareDiscBudget({Title(6e6), Title(18e6)}, l, 4500000, 2);
  EXPECT_LT(mixed[0].rate, 4500000);
  EXPECT_GT(mixed[1].rate, 4500000);
  EXPECT_DOUBLE_EQ(mixed[0].quantiser, mixed[1].quantiser);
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

// What is left is shared in proportion to the plan of the titles still to come; the
// last title gets all of it, and so does a single title (as without a plan).
TEST(DiscBitAllocation, ShareOfRemaining) {
  const std::vector<TTitleDifficulty> titles = {Title(1e6, 10), Title(1e6, 10), Title(1e6, 20)};
  const std::vector<TTitleShare> plan = {{2000000}, {6000000}, {4000000}};
  // planned bytes 20 : 60 : 80 (rate x seconds)
  EXPECT_EQ(ShareOfRemaining(plan, titles, 0, 160000), 20000);
  EXPECT_EQ(ShareOfRemaining(plan, titles, 1, 140000), 60000);  // the first undershot: the rest share it
  EXPECT_EQ(ShareOfRemaining(plan, titles, 2, 77777), 77777);
  EXPECT_EQ(ShareOfRemaining({{3000000}}, {Title(1e6)}, 0, 123456), 123456);
  EXPECT_EQ(ShareOfRemaining(plan, titles, 1, -5), 0);
}

}  // namespace
}  // namespace vidoria
