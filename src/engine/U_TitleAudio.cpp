#include "engine/U_TitleAudio.h"

#include "engine/U_MediaRules.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <vector>

namespace vidoria {

namespace {

constexpr int kAudioRate = 48000;

// A DTS core frame's size from its header (FSIZE, 14 bits after the first 46), 0 when
// the bytes are not a plausible header.
size_t DtsFrameSize(const uint8_t* h, size_t available) {
  if (available < 8) return 0;
  const uint64_t bits = (uint64_t{h[4]} << 24) | (uint64_t{h[5]} << 16) | (uint64_t{h[6]} << 8) | h[7];
  const size_t fsize = static_cast<size_t>((bits >> 4) & 0x3FFF) + 1;  // bits 46..59 of the frame
  return fsize >= 96 ? fsize : 0;
}

// What writing `wanted` samples to a fifo came to: it grows as needed, so fewer than
// `wanted` written means it could not.
int FifoResult(int written, int wanted) { return written < 0 || written >= wanted ? written : AVERROR(ENOMEM); }

// A DTS core frame lasts 512 samples at 48 kHz.
constexpr int64_t kDtsFrame90 = 960;

}  // namespace

void TTitleAudio::SwrDeleter::operator()(SwrContext* s) const { swr_free(&s); }
void TTitleAudio::FifoDeleter::operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
void TTitleAudio::BsfDeleter::operator()(AVBSFContext* b) const { av_bsf_free(&b); }

TTitleAudio::TTitleAudio(TAV_Input_Stream& stream, int outputIndex, int64_t start90, const TLoggingObject& log,
                         TTitleFailure& failure, TPacketOut out)
    : stream_(stream),
      outputIndex_(outputIndex),
      start90_(start90),
      log_(log),
      failure_(failure),
      out_(std::move(out)),
      decoder_(stream, log, failure) {}

TTitleAudio::~TTitleAudio() { av_channel_layout_uninit(&swrLayout_); }

// ---- set-up -------------------------------------------------------------------------

bool TTitleAudio::Open() {
  const AVCodecParameters* par = stream_.MediaStream()->codecpar;
  const int index = stream_.IndexInTitleSet;
  TAudioPlan plan = PlanAudio(par->codec_id, par->bit_rate, par->ch_layout.nb_channels, par->sample_rate);
  if (plan.copy && par->codec_id == AV_CODEC_ID_DTS) {
    // Only the frames tell their size: the first one decides (a stream keeps its size).
    const std::vector<uint8_t> start = stream_.InputFile->LeadingBytes(stream_.StreamIndex, 16384);
    const TDtsFrameShape first = FindDtsFrame(start.data(), start.size());
    plan = PlanAudio(par->codec_id, par->bit_rate, par->ch_layout.nb_channels, par->sample_rate, &first);
    if (plan.refused == AR_DTS_FRAMES && first.bytes == 0)
      log_.LogFmt(EVT_WARNING, "Stream #%d (DTS) can't be copied: no DTS core frame was found at its start. It is "
                  "encoded to AC-3 (%d channels, %d kbit/s)", index, plan.channels,
                  static_cast<int>(plan.bitrate / 1000));
    else if (plan.refused == AR_DTS_FRAMES)
      log_.LogFmt(EVT_WARNING, "Stream #%d (DTS) can't be copied: its frames of %d bytes and %d samples are not a "
                  "DVD's (1006 or 2013 bytes of 512 samples). It is encoded to AC-3 (%d channels, %d kbit/s)",
                  index, static_cast<int>(first.bytes), first.samples, plan.channels,
                  static_cast<int>(plan.bitrate / 1000));
  }
  if (plan.refused == AR_AC3_LIMITS)
    log_.LogFmt(EVT_WARNING, "Stream #%d (AC-3, %d Hz, %d kbit/s) can't be copied: a DVD takes AC-3 at 48 kHz up to "
                "448 kbit/s. It is encoded again (%d channels, %d kbit/s)", index, par->sample_rate,
                static_cast<int>(par->bit_rate / 1000), plan.channels, static_cast<int>(plan.bitrate / 1000));
  else if (plan.refused == AR_DTS_LIMITS)
    log_.LogFmt(EVT_WARNING, "Stream #%d (DTS, %d Hz, %d kbit/s) can't be copied: a DVD takes DTS at 48 kHz up to "
                "1536 kbit/s. It is encoded to AC-3 (%d channels, %d kbit/s)", index,
                par->sample_rate, static_cast<int>(par->bit_rate / 1000), plan.channels,
                static_cast<int>(plan.bitrate / 1000));
  copy_ = plan.copy;
  gapThreshold_ = GapThreshold(par->codec_id);
  if (copy_) {
    if (par->codec_id == AV_CODEC_ID_DTS && !OpenDtsCore()) return false;
    log_.LogFmt(EVT_INFO, "Output Stream#%d - %s (Copy)", outputIndex_, std::string(avcodec_get_name(par->codec_id)));
    return true;
  }
  return OpenEncoder(plan.channels, plan.bitrate) && decoder_.Open();
}

bool TTitleAudio::OpenEncoder(int channels, int64_t bitrate) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
  if (!codec) {
    log_.LogFmt(EVT_ERROR, "Unsupported encoder for output stream #%d", outputIndex_);
    return Check(AVERROR_ENCODER_NOT_FOUND, "avcodec_find_encoder", TTitleFailure::kNoEncoder);
  }
  enc_.reset(avcodec_alloc_context3(codec));
  if (!Made(enc_.get(), "avcodec_alloc_context3")) return false;
  AVCodecContext* e = enc_.get();
  e->sample_fmt = AV_SAMPLE_FMT_FLTP;
  e->sample_rate = kAudioRate;
  av_channel_layout_default(&e->ch_layout, channels);
  e->bit_rate = bitrate;
  e->time_base = {1, kAudioRate};
  if (const int r = avcodec_open2(e, codec, nullptr); r < 0) {
    log_.LogFmt(EVT_ERROR,
                "Error while opening encoder for stream #%d - maybe incorrect parameters such as bit_rate, frame_rate, "
                "frame_rate_base, width or height",
                outputIndex_);
    return Check(r, "avcodec_open2", TTitleFailure::kEncoderOpen);
  }
  fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, kAudioRate));
  if (!Made(fifo_.get(), "av_audio_fifo_alloc", TTitleFailure::kAudioFifo)) return false;
  log_.LogFmt(EVT_INFO, "Output Stream#%d - %s", outputIndex_, std::string(codec->long_name));
  return true;
}

// Players decode the DTS core; extensions (DTS-HD, XLL) are dropped on the way.
bool TTitleAudio::OpenDtsCore() {
  const AVBitStreamFilter* filter = av_bsf_get_by_name("dca_core");
  if (!Made(filter, "av_bsf_get_by_name(dca_core)")) return false;
  AVBSFContext* bsf = nullptr;
  if (!Check(av_bsf_alloc(filter, &bsf), "av_bsf_alloc")) return false;
  dtsCore_.reset(bsf);
  const AVStream* st = stream_.MediaStream();
  if (!Check(avcodec_parameters_copy(bsf->par_in, st->codecpar), "avcodec_parameters_copy")) return false;
  bsf->time_base_in = st->time_base;
  if (!Check(av_bsf_init(bsf), "av_bsf_init")) return false;
  static const uint8_t sync[] = {0x7F, 0xFE, 0x80, 0x01};
  dts_.SetHeader(sync, 4, DtsFrameSize);
  return true;
}

AVCodecID TTitleAudio::Codec() const { return copy_ ? stream_.MediaStream()->codecpar->codec_id : AV_CODEC_ID_AC3; }

int TTitleAudio::Channels() const {
  return copy_ ? stream_.MediaStream()->codecpar->ch_layout.nb_channels : enc_->ch_layout.nb_channels;
}

// ---- packets ------------------------------------------------------------------------

bool TTitleAudio::OnPacket(AVPacket& packet) {
  if (copy_) return Copy(packet);
  Sync();
  return decoder_.Decode(&packet, [this](AVFrame* frame) { return OnFrame(frame); });
}

bool TTitleAudio::Flush() {
  if (copy_) return !dtsCore_ || (CutDtsCore(nullptr) && EmitDtsFrames());
  return decoder_.Decode(nullptr, [this](AVFrame* frame) { return OnFrame(frame); }) && DrainFifo(true) &&
         Encode(nullptr);
}

// ---- copied ---------------------------------------------------------------------------

bool TTitleAudio::Copy(AVPacket& p) {
  if (dtsCore_) {
    // A packet without bytes would tell the filter that the stream has ended.
    if (p.size <= 0) return true;
    return CutDtsCore(&p) && EmitDtsFrames();
  }
  if (stream_.CurrentTime == kNoTime) return true;
  const int64_t pts = (stream_.CurrentTime + stream_.Delay) * 9 / 100 + start90_;
  const int64_t dur = p.duration > 0 ? ToMicroseconds(p.duration, stream_.MediaStream()->time_base) * 9 / 100 : 2880;
  return out_(p.data, static_cast<size_t>(p.size), pts, dur);
}

// Hands a packet (nullptr: the end) to the core filter, which takes its reference
// over, and the cores it gives to the re-cutter.
bool TTitleAudio::CutDtsCore(AVPacket* packet) {
  if (!Check(av_bsf_send_packet(dtsCore_.get(), packet), "av_bsf_send_packet")) return false;
  AvPacketPtr core = MakePacket();
  if (!Made(core.get(), "av_packet_alloc")) return false;
  for (;;) {
    const int r = av_bsf_receive_packet(dtsCore_.get(), core.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (!Check(r, "av_bsf_receive_packet")) return false;
    dts_.Push(core->data, static_cast<size_t>(core->size));
    av_packet_unref(core.get());
  }
}

// Every whole frame the re-cutter holds, each at its place on the frame clock.
bool TTitleAudio::EmitDtsFrames() {
  std::vector<uint8_t> frame;
  while (dts_.Pop(frame)) {
    const int64_t pts = stream_.Delay * 9 / 100 + kDtsFrame90 * dtsFrames_++ + start90_;
    if (!out_(frame.data(), frame.size(), pts, kDtsFrame90)) return false;
  }
  return true;
}

// ---- encoded ----------------------------------------------------------------------------

// Before a packet is decoded: a gap between the audio decoded so far and the packet's
// time larger than the codec's threshold becomes silence, so the track stays in step
// with the picture. The silence goes before the packet's samples: measured after them
// (expected minus decoded time, the same amount) it would land one packet late and the
// packet's sound would play early, at the start of the gap.
void TTitleAudio::Sync() {
  TAV_Input_Stream& s = stream_;
  if (!s.TimestampValid || !s.DurationValid || gapThreshold_ <= 0 || s.DecodedTime == kNoTime) return;
  const int64_t gap = s.CurrentTime - s.DecodedTime;
  if (gap <= gapThreshold_) return;
  log_.LogFmt(EVT_INFO, "Stream #%d - Audio sync at %.2f ms: %.2f ms added", s.IndexInTitleSet, s.DecodedTime / 1000.0,
              gap / 1000.0);
  s.DecodedTime = s.CurrentTime;
  syncOffset_ += gap;
}

bool TTitleAudio::OnFrame(AVFrame* f) {
  if (f->sample_rate > 0) {
    const int64_t us = int64_t{f->nb_samples} * 1000000 / f->sample_rate;
    stream_.DecodedTime = (stream_.DecodedTime == kNoTime ? 0 : stream_.DecodedTime) + us;
  }
  if (syncOffset_ > 0) {
    if (!PushSilence(syncOffset_)) return false;
    syncOffset_ = 0;
  }
  if (!swr_ || !ResamplerFits(*f)) {
    // The sound changed its channels, rate or sample format (a broadcast's programme
    // and its adverts): what the resampler still holds goes first, then a resampler for
    // the new sound. Read as the old one, its samples would come out at the wrong speed,
    // or be read from channels the frame does not have.
    if (swr_ && !Resample(nullptr)) return false;
    if (!OpenResampler(*f)) return false;
  }
  return Resample(f) && DrainFifo(false);
}

// A frame (nullptr: what the resampler still holds) into the fifo at the encoder's rate.
bool TTitleAudio::Resample(AVFrame* f) {
  const int samples = f ? f->nb_samples : 0;
  const int maxOut = swr_get_out_samples(swr_.get(), samples);
  if (!Check(maxOut, "swr_get_out_samples", TTitleFailure::kResampler)) return false;
  if (!f && maxOut == 0) return true;
  AvFramePtr res = MakeFrame();
  if (!Made(res.get(), "av_frame_alloc")) return false;
  res->format = AV_SAMPLE_FMT_FLTP;
  res->nb_samples = std::max(maxOut, 1);
  if (!Check(av_channel_layout_copy(&res->ch_layout, &enc_->ch_layout), "av_channel_layout_copy") ||
      !Check(av_frame_get_buffer(res.get(), 0), "av_frame_get_buffer"))
    return false;
  const int got = swr_convert(swr_.get(), res->extended_data, res->nb_samples,
                              f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, samples);
  if (!Check(got, "swr_convert", TTitleFailure::kResampler)) return false;
  if (got > 0) {
    const int written = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(res->extended_data), got);
    if (!Check(FifoResult(written, got), "av_audio_fifo_write", TTitleFailure::kAudioFifo)) return false;
  }
  return true;
}

bool TTitleAudio::ResamplerFits(const AVFrame& f) const {
  return f.sample_rate == swrRate_ && f.format == swrFormat_ && av_channel_layout_compare(&f.ch_layout, &swrLayout_) == 0;
}

// The resampler from the decoder's sound (as the first frame has it) to the encoder's.
bool TTitleAudio::OpenResampler(AVFrame& f) {
  SwrContext* s = nullptr;
  int r = swr_alloc_set_opts2(&s, &enc_->ch_layout, AV_SAMPLE_FMT_FLTP, kAudioRate, &f.ch_layout,
                              static_cast<AVSampleFormat>(f.format), f.sample_rate, 0, nullptr);
  swr_.reset(s);
  const char* call = "swr_alloc_set_opts2";
  if (r >= 0) {
    r = swr_init(s);
    call = "swr_init";
  }
  if (r >= 0) {
    swrRate_ = f.sample_rate;
    swrFormat_ = f.format;
    av_channel_layout_uninit(&swrLayout_);
    return Check(av_channel_layout_copy(&swrLayout_, &f.ch_layout), "av_channel_layout_copy");
  }
  log_.LogFmt(EVT_ERROR, "Cannot resample input audio %d channels, %d kb/s to output audio %d channels, %d kb/s",
              f.ch_layout.nb_channels, f.sample_rate, enc_->ch_layout.nb_channels, kAudioRate);
  swr_.reset();
  return Check(r, call, TTitleFailure::kResampler);
}

bool TTitleAudio::PushSilence(int64_t us) {
  int64_t samples = us * kAudioRate / 1000000;
  if (samples <= 0) return true;
  const int channels = enc_->ch_layout.nb_channels;
  AvFramePtr silence = MakeFrame();
  if (!Made(silence.get(), "av_frame_alloc")) return false;
  while (samples > 0) {
    const int n = static_cast<int>(std::min<int64_t>(samples, 4096));
    av_frame_unref(silence.get());
    silence->format = AV_SAMPLE_FMT_FLTP;
    silence->nb_samples = n;
    if (!Check(av_channel_layout_copy(&silence->ch_layout, &enc_->ch_layout), "av_channel_layout_copy") ||
        !Check(av_frame_get_buffer(silence.get(), 0), "av_frame_get_buffer") ||
        !Check(av_samples_set_silence(silence->extended_data, 0, n, channels, AV_SAMPLE_FMT_FLTP),
               "av_samples_set_silence"))
      return false;
    const int written = av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(silence->extended_data), n);
    if (!Check(FifoResult(written, n), "av_audio_fifo_write", TTitleFailure::kAudioFifo)) return false;
    samples -= n;
  }
  return true;
}

// Whole encoder frames from the fifo; with `flush` also the rest, made up with silence.
bool TTitleAudio::DrainFifo(bool flush) {
  const int frameSize = enc_->frame_size;
  if (frameSize < 2) return true;
  while (av_audio_fifo_size(fifo_.get()) >= frameSize || (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
    AvFramePtr f = MakeFrame();
    if (!Made(f.get(), "av_frame_alloc")) return false;
    f->format = AV_SAMPLE_FMT_FLTP;
    f->nb_samples = frameSize;
    f->sample_rate = kAudioRate;
    if (!Check(av_channel_layout_copy(&f->ch_layout, &enc_->ch_layout), "av_channel_layout_copy") ||
        !Check(av_frame_get_buffer(f.get(), 0), "av_frame_get_buffer") ||
        !Check(av_samples_set_silence(f->extended_data, 0, frameSize, f->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP),
               "av_samples_set_silence") ||
        !Check(av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data), frameSize),
               "av_audio_fifo_read", TTitleFailure::kAudioFifo))
      return false;
    f->pts = samplesEncoded_;
    samplesEncoded_ += frameSize;
    if (!Encode(f.get())) return false;
  }
  return true;
}

// Hands a frame (nullptr: the end) to the encoder and emits every packet it gives.
bool TTitleAudio::Encode(const AVFrame* f) {
  if (!Check(avcodec_send_frame(enc_.get(), f), "avcodec_send_frame", TTitleFailure::kEncoding)) return false;
  AvPacketPtr out = MakePacket();
  if (!Made(out.get(), "av_packet_alloc")) return false;
  for (;;) {
    const int r = avcodec_receive_packet(enc_.get(), out.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (!Check(r, "avcodec_receive_packet", TTitleFailure::kEncoding)) return false;
    // The encoder's own time: its first frame starts with its start-up padding, which
    // a player plays, so that frame begins the padding's length before the first sample
    // and the sound stays where the samples were.
    const int64_t frameSize = enc_->frame_size;
    const int64_t samples =
        out->pts != AV_NOPTS_VALUE ? out->pts : packetsEncoded_ * frameSize - enc_->initial_padding;
    ++packetsEncoded_;
    const int64_t pts = av_rescale(samples, 90000, kAudioRate) + start90_;
    const int64_t dur = av_rescale(frameSize, 90000, kAudioRate);
    const bool sent = out_(out->data, static_cast<size_t>(out->size), pts, dur);
    av_packet_unref(out.get());
    if (!sent) return false;
  }
}

}  // namespace vidoria
