#include "subtitles/U_BitmapEvent.h"

#include <gtest/gtest.h>

namespace vidoria {
namespace {

// A rect of `w` x `h` filled with palette index 1, with index 2 on its first row and
// index 3 on its first pixel; index 0 is transparent.
TBitmapRect Rect(int x, int y, int w, int h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h), 1);
  std::fill_n(pixels.begin(), w, 2);
  pixels[0] = 3;
  TBitmapRect r;
  r.X = x;
  r.Y = y;
  r.Colours[0] = 0x00000000;  // transparent
  r.Colours[1] = 0xFFFFFFFF;  // white
  r.Colours[2] = 0xFF000000;  // black
  r.Colours[3] = 0xFFFF0000;  // red
  r.Colours[4] = 0xFFFF0101;  // nearly red, as often as red: the first one wins
  r.SetPixels(pixels.data(), w, h, w);
  return r;
}

TEST(BitmapEvent, RowsRoundTripThroughTheirRuns) {
  std::vector<uint8_t> pixels(600);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i < 290 ? 7 : i % 3);
  TBitmapRect r;
  r.SetPixels(pixels.data(), 300, 2, 300);
  std::vector<uint8_t> row(300);
  for (int y = 0; y < 2; ++y) {
    r.ExpandRow(y, row.data());
    EXPECT_TRUE(std::equal(row.begin(), row.end(), pixels.begin() + y * 300)) << "row " << y;
  }
}

// The source canvas fills the picture between the bands; the picture covers the
// visible pixels only.
TEST(BitmapEvent, ScaledOntoThePictureBetweenTheBands) {
  struct Case {
    int canvasW, canvasH;
    TSttPictureArea area;
    int rx, ry, rw, rh;
    int x, y, w, h;
  } cases[] = {
      {720, 576, {720, 576, 0, 0, 0, 0}, 100, 500, 200, 40, 100, 500, 200, 40},
      {1920, 1080, {720, 576, 0, 72, 0, 72}, 0, 0, 1920, 1080, 0, 72, 720, 432},
      {1920, 1080, {720, 480, 0, 64, 0, 64}, 960, 540, 480, 270, 360, 240, 180, 88},
      {720, 576, {720, 576, 88, 0, 88, 0}, 0, 0, 720, 576, 88, 0, 544, 576},
  };
  for (const Case& c : cases) {
    TBitmapEvent event;
    event.CanvasWidth = c.canvasW;
    event.CanvasHeight = c.canvasH;
    event.Rects.push_back(Rect(c.rx, c.ry, c.rw, c.rh));
    TFourColourPicture out;
    ASSERT_TRUE(ReduceBitmapEvent(event, c.area, out));
    EXPECT_EQ(out.Picture.X, c.x);
    EXPECT_EQ(out.Picture.Y, c.y);
    EXPECT_EQ(out.Picture.Width, c.w);
    EXPECT_EQ(out.Picture.Height, c.h);
  }
}

// The most used visible colour takes value 1, the next ones 2 and 3; transparent pixels
// are 0 and a colour beyond three takes the nearest kept one.
TEST(BitmapEvent, ReducedToFourValues) {
  TBitmapEvent event;
  TBitmapRect r = Rect(10, 20, 8, 4);
  std::vector<uint8_t> pixels = {3, 2, 2, 2, 2, 2, 2, 0,  //
                                 1, 1, 1, 1, 1, 1, 1, 0,  //
                                 1, 1, 1, 1, 1, 1, 1, 0,  //
                                 4, 1, 1, 1, 1, 1, 1, 0};
  r.SetPixels(pixels.data(), 8, 4, 8);
  event.Rects.push_back(r);
  TFourColourPicture out;
  ASSERT_TRUE(ReduceBitmapEvent(event, FullPictureArea(true), out));
  EXPECT_EQ(out.Picture.Width, 8);
  EXPECT_EQ(out.Picture.Colours[0] >> 24, 0xFFu) << "value 0 is invisible";
  EXPECT_EQ(out.Picture.Colours[1], 0x00FFFFFFu);
  EXPECT_EQ(out.Picture.Colours[2], 0x00000000u);
  EXPECT_EQ(out.Picture.Colours[3], 0x00FF0000u);
  const std::vector<uint8_t> expected = {3, 2, 2, 2, 2, 2, 2, 0,  //
                                         1, 1, 1, 1, 1, 1, 1, 0,  //
                                         1, 1, 1, 1, 1, 1, 1, 0,  //
                                         3, 1, 1, 1, 1, 1, 1, 0};
  EXPECT_EQ(out.Pixels, expected);
}

TEST(BitmapEvent, NothingVisibleGivesNoPicture) {
  TBitmapEvent event;
  TBitmapRect r;
  const std::vector<uint8_t> clear(16, 0);
  r.SetPixels(clear.data(), 4, 4, 4);
  event.Rects.push_back(r);
  TFourColourPicture out;
  EXPECT_FALSE(ReduceBitmapEvent(event, FullPictureArea(false), out));
}

// A forced event starts with the forced display command; its stop is the nearest
// whole frame.
TEST(BitmapEvent, UnitIsForcedAndStopsOnAFrame) {
  TBitmapEvent event;
  event.Forced = true;
  event.Rects.push_back(Rect(0, 0, 16, 4));
  TDVDPalette palette;
  TLoggingObject log;
  std::vector<uint8_t> unit;
  ASSERT_TRUE(BuildBitmapUnit(event, FullPictureArea(true), true, 1467, palette, log, unit));
  const size_t control = static_cast<size_t>(unit[2] << 8 | unit[3]);
  EXPECT_EQ(unit[control + 4], 0x00) << "forced start display";
  const size_t stop = static_cast<size_t>(unit[control + 2] << 8 | unit[control + 3]);
  EXPECT_EQ(unit[stop] << 8 | unit[stop + 1], StopDelay(1480, true));
  EXPECT_EQ(palette.Count(), 3u) << "white, black and red were added";
}

}  // namespace
}  // namespace vidoria
