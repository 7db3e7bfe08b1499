/*
 * Reads one subtitle stream of a media file with libavformat and libavcodec and converts what it
 * decodes. ReadSubtitleTrack opens the file and notes the first video stream's size. It then
 * discards every other stream, opens a decoder for the chosen one and passes each decoded event to
 * the sink with times relative to originUs. The sink stops the reading by returning false.
 * TakeBitmapRects and KnownDisplayMs turn a decoded AVSubtitle into picture rects and a stop time.
 */
#include "subtitles/U_EmbeddedTrack.h"

#include "input/U_AvUtils.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace vidoria {
int TakeBitmapRects(const AVSubtitle& sub, TBitmapEvent& event) {
  int taken = 0;
  for (unsigned i = 0; i < sub.num_rects; ++i) {
    const AVSubtitleRect* r = sub.rects[i];
    // Non-bitmap rects, and bitmaps lacking pixels, palette or a positive size, are skipped and
    // not counted.
    if (r->type != SUBTITLE_BITMAP || !r->data[0] || !r->data[1] || r->w <= 0 || r->h <= 0) continue;
    TBitmapRect rect;
    rect.X = r->x;
    rect.Y = r->y;
    // Only nb_colors entries are copied, capped at 256; the rest keep the zero that Colours starts
    // with, whose alpha of 0 makes them transparent.
    const int colours = std::clamp(r->nb_colors, 0, 256);
    std::memcpy(rect.Colours.data(), r->data[1], static_cast<size_t>(colours) * sizeof(uint32_t));
    rect.SetPixels(r->data[0], r->w, r->h, r->linesize[0]);
    event.Rects.push_back(std::move(rect));
    if (r->flags & AV_SUBTITLE_FLAG_FORCED) event.Forced = true;
    ++taken;
  }
  return taken;
}

int64_t KnownDisplayMs(const AVSubtitle& sub) {
  // A stop time the decoder did not know is given as 0 or as "for ever".
  if (sub.end_display_time <= sub.start_display_time || sub.end_display_time == UINT32_MAX) return 0;
  return static_cast<int64_t>(sub.end_display_time) - sub.start_display_time;
}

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
    // Only the first video stream counts; a file without video leaves 0 x 0.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoWidth == 0) {
      videoWidth = par->width;
      videoHeight = par->height;
    }
  }
  // The loop below still checks each packet's stream index, whatever the demuxer returns.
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
    // Packets without a pts are skipped because their event could not be placed in time.
    if (pkt->stream_index == streamIndex && pkt->pts != AV_NOPTS_VALUE) {
      AvSubtitlePtr sub(new AVSubtitle{});
      int got = 0;
      if (avcodec_decode_subtitle2(dec.get(), sub.get(), &got, pkt.get()) >= 0 && got) {
        const int64_t duration = pkt->duration > 0 ? ToMicroseconds(pkt->duration, st->time_base) : 0;
        more = sink(
            {*sub, *dec, *st, ToMicroseconds(pkt->pts, st->time_base) - originUs, duration, videoWidth, videoHeight});
      }
    }
    // The packet is unreferenced after every read, decoded or not, so that it can be reused.
    av_packet_unref(pkt.get());
  }
  // The end of the file and a read error both end the loop and still return true.
  return true;
}

}  // namespace vidoria
