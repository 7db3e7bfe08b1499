#pragma once
// Where played sound goes: the sound card through ALSA's "default" device, or a stand-in
// in tests. Samples arrive as interleaved signed 16-bit frames; Write blocks while the
// device's buffer is full, which paces the player.

#include <cstdint>
#include <memory>
#include <string>

namespace vidoria {

class IAudioSink {
 public:
  virtual ~IAudioSink() = default;
  // False, with `error` saying why, when the device cannot play this format.
  virtual bool Open(int sampleRate, int channels, std::string& error) = 0;
  // Plays `frames` frames; false when the device failed.
  virtual bool Write(const int16_t* interleaved, int64_t frames) = 0;
  // Stops at once, dropping what is queued.
  virtual void Drop() = 0;
  // Waits until everything queued has been played.
  virtual void Drain() = 0;
};

// ALSA's "default" PCM device; Open fails with a clear message on a machine without one.
std::unique_ptr<IAudioSink> MakeAlsaSink();

}  // namespace vidoria
