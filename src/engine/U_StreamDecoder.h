#pragma once
// One input stream's decoder in a title: packets in, decoded frames out. A packet the
// decoder cannot read is the source's damage (a cut download, a broken recording): it is
// warned of and decoding goes on with the next one. A decoder that cannot be opened or
// runs out of memory ends the title.

#include "engine/U_DecoderShortcuts.h"
#include "engine/U_TitleFailure.h"
#include "input/U_av_inputs.h"

namespace vidoria {

class TStreamDecoder {
 public:
  TStreamDecoder(TAV_Input_Stream& stream, const TLoggingObject& log, TTitleFailure& failure)
      : stream_(stream), log_(log), failure_(failure) {}

  // False when there is no decoder for the stream's codec (warned: the caller leaves the
  // stream out) or, with the failure set, when the title ends.
  // `shortcuts` are what the decoder may leave out (the "fast" preset's, for pictures).
  bool Open(const TDecoderShortcuts& shortcuts = {});

  // Decodes `packet` (nullptr: the end, which gives what the decoder still holds) and
  // hands each frame to `onFrame(AVFrame*)`, which returns false to end the title. False
  // when the title ends.
  template <typename OnFrame>
  bool Decode(const AVPacket* packet, OnFrame&& onFrame) {
    if (!Send(packet)) return !failure_.Failed();
    while (AVFrame* frame = Receive())
      if (!onFrame(frame)) return false;
    return !failure_.Failed();
  }

 private:
  // False when the decoder did not take the packet.
  bool Send(const AVPacket* packet);
  // The next frame, valid until the next call; nullptr when there is none (or the title
  // ended).
  AVFrame* Receive();
  void WarnDamage() const;

  TAV_Input_Stream& stream_;
  const TLoggingObject& log_;
  TTitleFailure& failure_;
  AvCodecContextPtr dec_;
  AvFramePtr frame_;
};

// Decoder threads for a stream. A picture that costs less to decode than the disc's
// picture costs to encode decodes on the reading thread, with the encoder's threads
// beside it: frame threads there only add hand-offs that compete with the encoder's
// slices (5-8 % more wall time on SD sources). What a picture costs to decode grows with
// its size and its bits; a picture larger than the disc's, or a stream of more than
// 20 Mbit/s (a lossless or intra-only SD source), gets frame threads, as many as cores
// and one more. `fileRate` (bits per second of the whole file) stands in for a stream
// whose own rate is unknown.
int DecoderThreads(const AVCodecParameters& par, int64_t fileRate);

}  // namespace vidoria
