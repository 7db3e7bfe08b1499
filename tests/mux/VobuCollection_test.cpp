#include "mux/U_VobuCollection.h"

#include <gtest/gtest.h>

using namespace vidoria;

namespace {

// `count` VOBUs of half a second, 10 sectors each; the first `firstCell` in cell 1,
// the rest in cell 2.
TVobuCollection HalfSecondVobus(int count, int firstCell) {
  TVobuCollection c;
  for (int k = 0; k < count; ++k) {
    TVobuData v;
    v.CellId = k < firstCell ? 1 : 2;
    v.VobId = 1;
    v.StartSector = static_cast<uint32_t>(10 * k);
    v.StartTime = int64_t{45000} * k;
    v.EndTime = v.StartTime + 45000;
    c.AddVobu(v, 10);
  }
  return c;
}

}  // namespace

TEST(VobuCollection, TimeMap) {
  // 10 s in 4 s units: 2.5 entries, halves to even gives 2.
  const TVobuCollection c = HalfSecondVobus(20, 10);
  EXPECT_EQ(c.LastSector, 199);
  EXPECT_EQ(c.TotalDurationMs(), 10000);
  EXPECT_EQ(c.TotalFrames(), 250);
  const auto map = c.TimeMap(4);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->Unit, 4);
  EXPECT_EQ(map->FrameRate, 25);
  // At 4 s VOBU 8 starts (cell 1): the entry is VOBU 7. At 8 s VOBU 16 (cell 2): the
  // entry is VOBU 15, marked because the cell changed.
  EXPECT_EQ(map->Entries, (std::vector<uint32_t>{70, 0x80000000u | 150}));
}

TEST(VobuCollection, TimeMapOfShortRuns) {
  // 2.5 s: one entry, and no VOBU starts at 4 s; the entry names the last VOBU, not 0.
  const auto map = HalfSecondVobus(5, 5).TimeMap(4);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->Entries, std::vector<uint32_t>{40});
  // 1.5 s: no map at all.
  EXPECT_FALSE(HalfSecondVobus(3, 3).TimeMap(4));
  EXPECT_FALSE(TVobuCollection().TimeMap(4));
}

TEST(VobuCollection, StreamAttributesAndControlWords) {
  TVobuCollection c;
  EXPECT_TRUE(c.RegisterAudioStream(0, AV_CODEC_ID_AC3, 6, "EN"));
  EXPECT_FALSE(c.RegisterAudioStream(0, AV_CODEC_ID_AC3, 6, "en"));  // counted once
  EXPECT_TRUE(c.RegisterAudioStream(1, AV_CODEC_ID_MP2, 2, ""));
  EXPECT_EQ(c.AudioStreamCount, 2);
  EXPECT_EQ(c.AudioAttributes(0), (std::array<uint8_t, 8>{0x04, 0x05, 'e', 'n', 0, 0, 0, 0}));
  EXPECT_EQ(c.AudioAttributes(1), (std::array<uint8_t, 8>{0x40, 0x01, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c.AudioAttributes(2), (std::array<uint8_t, 8>{}));
  EXPECT_EQ(c.AudioControl(1), 0x8100);
  EXPECT_EQ(c.AudioControl(2), 0);
  EXPECT_EQ(AudioCodingOf(AV_CODEC_ID_DTS), AC_DTS);
  EXPECT_EQ(AudioCodingOf(AV_CODEC_ID_PCM_S16BE), AC_LPCM);

  c.RegisterSubpictureStream(3, "");
  c.RegisterSubpictureStream(1, "fr");
  EXPECT_EQ(c.PresentSubpictureCount(), 2u);
  EXPECT_EQ(c.SubpictureAttributes(3), (std::array<uint8_t, 6>{}));
  EXPECT_EQ(c.SubpictureAttributes(1), (std::array<uint8_t, 6>{1, 0, 'f', 'r', 0, 0}));
  EXPECT_EQ(c.SubpictureControl(3), 0x83030303u);
  EXPECT_EQ(c.SubpictureControl(0), 0u);
  c.SubpictureModes[3] = {true, false, false, true};
  EXPECT_EQ(c.SubpictureControl(3), 0x83000003u);

  // What a track is for goes into byte 5 of its record.
  EXPECT_TRUE(c.RegisterAudioStream(2, AV_CODEC_ID_AC3, 2, "en", ACE_DIRECTORS_COMMENTS));
  EXPECT_EQ(c.AudioAttributes(2), (std::array<uint8_t, 8>{0x04, 0x01, 'e', 'n', 0, ACE_DIRECTORS_COMMENTS, 0, 0}));
  c.RegisterSubpictureStream(4, "en", SCE_NORMAL_CAPTIONS);
  EXPECT_EQ(c.SubpictureAttributes(4), (std::array<uint8_t, 6>{1, 0, 'e', 'n', 0, SCE_NORMAL_CAPTIONS}));

  c.Clear();
  EXPECT_EQ(c.AudioStreamCount, 0);
  EXPECT_EQ(c.AudioCodeExtension[2], 0) << "forgotten with the streams";
  EXPECT_EQ(c.SubpictureCodeExtension[4], 0);
  EXPECT_TRUE(c.RegisterAudioStream(0, AV_CODEC_ID_AC3, 2, "de"));
  EXPECT_EQ(c.DefaultSubpictureStream, -1);
}
