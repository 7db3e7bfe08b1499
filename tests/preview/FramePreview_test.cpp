// The preview panel's pictures: seeking to a second shows that second, and files that
// cannot be shown say why.

#include "preview/U_FramePreview.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

// Averages plane 0 over width*height samples, stepping rows by linesize[0] so any row padding is
// left out of the sum.
double MeanLuma(const TQorPlanarPicture& f) {
  double sum = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) sum += f.planes[0][y * f.linesize[0] + x];
  return sum / (f.width * f.height);
}

TEST(FramePreview, SeekingToASecondShowsThatSecond) {
  test::TempDir dir;
  const fs::path clip = dir / "steps.mp4";
  // Brightness 30, 70, 110, ... from second to second, key pictures every 2.4 s.
  ASSERT_TRUE(test::MakeMedia(clip, "-f lavfi -i nullsrc=s=64x48:r=25:d=6 -vf \"geq=lum='30+40*floor(T)':cb=128:cr=128\" "
                                    "-c:v libx264 -preset veryfast -bf 2 -g 60 -pix_fmt yuv420p"));
  TFramePreview p;
  std::string error;
  ASSERT_TRUE(p.Open(clip, error)) << error;
  EXPECT_NEAR(p.Duration() / 1e6, 6.0, 0.1);
  // The seconds are visited out of order, so both backward and forward seeks are made across the
  // key pictures at 0, 2.4 and 4.8 s.
  for (int s : {3, 0, 5, 1, 4, 2}) {
    // The middle of each second, e.g. s=3 asks for 3500000 µs, where the brightness is 30+40*3 =
    // 150.
    const TPreviewPicture* f = p.PictureAt(s * 1000000 + 500000, error);
    ASSERT_NE(f, nullptr) << error;
    // 6 levels of slack allow for coding loss; neighbouring seconds differ by 40.
    EXPECT_NEAR(MeanLuma(f->planes), 30 + 40 * s, 6) << "second " << s;
  }
}

TEST(FramePreview, FilesThatCannotBeShownSayWhy) {
  test::TempDir dir;
  const fs::path sound = dir / "sound.mp3";
  ASSERT_TRUE(test::MakeMedia(sound, "-f lavfi -i sine=d=1"));
  // 4096 bytes of 0x1a followed by text, which no demuxer recognises as a container.
  test::WriteFile(dir / "broken.mkv", std::string(4096, '\x1a') + "garbage");
  struct Case {
    fs::path file;
    const char* reason;
  };
  for (const Case& c : {Case{sound, "holds no picture"}, Case{dir / "broken.mkv", "can't be read"},
                        Case{dir / "missing.mkv", "can't be read"}}) {
    TFramePreview p;
    std::string error;
    EXPECT_FALSE(p.Open(c.file, error)) << c.file;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // After a failed Open no picture is ever returned.
    EXPECT_EQ(p.PictureAt(0, error), nullptr);
  }
}

}  // namespace
}  // namespace vidoria
