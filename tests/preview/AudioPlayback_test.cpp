// Playing one audio track of a file: decoded, converted to 16-bit stereo, paced by the
// sink; checked through a sink that counts what it gets.

#include "preview/U_Av_Audio_playback.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace vidoria {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts frames; with `realTime`, blocks as long as a sound card would take to play them.
struct CountingSink : IAudioSink {
  // Both stay 0 until the player calls Open, so Write never divides by a zero rate before Open has
  // run.
  int rate = 0, channels = 0;
  int64_t frames = 0;
  bool realTime = false, dropped = false, drained = false;
  // Points at the owning Player's counter, so the frame count outlives any sink the player makes
  // and destroys.
  int64_t* total;
  explicit CountingSink(int64_t* t, bool paced) : realTime(paced), total(t) {}
  bool Open(int r, int c, std::string&) override {
    rate = r;
    channels = c;
    return true;
  }
  bool Write(const int16_t*, int64_t n) override {
    frames += n;
    *total += n;
    // The sleep is the time the frames would take to play, e.g. 1024 frames at 48000 Hz gives
    // 1024*1000000/48000 = 21333 microseconds.
    if (realTime && rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / rate));
    return true;
  }
  void Drop() override { dropped = true; }
  void Drain() override { drained = true; }
};

// Wraps a TAVAudioStreamPlayer whose sinks are CountingSinks, and records the player's single stop
// report in ended, ok and error.
struct Player {
  TMainThreadDispatcher dispatcher;
  int64_t frames = 0;
  bool paced = false;
  // Declared after dispatcher, frames and paced, so those exist before the player is built. The
  // factory reads `paced` each time it is called, not at construction, which is why the tests can
  // set it after making a Player.
  TAVAudioStreamPlayer player{dispatcher, [this] { return std::make_unique<CountingSink>(&frames, paced); }};
  bool ended = false, ok = false;
  std::string error;
  Player() {
    player.OnStopped = [this](bool result, const std::string& why) {
      ended = true;
      ok = result;
      error = why;
    };
  }
  // OnStopped sets `ended`, so the loop ends once the stop report has been handled or the limit
  // passes. Callers must check `ended` themselves, since a timeout returns silently.
  void WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = Clock::now() + limit;
    while (!ended && Clock::now() < until) dispatcher.WaitAndDrain(std::chrono::milliseconds(20));
  }
};

// Every kind of track plays in full: duration x rate frames, to within one device period.
TEST(AudioPlayback, EveryTrackKindPlaysToTheEnd) {
  test::TempDir dir;
  struct Case {
    const char* file;
    const char* codec;
    int rate;
  };
  // Each case names the file, the encoder options for it and the sample rate the sine is made at.
  for (const Case& c : {Case{"six.ac3", "-ac 6 -c:a ac3", 48000}, Case{"core.dts", "-ac 2 -c:a dca -strict -2", 48000},
                        Case{"song.mp3", "-ac 2 -c:a libmp3lame", 44100}, Case{"song.flac", "-ac 2 -c:a flac", 44100}}) {
    const fs::path file = dir / c.file;
    // A 3 s sine at the case's rate; at 48000 Hz the player should then write about 144000 frames.
    ASSERT_TRUE(test::MakeMedia(file, "-f lavfi -i sine=d=3:sample_rate=" + std::to_string(c.rate) + " " + c.codec));
    Player p;
    std::string error;
    ASSERT_TRUE(p.player.Create(file, 0, error)) << error;
    ASSERT_TRUE(p.player.Play());
    p.WaitForEnd();
    ASSERT_TRUE(p.ended) << c.file;
    EXPECT_TRUE(p.ok) << c.file << ": " << p.error;
    // 4096 frames of slack, e.g. 144000 ± 4096 for the 48 kHz cases.
    EXPECT_NEAR(static_cast<double>(p.frames), 3.0 * c.rate, 4096) << c.file;
  }
}

TEST(AudioPlayback, StopTakesEffectAtOnceAndDestroyingMidPlayIsClean) {
  test::TempDir dir;
  const fs::path file = dir / "long.mp3";
  ASSERT_TRUE(test::MakeMedia(file, "-f lavfi -i sine=d=20 -c:a libmp3lame"));
  {
    Player p;
    // Paced writes take real time, so after 300 ms only about that much of the 20 s file has been
    // written when Stop is called.
    p.paced = true;
    std::string error;
    ASSERT_TRUE(p.player.Create(file, 0, error)) << error;
    ASSERT_TRUE(p.player.Play());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = Clock::now();
    p.player.Stop();
    p.WaitForEnd(std::chrono::seconds(5));
    ASSERT_TRUE(p.ended);
    // The stop report must come back within 500 ms of asking.
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
    EXPECT_FALSE(p.player.Playing());
    // 88200 frames is two seconds at 44100 Hz, far short of the file's 20 s.
    EXPECT_LT(p.frames, 44100 * 2) << "stopped long before the end";
  }
  {
    Player p;
    p.paced = true;
    std::string error;
    ASSERT_TRUE(p.player.Create(file, 0, error));
    ASSERT_TRUE(p.player.Play());
    // Leaving the scope destroys the members in reverse order, so the player goes first while the
    // dispatcher and the frame counter it uses still exist.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }  // destroyed while playing
}

TEST(AudioPlayback, WhatCannotPlayIsSaid) {
  test::TempDir dir;
  const fs::path silent = dir / "silent.mkv";
  ASSERT_TRUE(test::MakeMedia(silent, "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4"));
  Player p;
  std::string error;
  // The file holds only a video stream, so Create must fail and say why.
  EXPECT_FALSE(p.player.Create(silent, 0, error));
  EXPECT_NE(error.find("has no audio stream"), std::string::npos) << error;
  EXPECT_FALSE(p.player.Play());
  // A path that does not exist must also make Create fail.
  EXPECT_FALSE(p.player.Create(dir / "missing.mp3", 0, error));

  // The real device: a machine without a sound card says so.
  auto alsa = MakeAlsaSink();
  // The check only means something where no device opens, so it is skipped where one does.
  if (alsa->Open(48000, 2, error)) GTEST_SKIP() << "this machine has a sound device";
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vidoria
