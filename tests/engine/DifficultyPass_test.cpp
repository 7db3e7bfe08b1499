#include "engine/U_CodingToolChoice.h"
#include "engine/U_DifficultyPass.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace vidoria {
namespace {

// The exponent k of rate ~ q^-k that the tool choice reads from a measurement.
double Exponent(const TTitleDifficulty& d) { return ChooseCodingTools(eq_normal, &d, 4000000).exponent; }

// The pass on real pictures, in a container that declares its streams (Matroska) and in
// those whose streams appear only as they are read (MPEG transport and program streams),
// both as a disc
// of several titles measures them and as a lone title is measured: film grain counts as
// noisy, animation does not, whichever way the file is read.
TEST(DifficultyPass, TellsGrainFromCleanPicturesInEveryContainer) {
  test::TempDir tmp;
  const std::string encode = " -t 3 -c:v mpeg2video -g 1 -q:v 2 -an ";
  ASSERT_TRUE(test::MakeMedia(tmp / "grain.mkv",
                              "-f lavfi -i testsrc2=size=720x576:rate=25,gblur=sigma=1.5,"
                              "noise=c0s=16:c0f=t+u:c1s=6:c1f=t+u:c2s=6:c2f=t+u" + encode));
  ASSERT_TRUE(test::MakeMedia(tmp / "clean.mkv", "-f lavfi -i testsrc2=size=720x576:rate=25" + encode));
  for (const char* name : {"grain", "clean"})
    for (const char* container : {".ts", ".vob"})
      ASSERT_TRUE(test::MakeMedia(tmp / (name + std::string(container)),
                                  "-i " + test::Quoted(tmp / (std::string(name) + ".mkv")) + " -c copy"));

  struct Case {
    const char* file;
    bool noisy;
  };
  const Case cases[] = {{"grain.mkv", true},  {"grain.ts", true},  {"grain.vob", true},
                        {"clean.mkv", false}, {"clean.ts", false}, {"clean.vob", false}};
  const TProbeExtent extents[] = {{}, {1, 2}};
  for (const Case& c : cases)
    for (const TProbeExtent& extent : extents) {
      SCOPED_TRACE(std::string(c.file) + (extent.runs == 1 ? ", lone title" : ", one of several"));
      const auto d = MeasureDifficulty(tmp / c.file, 0, 3000000, true, nullptr, extent);
      ASSERT_TRUE(d.has_value());
      EXPECT_GT(d->rateLow, d->rateHigh);
      EXPECT_EQ(Exponent(*d) >= kNoisyExponent, c.noisy) << "k = " << Exponent(*d);
    }
}

// A file that is not what it says is not measured, and says so by giving nothing.
TEST(DifficultyPass, GivesNothingForAFileItCannotRead) {
  test::TempDir tmp;
  test::WriteFile(tmp / "notes.mkv", std::string(4096, 'x'));
  EXPECT_FALSE(MeasureDifficulty(tmp / "notes.mkv", 0, 3000000, true).has_value());
  EXPECT_FALSE(MeasureDifficulty(tmp / "absent.mkv", 0, 3000000, true, nullptr, {1, 2}).has_value());
}

}  // namespace
}  // namespace vidoria
