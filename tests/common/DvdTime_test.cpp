#include "common/U_DvdTime.h"

#include <gtest/gtest.h>

using namespace vidoria;

// The one time-code encoder the IFO tables and the navigation packs share: each field
// in BCD, the rate code in the frames byte, and the largest time each rate holds.
TEST(DvdTime, FieldsAreBcdWithTheRateCodeInTheFramesByte) {
  struct {
    int64_t frames;
    unsigned rate;
    uint32_t code;
  } const cases[] = {
      {0, 25, 0x00000040u},
      {0, 30, 0x000000C0u},
      {24, 25, 0x00000064u},  // the last frame of a second at 25
      {29, 30, 0x000000E9u},  // ... and at 30
      {25, 25, 0x00000140u},  // a whole second carries
      {((1 * 60 + 2) * 60 + 3) * 25 + 4, 25, 0x01020344u},
      {((12 * 60 + 34) * 60 + 56) * 30 + 17, 30, 0x123456D7u},
      {MaxDvdTimeFrames(25), 25, 0x99595964u},
      {MaxDvdTimeFrames(30), 30, 0x995959E9u},
  };
  for (const auto& c : cases) EXPECT_EQ(DvdTimeBcd(c.frames, c.rate), c.code) << c.frames << " frames at " << c.rate;
  EXPECT_EQ(MaxDvdTimeFrames(25) + 1, int64_t{100} * 3600 * 25) << "one frame more is 100 hours";
  EXPECT_EQ(Bcd(59), 0x59);
}
