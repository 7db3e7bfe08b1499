#include "engine/U_FrameSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vidoria {
namespace {

// The source picture (by index) that each output picture shows, for pictures that start
// at `times` (µs) and a last one lasting `lastDuration`.
std::vector<int> Shown(AVRational rate, const std::vector<int64_t>& times, int64_t lastDuration) {
  TFrameSelector sel(rate);
  std::vector<int> out;
  for (size_t i = 0; i < times.size(); ++i) {
    const int64_t n = sel.Next(times[i]);
    const int held = i == 0 ? 0 : static_cast<int>(i) - 1;  // before the first: itself
    out.insert(out.end(), static_cast<size_t>(n), held);
  }
  out.insert(out.end(), static_cast<size_t>(sel.Finish(lastDuration)), static_cast<int>(times.size()) - 1);
  EXPECT_EQ(sel.Emitted(), static_cast<int64_t>(out.size()));
  return out;
}

std::vector<int64_t> Steady(double fps, int count, int64_t start = 0, int64_t jitter = 0) {
  std::vector<int64_t> t;
  for (int i = 0; i < count; ++i) t.push_back(start + std::llround(i * 1e6 / fps) + (i % 2 ? jitter : -jitter));
  return t;
}

TEST(FrameSelector, ShowsThePictureOnScreenAtEachOutputMoment) {
  struct Case {
    const char* name;
    AVRational rate;
    std::vector<int64_t> times;
    int64_t lastDuration;
    std::vector<int> shown;
  };
  const Case cases[] = {
      {"same rate", {25, 1}, Steady(25, 5), 40000, {0, 1, 2, 3, 4}},
      {"same rate, stamps jittering by 2 ms", {25, 1}, Steady(25, 5, 0, 2000), 40000, {0, 1, 2, 3, 4}},
      {"halved: every other picture, evenly", {25, 1}, Steady(50, 8), 20000, {1, 3, 5, 7}},
      {"29.97 to 25: one in six dropped", {25, 1}, Steady(30000.0 / 1001, 12), 33367, {0, 1, 2, 4, 5, 6, 7, 8, 10, 11}},
      {"10 fps: each shown 2 or 3 times", {25, 1}, Steady(10, 4), 100000, {0, 0, 1, 1, 1, 2, 2, 3, 3, 3}},
      {"film to its own rate", {24000, 1001}, Steady(24000.0 / 1001, 4), 41708, {0, 1, 2, 3}},
      {"a start 100 ms in is filled by the first picture", {25, 1}, Steady(25, 3, 100000), 40000, {0, 0, 0, 1, 2}},
      {"a hole is held by the picture before it", {25, 1}, {0, 40000, 200000, 240000}, 40000, {0, 1, 1, 1, 1, 2, 3}},
      {"a stamp that steps back counts as the one before", {25, 1}, {0, 40000, 30000, 120000}, 40000,
       {0, 2, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.rate, c.times, c.lastDuration), c.shown) << c.name;
}

// Over a long title the output keeps exactly to the source's clock: as many pictures as
// the duration holds at the output rate, whatever the source rate.
TEST(FrameSelector, KeepsTheOutputOnTheSourceClock) {
  for (double fps : {10.0, 15.0, 24000.0 / 1001, 25.0, 30000.0 / 1001, 30.0, 50.0, 60000.0 / 1001}) {
    for (AVRational rate : {AVRational{25, 1}, AVRational{30000, 1001}}) {
      const int count = static_cast<int>(std::lround(fps * 600));  // ten minutes
      const auto shown = Shown(rate, Steady(fps, count), std::llround(1e6 / fps));
      EXPECT_NEAR(static_cast<double>(shown.size()), 600 * av_q2d(rate), 1.0) << fps;
      // Output picture k shows the source picture on screen in the middle of its period.
      for (size_t k = 0; k < shown.size(); k += 97) {
        const double middle = (static_cast<double>(k) + 0.5) / av_q2d(rate);
        EXPECT_EQ(shown[k], std::min(count - 1, static_cast<int>(std::floor(middle * fps + 1e-9)))) << fps << " at " << k;
      }
    }
  }
}

}  // namespace
}  // namespace vidoria
