/*
 * Finds the picture on screen at a chosen time by opening its own input on the file set, seeking
 * and decoding forward. TDecoding keeps the input and the last decoded frame out of the header.
 * PictureAt reuses the held frame and the shown picture, so each call overwrites what the previous
 * one returned. PictureAt gives a picture only after a successful Open; a failed Open leaves no
 * input, and IsOpen is then false.
 */
#include "preview/U_FramePreview.h"

#include "input/U_av_inputs.h"

namespace vidoria {

struct TFramePreview::TDecoding {
  std::unique_ptr<TAv_input_file> input;
  AvFramePtr held = MakeFrame();
  TPreviewPicture shown;
};

TFramePreview::TFramePreview() : decoding_(std::make_unique<TDecoding>()) {}
TFramePreview::~TFramePreview() = default;

bool TFramePreview::IsOpen() const { return decoding_->input && decoding_->input->IsOpen(); }

bool TFramePreview::Open(const std::filesystem::path& file, std::string& error) {
  std::unique_ptr<TAv_input_file>& input_ = decoding_->input;
  input_ = std::make_unique<TAv_input_file>();
  input_->Cluster.LoadSpannedSet(file);
  if (input_->Cluster.Count() == 0 || !input_->Open()) {
    error = "\"" + file.string() + "\" can't be read";
    input_.reset();
    return false;
  }
  // A file counts only when it has video and a decoder opens for its main video stream.
  if (!input_->Facts().HasVideo || !input_->OpenDecoders() || !input_->Decoder(input_->Facts().MainVideoStream)) {
    error = "\"" + file.string() + "\" holds no picture to show";
    input_.reset();
    return false;
  }
  return true;
}

int64_t TFramePreview::Duration() const { return decoding_->input ? decoding_->input->Duration() : 0; }

const TPreviewPicture* TFramePreview::PictureAt(int64_t us, std::string& error) {
  std::unique_ptr<TAv_input_file>& input_ = decoding_->input;
  AvFramePtr& held_ = decoding_->held;
  if (!IsOpen()) {
    error = "no file";
    return nullptr;
  }
  const int video = input_->Facts().MainVideoStream;
  const AVStream* st = input_->Stream(video);
  // Picture times are measured from the container's start time. So in a file that starts at 10 s,
  // us = 0 asks for its first picture.
  const int64_t origin = input_->Context()->start_time != kNoTime ? input_->Context()->start_time : 0;
  // A file that cannot seek is shown from its start.
  input_->Seek(std::max<int64_t>(0, us));
  AvPacketPtr pkt = MakePacket();
  av_frame_unref(held_.get());
  // The picture on screen at `us` is the last one that starts no later than it; a few
  // hundred packets past the key picture are enough for any real file.
  for (int packets = 0; packets < 2000; ++packets) {
    const bool more = input_->ReadPacket(pkt.get()) >= 0;
    if (more && pkt->stream_index != video) {
      av_packet_unref(pkt.get());
      continue;
    }
    const AVFrame* picture = nullptr;
    bool got = false;
    input_->DecodePicture(more ? pkt.get() : nullptr, picture, got);
    av_packet_unref(pkt.get());
    if (got && picture) {
      // A picture without a timestamp is taken as being at `us`, so it is kept and ends the
      // search.
      const int64_t t = picture->best_effort_timestamp == AV_NOPTS_VALUE
                            ? us
                            : ToMicroseconds(picture->best_effort_timestamp, st->time_base) - origin;
      if (t > us && held_->buf[0]) break;  // the one held is on screen at `us`
      av_frame_unref(held_.get());
      if (av_frame_ref(held_.get(), picture) < 0) break;
      // A picture at `us`, or past it with nothing held before it, is the best there is and is
      // kept.
      if (t >= us) break;
    }
    // The loop stops at end of file once the decoder has no picture left. Until then, null packets
    // keep draining it.
    if (!more && !got) break;
  }
  if (!held_->buf[0]) {
    error = "no picture could be decoded there";
    return nullptr;
  }
  const AVFrame& f = *held_;
  const AVRational sar = f.sample_aspect_ratio;
  decoding_->shown.planes = {{f.data[0], f.data[1], f.data[2], nullptr},
                             {f.linesize[0], f.linesize[1], f.linesize[2], 0},
                             f.width,
                             f.height};
  // A 720 × 576 picture with sample aspect 16/15 gives 720·16/15/576 ≈ 1.33, that is 4:3.
  decoding_->shown.display_aspect =
      sar.num > 0 && sar.den > 0 && f.height > 0 ? double(f.width) * sar.num / sar.den / f.height : 0;
  return &decoding_->shown;
}

}  // namespace vidoria
