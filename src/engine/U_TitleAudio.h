#pragma once
// One sound track of a title as it goes onto the disc. AC-3 within a DVD's limits is
// copied as it is, DTS in a DVD's frames as its core alone, re-cut into whole frames;
// anything else is decoded, resampled to 48 kHz and encoded to AC-3. Encoded sound stays
// in step with the picture: the stream's delay and every gap in its time stamps larger
// than its codec's threshold become silence.

#include "engine/U_HeaderSyncedFifo.h"
#include "engine/U_StreamDecoder.h"
#include "engine/U_TitleFailure.h"
#include "input/U_av_inputs.h"

#include <functional>
#include <memory>

struct AVAudioFifo;
struct AVBSFContext;
struct SwrContext;

namespace vidoria {

class TTitleAudio {
 public:
  // Where the track's packets go: their bytes, when they start on the disc's clock
  // (presentation and decoding alike) and how long they last, in 90 kHz ticks.
  using TPacketOut = std::function<bool(const uint8_t* data, size_t size, int64_t pts90, int64_t duration90)>;

  // `start90`: where the disc's clock has the title's time 0. `outputIndex` names the
  // track in the log.
  TTitleAudio(TAV_Input_Stream& stream, int outputIndex, int64_t start90, const TLoggingObject& log,
              TTitleFailure& failure, TPacketOut out);
  ~TTitleAudio();
  TTitleAudio(const TTitleAudio&) = delete;
  TTitleAudio& operator=(const TTitleAudio&) = delete;

  // Decides whether the track is copied or encoded and opens what that needs. False when
  // the track is left out (no decoder for it) or, with the failure set, the title ends.
  bool Open();
  bool Copied() const { return copy_; }
  // The track as it goes onto the disc.
  AVCodecID Codec() const;
  int Channels() const;

  // Once the stream's delay is final: encoded sound begins with that much silence (a
  // copied track is moved by it instead).
  void Start() { syncOffset_ = stream_.Delay; }
  // A packet of the stream, whose clock has been moved on to it. False ends the title.
  bool OnPacket(AVPacket& packet);
  // The end of the track: what the decoder, the resampler, the encoder or the DTS
  // re-cutter still hold.
  bool Flush();

 private:
  struct SwrDeleter {
    void operator()(SwrContext* s) const;
  };
  struct FifoDeleter {
    void operator()(AVAudioFifo* f) const;
  };
  struct BsfDeleter {
    void operator()(AVBSFContext* b) const;
  };

  bool OpenEncoder(int channels, int64_t bitrate);
  bool OpenDtsCore();
  // Copied tracks.
  bool Copy(AVPacket& packet);
  bool CutDtsCore(AVPacket* packet);
  bool EmitDtsFrames();
  // Encoded tracks.
  void Sync();
  bool OnFrame(AVFrame* frame);
  bool OpenResampler(AVFrame& frame);
  bool ResamplerFits(const AVFrame& frame) const;
  bool Resample(AVFrame* frame);
  bool PushSilence(int64_t us);
  bool DrainFifo(bool flush);
  bool Encode(const AVFrame* frame);
  // The failure path for this track's calls.
  bool Check(int result, const char* call, int code = TTitleFailure::kNoMemory) {
    return failure_.Check(result, call, stream_.IndexInTitleSet, code);
  }
  bool Made(const void* object, const char* call, int code = TTitleFailure::kNoMemory) {
    return failure_.Made(object, call, stream_.IndexInTitleSet, code);
  }

  TAV_Input_Stream& stream_;
  const int outputIndex_;
  const int64_t start90_;
  const TLoggingObject& log_;
  TTitleFailure& failure_;
  TPacketOut out_;
  bool copy_ = false;
  int64_t gapThreshold_ = 0;  // µs of missing time stamps that become silence
  // Copied DTS: the core of each packet, re-cut into whole frames.
  std::unique_ptr<AVBSFContext, BsfDeleter> dtsCore_;
  THeaderSyncedFifo dts_;
  int64_t dtsFrames_ = 0;
  // Encoded.
  TStreamDecoder decoder_;
  AvCodecContextPtr enc_;
  std::unique_ptr<SwrContext, SwrDeleter> swr_;
  int swrRate_ = 0, swrFormat_ = -1;  // the sound the resampler was made for
  AVChannelLayout swrLayout_{};
  std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;  // resampled samples waiting for a whole encoder frame
  int64_t syncOffset_ = 0;                          // µs of silence still to insert
  int64_t samplesEncoded_ = 0;
  int64_t packetsEncoded_ = 0;
};

}  // namespace vidoria
