#include "subtitles/U_EmbeddedTrack.h"

#include "input/U_AvUtils.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

namespace vidoria {
namespace {

struct SubtitleDeleter {
  void operator()(AVSubtitle* s) const {
    avsubtitle_free(s);
    delete s;
  }
};

}  // namespace

bool ReadSubtitleTrack(const std::filesystem::path& file, int streamIndex, int64_t originUs,
                       const TDecodedSubtitleSink& sink, std::string& error) {
  AVFormatContext* raw = nullptr;
  int r = avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
  if (r < 0) {
    error = AvErrorText(r);
    return false;
  }
  AvFormatInputPtr format(raw);
  if ((r = avformat_find_stream_info(raw, nullptr)) < 0) {
    error = AvErrorText(r);
    return false;
  }
  if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= raw->nb_streams) {
    error = "no such stream";
    return false;
  }
  int videoWidth = 0, videoHeight = 0;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVCodecParameters* par = raw->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoWidth == 0) {
      videoWidth = par->width;
      videoHeight = par->height;
    }
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i)
    raw->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVStream* st = raw->streams[streamIndex];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  AvCodecContextPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) {
    error = "no decoder for " + std::string(avcodec_get_name(st->codecpar->codec_id));
    return false;
  }
  dec->pkt_timebase = st->time_base;
  if ((r = avcodec_open2(dec.get(), codec, nullptr)) < 0) {
    error = AvErrorText(r);
    return false;
  }
  AvPacketPtr pkt = MakePacket();
  if (!pkt) {
    error = "out of memory";
    return false;
  }
  bool more = true;
  while (more && av_read_frame(raw, pkt.get()) >= 0) {
    if (pkt->stream_index == streamIndex && pkt->pts != AV_NOPTS_VALUE) {
      std::unique_ptr<AVSubtitle, SubtitleDeleter> sub(new AVSubtitle{});
      int got = 0;
      if (avcodec_decode_subtitle2(dec.get(), sub.get(), &got, pkt.get()) >= 0 && got) {
        const int64_t duration = pkt->duration > 0 ? ToMicroseconds(pkt->duration, st->time_base) : 0;
        more = sink({*sub, *dec, *st, ToMicroseconds(pkt->pts, st->time_base) - originUs, duration,
                     videoWidth, videoHeight});
      }
    }
    av_packet_unref(pkt.get());
  }
  return true;
}

}  // namespace vidoria
