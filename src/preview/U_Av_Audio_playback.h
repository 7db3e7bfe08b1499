#pragma once
// Listening to one audio track of a file before converting it: the track is decoded on a
// thread of its own, converted to interleaved 16-bit stereo (decoders give planar float,
// and a sound card's 5.1 channel order is not the file's), and played through a sink
// whose blocking writes pace the decoding.

#include "platform/Dispatcher.h"
#include "preview/U_AudioSink.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vidoria {

class TAVAudioStreamPlayer {
 public:
  using TSinkFactory = std::function<std::unique_ptr<IAudioSink>()>;

  // Events reach the owner through `dispatcher`, on its thread.
  explicit TAVAudioStreamPlayer(TMainThreadDispatcher& dispatcher, TSinkFactory sink = MakeAlsaSink);
  // Stops and waits for the thread before the file closes.
  ~TAVAudioStreamPlayer();
  TAVAudioStreamPlayer(const TAVAudioStreamPlayer&) = delete;
  TAVAudioStreamPlayer& operator=(const TAVAudioStreamPlayer&) = delete;

  // Chooses audio stream `audioNumber` (counted among the file's audio streams, modulo 8)
  // of `file` and its spanned parts. False, with `error`, when the file cannot be read or
  // has no such stream.
  bool Create(const std::filesystem::path& file, int audioNumber, std::string& error);
  // Starts playing; false when nothing was created or it plays already.
  bool Play();
  // Asks the thread to stop and returns at once; it ends within a packet.
  void Stop();
  bool Playing() const { return playing_.load(); }
  // Frames handed to the sink so far (at the track's own sample rate).
  int64_t FramesPlayed() const { return frames_.load(); }
  int SampleRate() const { return sampleRate_; }

  std::function<void()> OnStarted;
  // The end: played through (true), stopped (true) or failed (false, with the reason).
  std::function<void(bool ok, const std::string& error)> OnStopped;

 private:
  bool PlayLoop(std::string& error);
  void Join();

  TMainThreadDispatcher& dispatcher_;
  TSinkFactory sinkFactory_;
  std::filesystem::path file_;
  int streamIndex_ = -1;
  int sampleRate_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false}, playing_{false};
  std::atomic<int64_t> frames_{0};
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace vidoria
