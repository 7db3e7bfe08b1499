/*
 * Plays one audio stream of a file on a worker thread. Create checks the file and picks the
 * stream. Play starts the thread, which opens its own input in PlayLoop, decodes, converts every
 * frame to 16-bit stereo and blocks in the sink's Write. Stop only sets a flag the loop polls, and
 * Create and the destructor both stop and join first. The end is reported through the dispatcher,
 * and the alive_ token keeps that report from reaching a destroyed player.
 */
#include "preview/U_Av_Audio_playback.h"

#include "input/U_AvUtils.h"
#include "input/U_av_inputs.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <vector>

namespace vidoria {
namespace {
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
}  // namespace

TAVAudioStreamPlayer::TAVAudioStreamPlayer(TMainThreadDispatcher& dispatcher, TSinkFactory sink)
    : dispatcher_(dispatcher), sinkFactory_(std::move(sink)) {}

TAVAudioStreamPlayer::~TAVAudioStreamPlayer() {
  Stop();
  Join();
}

void TAVAudioStreamPlayer::Join() {
  if (thread_.joinable()) thread_.join();
}

bool TAVAudioStreamPlayer::Create(const std::filesystem::path& file, int audioNumber, std::string& error) {
  Stop();
  Join();
  TAv_input_file in;
  in.Cluster.LoadSpannedSet(file);
  if (in.Cluster.Count() == 0 || !in.Open()) {
    error = "\"" + file.string() + "\" can't be read";
    return false;
  }
  const auto& audio = in.Facts().AudioStreams;
  if (audio.empty()) {
    error = "\"" + file.string() + "\" has no audio stream";
    return false;
  }
  // With audioNumber 3 and two audio streams, 3 % 8 = 3 and 3 % 2 = 1, so the second stream is
  // chosen.
  streamIndex_ = audio[static_cast<size_t>(audioNumber % 8) % audio.size()];
  sampleRate_ = in.Stream(streamIndex_)->codecpar->sample_rate;
  file_ = file;
  return true;
}

bool TAVAudioStreamPlayer::Play() {
  if (streamIndex_ < 0 || playing_.load()) return false;
  // The old thread must be joined before thread_ is assigned, since assigning over a joinable
  // std::thread terminates the program.
  Join();  // a thread that ended on its own
  stop_ = false;
  frames_ = 0;
  playing_ = true;
  if (OnStarted) OnStarted();
  thread_ = std::thread([this] {
    std::string error;
    const bool ok = PlayLoop(error);
    playing_ = false;
    // The weak pointer expires when the player is destroyed, so a report still queued then is
    // dropped and never calls into freed memory.
    dispatcher_.Post([this, alive = std::weak_ptr<char>(alive_), ok, error] {
      if (alive.lock() && OnStopped) OnStopped(ok, error);
    });
  });
  return true;
}

void TAVAudioStreamPlayer::Stop() { stop_ = true; }

bool TAVAudioStreamPlayer::PlayLoop(std::string& error) {
  // The thread's own input: the main thread never touches it.
  TAv_input_file in;
  in.Cluster.LoadSpannedSet(file_);
  if (in.Cluster.Count() == 0 || !in.Open()) {
    error = "\"" + file_.string() + "\" can't be read";
    return false;
  }
  const AVStream* st = in.Stream(streamIndex_);
  const AVCodec* codec = st ? avcodec_find_decoder(st->codecpar->codec_id) : nullptr;
  AvCodecContextPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0 || avcodec_open2(dec.get(), codec, nullptr) < 0) {
    error = "no decoder for the audio track";
    return false;
  }
  dec->pkt_timebase = st->time_base;
  std::unique_ptr<IAudioSink> sink = sinkFactory_ ? sinkFactory_() : nullptr;
  // A stream that reports no rate is played at 48000 Hz. The converter resamples to whatever rate
  // the sink was opened with.
  const int rate = dec->sample_rate > 0 ? dec->sample_rate : 48000;
  if (!sink || !sink->Open(rate, 2, error)) {
    if (error.empty()) error = "no sound output";
    return false;
  }
  std::unique_ptr<SwrContext, SwrDeleter> swr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  std::vector<int16_t> pcm;
  AvPacketPtr pkt = MakePacket();
  AvFramePtr frame = MakeFrame();
  bool failed = false;

  auto play = [&](AVFrame* f) {
    if (!swr) {
      SwrContext* s = nullptr;
      AVChannelLayout in = f->ch_layout;
      // A layout with no channel order is replaced by the default for its channel count, at least
      // one, so the converter can map it onto stereo.
      if (in.nb_channels <= 0 || in.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&in, std::max(1, f->ch_layout.nb_channels));
      if (swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_S16, rate, &in, static_cast<AVSampleFormat>(f->format),
                              f->sample_rate, 0, nullptr) < 0 ||
          swr_init(s) < 0) {
        swr_free(&s);
        error = "the audio track's samples can't be converted for playing";
        return false;
      }
      swr.reset(s);
    }
    // This is an upper bound on output frames, including what the converter still buffers. pcm
    // holds two samples per frame.
    const int room = swr_get_out_samples(swr.get(), f->nb_samples);
    if (room <= 0) return true;
    pcm.resize(static_cast<size_t>(room) * 2);
    uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data());
    const int got = swr_convert(swr.get(), &out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got < 0) return true;  // one bad frame is skipped
    if (!sink->Write(pcm.data(), got)) {
      error = "the sound device failed";
      return false;
    }
    frames_ += got;
    return true;
  };
  auto receive = [&]() {
    while (!stop_.load() && avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
      const bool ok = play(frame.get());
      av_frame_unref(frame.get());
      if (!ok) return false;
    }
    return true;
  };

  while (!stop_.load() && !failed && in.ReadPacket(pkt.get()) >= 0) {
    if (pkt->stream_index == streamIndex_ && avcodec_send_packet(dec.get(), pkt.get()) >= 0) failed = !receive();
    av_packet_unref(pkt.get());
  }
  // On Stop the queued sound is dropped rather than drained, and the run still counts as a
  // success.
  if (stop_.load()) {
    sink->Drop();
    return true;
  }
  // A null packet flushes the decoder, so its last frames are played too.
  if (!failed && avcodec_send_packet(dec.get(), nullptr) >= 0) failed = !receive();
  if (!failed && swr) {
    // What the converter still holds, then everything the device has queued.
    uint8_t* out = nullptr;
    pcm.resize(8192);
    out = reinterpret_cast<uint8_t*>(pcm.data());
    // With no input the converter flushes up to 4096 buffered stereo frames, which fill the 8192
    // samples just sized.
    const int got = swr_convert(swr.get(), &out, 4096, nullptr, 0);
    if (got > 0 && sink->Write(pcm.data(), got)) frames_ += got;
  }
  if (!stop_.load()) sink->Drain();
  return !failed;
}

}  // namespace vidoria
