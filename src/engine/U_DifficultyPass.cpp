#include "engine/U_DifficultyPass.h"

#include "input/U_AvUtils.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>

namespace vidoria {

namespace {

// Five runs of one GOP of the probe each, spread over the title: a glimpse of each part
// of a long one (on a disc of three different titles, runs of two GOPs moved no share by
// more than 1.5 %, and cost twice the time). Each run starts where the seek lands (a key picture at or before the point
// wanted): decoding on from there to the point itself cost more than the run, and with
// the long GOPs of camera and lossless files the pass decoded half of a short title. A
// point whose seek lands on a key picture a run has already started from adds nothing
// and is left out.
constexpr int kSamples = 5;
constexpr int kPicturesPerSample = 12;
// The probe's picture is the centre quarter of the disc's picture: cropped, not
// scaled, so that grain and fine texture cost what they will cost on the disc (a smaller
// picture averages grain away and would call a grainy title easy).
constexpr double kFullSizeFactor = 4.0;

AvCodecContextPtr OpenProbeEncoder(int w, int h, double q) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) return nullptr;
  AvCodecContextPtr e(avcodec_alloc_context3(codec));
  if (!e) return nullptr;
  e->width = w;
  e->height = h;
  e->pix_fmt = AV_PIX_FMT_YUV420P;
  e->time_base = {1, 25};
  e->framerate = {25, 1};
  e->gop_size = 12;
  e->max_b_frames = 2;
  e->thread_count = 1;
  e->flags |= AV_CODEC_FLAG_QSCALE;
  e->global_quality = static_cast<int>(q * FF_QP2LAMBDA);
  if (av_opt_set(e.get(), "mbd", "simple", AV_OPT_SEARCH_CHILDREN) < 0) return nullptr;
  if (avcodec_open2(e.get(), codec, nullptr) < 0) return nullptr;
  return e;
}

struct TProbe {
  AvCodecContextPtr enc;
  double q = 0;
  int64_t bytes = 0, predicted = 0;  // all packets; those of P and B pictures
};

bool Drain(TProbe& p, AVPacket* pkt) {
  for (;;) {
    const int r = avcodec_receive_packet(p.enc.get(), pkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    p.bytes += pkt->size;
    if (!(pkt->flags & AV_PKT_FLAG_KEY)) p.predicted += pkt->size;
    av_packet_unref(pkt);
  }
}

}  // namespace

std::optional<TTitleDifficulty> MeasureDifficulty(const std::filesystem::path& file, int stream, int64_t durationUs,
                                                  bool pal, const std::atomic<bool>* cancel, TProbeExtent extent) {
  if (durationUs <= 0 || stream < 0) return std::nullopt;
  const int runs = extent.runs > 0 ? extent.runs : kSamples;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  AvFormatInputPtr fmt(raw);
  // A container that declares its streams in its header says enough to open the
  // decoder: reading on to learn more (as opening the title for conversion does) took a
  // third of a lone title's pass. Formats whose streams appear only as they are read
  // (MPEG programs and transport streams) are read on.
  const bool declared = !(fmt->ctx_flags & AVFMTCTX_NOHEADER) && stream < static_cast<int>(fmt->nb_streams) &&
                        fmt->streams[stream]->codecpar->codec_id != AV_CODEC_ID_NONE &&
                        fmt->streams[stream]->codecpar->width > 0;
  if (!declared && avformat_find_stream_info(fmt.get(), nullptr) < 0) return std::nullopt;
  if (stream >= static_cast<int>(fmt->nb_streams)) return std::nullopt;
  AVStream* st = fmt->streams[stream];
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    fmt->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return std::nullopt;
  AvCodecContextPtr dec(avcodec_alloc_context3(codec));
  if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) return std::nullopt;
  dec->pkt_timebase = st->time_base;
  dec->thread_count = std::max(1, extent.decoderThreads);
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return std::nullopt;

  const int discW = 720, discH = pal ? 576 : 480, w = discW / 2, h = discH / 2;
  std::array<TProbe, 2> probes;
  probes[0].q = kProbeQLow;
  probes[1].q = kProbeQHigh;
  for (TProbe& p : probes)
    if (!(p.enc = OpenProbeEncoder(w, h, p.q))) return std::nullopt;

  AvPacketPtr pkt = MakePacket(), out = MakePacket();
  AvFramePtr frame = MakeFrame(), full = MakeFrame(), crop = MakeFrame();
  if (!pkt || !out || !frame || !full || !crop) return std::nullopt;
  full->format = AV_PIX_FMT_YUV420P;
  full->width = discW;
  full->height = discH;
  if (av_frame_get_buffer(full.get(), 0) < 0) return std::nullopt;
  SwsContextPtr sws;
  int swsW = 0, swsH = 0, swsFormat = -1;
  int64_t pictures = 0;

  auto encode = [&](const AVFrame& in) -> bool {
    if (!sws || swsW != in.width || swsH != in.height || swsFormat != in.format) {
      sws.reset(sws_getContext(in.width, in.height, static_cast<AVPixelFormat>(in.format), discW, discH, AV_PIX_FMT_YUV420P,
                               SWS_BILINEAR, nullptr, nullptr, nullptr));
      if (!sws) return false;
      swsW = in.width, swsH = in.height, swsFormat = in.format;
    }
    // The encoders may still hold the last picture.
    if (av_frame_make_writable(full.get()) < 0) return false;
    if (sws_scale(sws.get(), in.data, in.linesize, 0, in.height, full->data, full->linesize) < 0) return false;
    av_frame_unref(crop.get());
    if (av_frame_ref(crop.get(), full.get()) < 0) return false;
    crop->width = w;
    crop->height = h;
    crop->data[0] += (discH / 4) * crop->linesize[0] + discW / 4;
    for (int plane = 1; plane < 3; ++plane) crop->data[plane] += (discH / 8) * crop->linesize[plane] + discW / 8;
    crop->pts = pictures++;
    for (TProbe& p : probes) {
      crop->quality = static_cast<int>(p.q * FF_QP2LAMBDA);
      if (avcodec_send_frame(p.enc.get(), crop.get()) < 0 || !Drain(p, out.get())) return false;
    }
    return true;
  };

  int64_t lastTaken = AV_NOPTS_VALUE;  // the latest picture a run took, in the stream's time base
  for (int s = 0; s < runs; ++s) {
    if (cancel && cancel->load()) return std::nullopt;
    const int64_t at = durationUs * (2 * s + 1) / (2 * runs);
    const int64_t start = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    if (avformat_seek_file(fmt.get(), -1, INT64_MIN, start + at, start + at, 0) < 0 && s > 0) break;
    avcodec_flush_buffers(dec.get());
    int taken = 0;
    bool end = false, seen = false;
    while (taken < kPicturesPerSample && !end && !seen) {
      const int r = av_read_frame(fmt.get(), pkt.get());
      if (r < 0) {
        end = true;
        if (avcodec_send_packet(dec.get(), nullptr) < 0) break;
      } else if (pkt->stream_index != stream) {
        av_packet_unref(pkt.get());
        continue;
      } else {
        const int sent = avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) continue;  // a damaged packet: the next may do
      }
      for (;;) {
        const int g = avcodec_receive_frame(dec.get(), frame.get());
        if (g < 0) break;
        const int64_t ts = frame->best_effort_timestamp;
        if (taken == 0 && ts != AV_NOPTS_VALUE && lastTaken != AV_NOPTS_VALUE && ts <= lastTaken) seen = true;
        if (!seen && taken < kPicturesPerSample) {
          if (!encode(*frame)) return std::nullopt;
          ++taken;
          if (ts != AV_NOPTS_VALUE) lastTaken = std::max(lastTaken == AV_NOPTS_VALUE ? ts : lastTaken, ts);
        }
        av_frame_unref(frame.get());
        if (seen) break;
      }
    }
    if (end) avcodec_flush_buffers(dec.get());
  }
  for (TProbe& p : probes)
    if (avcodec_send_frame(p.enc.get(), nullptr) < 0 || !Drain(p, out.get())) return std::nullopt;
  if (pictures < 4) return std::nullopt;

  const double seconds = static_cast<double>(pictures) / 25.0;
  TTitleDifficulty d;
  d.duration_us = durationUs;
  d.rateLow = static_cast<double>(probes[0].bytes) * 8 / seconds * kFullSizeFactor;
  d.rateHigh = static_cast<double>(probes[1].bytes) * 8 / seconds * kFullSizeFactor;
  d.grain = probes[0].bytes > 0 ? static_cast<double>(probes[0].predicted) / static_cast<double>(probes[0].bytes) : 0;
  return d;
}

}  // namespace vidoria
