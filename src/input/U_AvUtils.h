#pragma once
// Ownership wrappers for the FFmpeg objects the input layer holds, and the small
// conversions every input unit needs (times, error texts, language codes).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/U_Languages.h"
#include "common/U_StreamPurpose.h"
#include "common/U_TimeText.h"

namespace vidoria {

// The media library's "no value" marker for times.
constexpr int64_t kNoTime = AV_NOPTS_VALUE;

struct AvFormatInputDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct AvCodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvPacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvFrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwsContextDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using AvFormatInputPtr = std::unique_ptr<AVFormatContext, AvFormatInputDeleter>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

inline AvPacketPtr MakePacket() { return AvPacketPtr(av_packet_alloc()); }
inline AvFramePtr MakeFrame() { return AvFramePtr(av_frame_alloc()); }

// The library's text for an error code.
std::string AvErrorText(int code);

// Stream time (in `timeBase` units) to microseconds; kNoTime stays kNoTime.
int64_t ToMicroseconds(int64_t t, AVRational timeBase);
// Microseconds to stream time; kNoTime stays kNoTime.
int64_t FromMicroseconds(int64_t us, AVRational timeBase);

// A file name fit for the log and the screen: bytes that are not UTF-8 become U+FFFD.
// Linux file names are byte strings, so the name itself is never changed.
std::string DisplayName(const std::filesystem::path& file);

// From the stream's dispositions, and a commentary also from a title that says so
// ("Commentary", "Director's commentary").
EStreamPurpose StreamPurpose(const AVStream* stream);

// Why a track a DVD could carry as it is (AC-3, DTS) is encoded again.
enum EAudioRefusal : uint8_t {
  AR_NONE,
  AR_AC3_LIMITS,  // not 48 kHz, or above 448 kbit/s, or of unknown rate
  AR_DTS_LIMITS,  // not 48 kHz, or above 1536 kbit/s
  AR_DTS_FRAMES,  // frames of another size or length than a DVD's, or none found
};

struct TAudioPlan {
  bool copy = false;
  int64_t bitrate = 0;  // on the disc
  int channels = 2;     // of the encoded track
  EAudioRefusal refused = AR_NONE;
};

// A DTS core frame as its header describes it.
struct TDtsFrameShape {
  size_t bytes = 0;  // 0: no frame found
  int samples = 0;
};
// The first DTS core frame header (sync word 7F FE 80 01) in `data`, or a shape of 0
// bytes when there is none.
TDtsFrameShape FindDtsFrame(const uint8_t* data, size_t size);
// DVD players take DTS only in core frames of 512 samples and 1006 or 2013 bytes (754.5
// or 1509.75 kbit/s at 48 kHz); most encoders write 1008, 1024, 2012 or 2048 bytes.
bool IsDvdDtsFrame(const TDtsFrameShape& frame);
constexpr size_t kDvdDtsFrameSmall = 1006;
constexpr size_t kDvdDtsFrameLarge = 2013;

// Players accept AC-3 only at 48 kHz and up to 448 kb/s, and DTS at 48 kHz up to
// 1536 kb/s in DVD-sized frames (its core alone is copied): those are copied at their
// own rate. `dtsFrame` is the track's first DTS frame; without it a DTS track counts as
// DVD-sized (for estimates made before reading). Anything else becomes AC-3 at 448 kb/s
// above two channels, else 192 kb/s, with at most 5.1 channels (7.1 is mixed down); a
// mono AAC track is encoded as stereo.
TAudioPlan PlanAudio(AVCodecID codec, int64_t inputBitrate, int channels, int sampleRate,
                     const TDtsFrameShape* dtsFrame = nullptr);

}  // namespace vidoria
