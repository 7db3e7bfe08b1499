/*
 * Opens and drives one stream's libavcodec decoder. Open builds the context from the stream's
 * parameters, with threads from DecoderThreads, and Decode in the header pairs Send with Receive.
 * Errors that end the title are recorded in the shared TTitleFailure, while a damaged packet is
 * only logged.
 */
#include "engine/U_StreamDecoder.h"

namespace vidoria {

int DecoderThreads(const AVCodecParameters& par, int64_t fileRate) {
  if (par.codec_type != AVMEDIA_TYPE_VIDEO) return 0;
  const int64_t rate = par.bit_rate > 0 ? par.bit_rate : fileRate;
  // Example: 720×576 at 8 Mbit/s gives 1 thread. 1920×1080, or 720×576 at 25 Mbit/s or with no
  // known rate, gives 0, libavcodec's automatic count.
  const bool cheap = int64_t{par.width} * par.height <= int64_t{768} * 576 && rate > 0 && rate <= 20000000;
  return cheap ? 1 : 0;
}

bool TStreamDecoder::Open(const TDecoderShortcuts& shortcuts) {
  const int index = stream_.IndexInTitleSet;
  const AVStream* st = stream_.MediaStream();
  const AVCodecParameters* par = st->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) {
    log_.LogFmt(EVT_WARNING, "Unsupported decoder (id=%s) for input stream #%d.%d, discarding stream",
                std::string(avcodec_get_name(par->codec_id)), stream_.FileIndex, stream_.StreamIndex);
    return false;
  }
  AvCodecContextPtr dec(avcodec_alloc_context3(codec));
  // Made once here and reused by every Receive.
  frame_ = MakeFrame();
  if (!failure_.Made(dec.get(), "avcodec_alloc_context3", index) || !failure_.Made(frame_.get(), "av_frame_alloc", index) ||
      !failure_.Check(avcodec_parameters_to_context(dec.get(), par), "avcodec_parameters_to_context", index,
                      TTitleFailure::kNoMemory))
    return false;
  dec->pkt_timebase = st->time_base;
  const AVFormatContext* file = stream_.InputFile ? stream_.InputFile->Context() : nullptr;
  dec->thread_count = DecoderThreads(*par, file ? file->bit_rate : 0);
  ApplyDecoderShortcuts(*dec, shortcuts);
  // On failure dec is freed with its scope and dec_ stays empty.
  if (const int r = avcodec_open2(dec.get(), codec, nullptr); r < 0) {
    log_.LogFmt(EVT_ERROR, "Error while opening decoder for stream #%d.%d", stream_.FileIndex, stream_.StreamIndex);
    return failure_.Check(r, "avcodec_open2", index, TTitleFailure::kDecoderOpen);
  }
  dec_ = std::move(dec);
  return true;
}

void TStreamDecoder::WarnDamage() const {
  log_.LogFmt(EVT_WARNING, "Error while decoding stream #%d.%d", stream_.FileIndex, stream_.StreamIndex);
}

bool TStreamDecoder::Send(const AVPacket* packet) {
  const int r = avcodec_send_packet(dec_.get(), packet);
  if (r >= 0) return true;
  // Out of memory is recorded in failure_, which Decode then reads as the end of the title.
  if (r == AVERROR(ENOMEM)) return failure_.Check(r, "avcodec_send_packet", stream_.IndexInTitleSet, TTitleFailure::kNoMemory);
  // The end handed over again: the decoder has given all it had.
  if (!packet && r == AVERROR_EOF) return false;
  // A refused packet is warned of as damage, and Decode goes on while no failure is set; a refused
  // end is not warned of.
  if (packet) WarnDamage();
  return false;
}

AVFrame* TStreamDecoder::Receive() {
  // The previous frame is released first, so a frame handed out stays valid only until the next
  // call.
  av_frame_unref(frame_.get());
  const int r = avcodec_receive_frame(dec_.get(), frame_.get());
  if (r >= 0) return frame_.get();
  // EAGAIN (more input needed) and EOF (drained) end Decode's loop without a failure.
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return nullptr;
  if (r == AVERROR(ENOMEM)) {
    failure_.Check(r, "avcodec_receive_frame", stream_.IndexInTitleSet, TTitleFailure::kNoMemory);
    return nullptr;
  }
  WarnDamage();
  return nullptr;
}

}  // namespace vidoria
