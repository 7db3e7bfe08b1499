/*
 * Wraps libavcodec's DVD subtitle decoder so that a sub-picture unit can be turned back into a
 * TBitmapEvent. Open must succeed before Decode. Open passes the decoder a VobSub-style header
 * with the canvas size and, when given, the palette, and keeps that size for the events Decode
 * produces. Decode feeds one unit as a packet at pts 0 and returns its rects and stop time.
 */
#include "subtitles/U_SpuDecoder.h"

#include "platform/MessageFormat.h"
#include "subtitles/U_EmbeddedTrack.h"

#include <cstring>

namespace vidoria {
bool TSpuDecoder::Open(int width, int height, const std::array<uint32_t, 16>* palette, std::string& error) {
  // Any earlier decoder is released first, so after a failed Open, IsOpen gives false.
  decoder_.reset();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  AvCodecContextPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!dec) {
    error = "no DVD subtitle decoder";
    return false;
  }
  // The decoder takes the picture size and the palette as a VobSub index states them.
  std::string header = SafeFormat("size: %dx%d\n", width, height);
  if (palette) {
    header += "palette: ";
    for (size_t i = 0; i < palette->size(); ++i)
      header += SafeFormat("%s%06x", i ? ", " : "", (*palette)[i] & 0xFFFFFF);
    header += "\n";
  }
  // The buffer is zeroed and padded beyond the header, as libavcodec asks of extradata.
  dec->extradata = static_cast<uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!dec->extradata) {
    error = "out of memory";
    return false;
  }
  std::memcpy(dec->extradata, header.data(), header.size());
  dec->extradata_size = static_cast<int>(header.size());
  if (const int r = avcodec_open2(dec.get(), codec, nullptr); r < 0) {
    error = AvErrorText(r);
    return false;
  }
  decoder_ = std::move(dec);
  width_ = width;
  height_ = height;
  return true;
}

bool TSpuDecoder::Decode(const std::vector<uint8_t>& unit, TBitmapEvent& event, int64_t& durationMs,
                         std::string& error) {
  if (!decoder_) {
    error = "the decoder is not open";
    return false;
  }
  AvPacketPtr pkt = MakePacket();
  if (!pkt || av_new_packet(pkt.get(), static_cast<int>(unit.size())) < 0) {
    error = "out of memory";
    return false;
  }
  std::memcpy(pkt->data, unit.data(), unit.size());
  pkt->pts = 0;
  AvSubtitlePtr sub(new AVSubtitle{});
  int got = 0;
  if (const int r = avcodec_decode_subtitle2(decoder_.get(), sub.get(), &got, pkt.get()); r < 0 || !got) {
    error = r < 0 ? AvErrorText(r) : std::string("the unit does not decode");
    return false;
  }
  event = TBitmapEvent{};
  event.CanvasWidth = width_;
  event.CanvasHeight = height_;
  TakeBitmapRects(*sub, event);
  if (event.Rects.empty()) {
    error = "the unit shows nothing";
    return false;
  }
  durationMs = KnownDisplayMs(*sub);
  return true;
}

}  // namespace vidoria
