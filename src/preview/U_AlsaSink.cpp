#include "preview/U_AudioSink.h"

#include <alsa/asoundlib.h>

namespace vidoria {
namespace {

class TAlsaSink : public IAudioSink {
 public:
  ~TAlsaSink() override {
    if (pcm_) snd_pcm_close(pcm_);
  }

  bool Open(int sampleRate, int channels, std::string& error) override {
    int r = snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (r < 0) {
      pcm_ = nullptr;
      error = std::string("no sound device to play on (ALSA \"default\": ") + snd_strerror(r) + ")";
      return false;
    }
    // Half a second of buffer: enough to ride over a slow decode, short enough that
    // Stop is heard at once (Drop discards it anyway).
    r = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                           static_cast<unsigned>(sampleRate), 1, 500000);
    if (r < 0) {
      error = std::string("the sound device refuses the format: ") + snd_strerror(r);
      snd_pcm_close(pcm_);
      pcm_ = nullptr;
      return false;
    }
    channels_ = channels;
    return true;
  }

  bool Write(const int16_t* data, int64_t frames) override {
    while (pcm_ && frames > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(frames));
      if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);  // an underrun is not an end
      if (n < 0) return false;
      data += n * channels_;
      frames -= n;
    }
    return pcm_ != nullptr;
  }

  void Drop() override {
    if (pcm_) snd_pcm_drop(pcm_);
  }
  void Drain() override {
    if (pcm_) snd_pcm_drain(pcm_);
  }

 private:
  snd_pcm_t* pcm_ = nullptr;
  int channels_ = 2;
};

}  // namespace

std::unique_ptr<IAudioSink> MakeAlsaSink() { return std::make_unique<TAlsaSink>(); }

}  // namespace vidoria
