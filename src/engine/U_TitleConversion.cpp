#include "engine/U_TitleConversion.h"

#include "mux/U_VobuCollection.h"

#include "encode/U_DvdVideoProfile.h"
#include "encode/U_Mpeg2PictureHeader.h"
#include "engine/U_ColourPath.h"
#include "engine/U_FilmCadence.h"
#include "engine/U_HeaderSyncedFifo.h"
#include "engine/U_MediaRules.h"
#include "engine/U_FrameSelector.h"
#include "engine/U_VideoEncodeThread.h"
#include "engine/U_VideoPrefilter.h"
#include "engine/U_pulldown.h"
#include "platform/MessageFormat.h"
#include "subtitles/U_SpuTiming.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <unordered_map>

namespace vidoria {

namespace {

struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;
struct BsfDeleter {
  void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};

// A DTS core frame's size from its header (FSIZE, 14 bits after the first 46), 0 when
// the bytes are not a plausible header.
size_t DtsFrameSize(const uint8_t* h, size_t available) {
  if (available < 8) return 0;
  const uint64_t bits = (uint64_t{h[4]} << 24) | (uint64_t{h[5]} << 16) | (uint64_t{h[6]} << 8) | h[7];
  const size_t fsize = static_cast<size_t>((bits >> 4) & 0x3FFF) + 1;  // bits 46..59 of the frame
  return fsize >= 96 ? fsize : 0;
}

constexpr int kAudioRate = 48000;

// Decoder threads for a stream. A picture that costs less to decode than the disc's
// picture costs to encode decodes on the reading thread, with the encoder's threads
// beside it: frame threads there only add hand-offs that compete with the encoder's
// slices (5-8 % more wall time on SD sources). What a picture costs to decode grows with
// its size and its bits; a picture larger than the disc's, or a stream of more than
// 20 Mbit/s (a lossless or intra-only SD source), gets frame threads, as many as cores
// and one more. `fileRate` (bits per second of the whole file) stands in for a stream
// whose own rate is unknown.
int DecoderThreads(const AVCodecParameters& par, int64_t fileRate) {
  if (par.codec_type != AVMEDIA_TYPE_VIDEO) return 0;
  const int64_t rate = par.bit_rate > 0 ? par.bit_rate : fileRate;
  const bool cheap = int64_t{par.width} * par.height <= int64_t{768} * 576 && rate > 0 && rate <= 20000000;
  return cheap ? 1 : 0;
}

// A bicubic scaler to the title's picture size that cuts each picture into slices for
// two threads: at DVD sizes scaling is a fifth of a title's work, and the one thread
// running it would otherwise leave a core idle. It brings full-range pictures to the
// limited range and hands the colour filters what they start from (`colour`).
SwsContextPtr MakeScaler(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, const TColourPlan& colour) {
  SwsContextPtr sws(sws_alloc_context());
  if (!sws) return nullptr;
  SwsContext* c = sws.get();
  if (av_opt_set_int(c, "srcw", srcW, 0) < 0 || av_opt_set_int(c, "srch", srcH, 0) < 0 ||
      av_opt_set_int(c, "src_format", srcFormat, 0) < 0 || av_opt_set_int(c, "dstw", dstW, 0) < 0 ||
      av_opt_set_int(c, "dsth", dstH, 0) < 0 || av_opt_set_int(c, "dst_format", colour.scaledFormat, 0) < 0 ||
      av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0) < 0 || av_opt_set_int(c, "threads", 2, 0) < 0)
    return nullptr;
  if (sws_init_context(c, nullptr, nullptr) < 0) return nullptr;
  // The matrices stay the scaler's defaults: it converts YUV to YUV without them, and
  // the colour filters do the matrix; only the range is its work.
  if (colour.source.fullRange) {
    const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
    if (sws_setColorspaceDetails(c, table, 1, table, 0, 0, 1 << 16, 1 << 16) < 0) return nullptr;
  }
  return sws;
}

// One stream of the title as it goes onto the disc.
struct TOut {
  TAV_Input_Stream* in = nullptr;
  TMuxPacketKind kind = MPK_VIDEO;
  bool copy = false;
  int muxIndex = 0;
  AvCodecContextPtr dec, enc;
  // video
  SwsContextPtr sws;
  int swsW = 0, swsH = 0, swsFormat = -1;  // the source the scaler was made for
  AvFramePtr padded;
  std::unique_ptr<TVideoPrefilter> prefilter;  // upright, one picture per field or per film picture
  // Colour: planned for source pictures of one size, format and colour tags (files
  // joined in a title may differ); filters from the scaled picture to the disc's
  // colours when the scaler alone cannot.
  TColourPlan colour;
  std::array<int, 7> colourFor{};  // what the plan was made for (ColourKey)
  std::unique_ptr<TVideoPrefilter> colourFilters;
  AvFramePtr scaled;          // the scaler's picture, before the colour filters
  int64_t colourPictures = 0;
  std::string colourLogged;   // the last conversion the log was told of
  std::unique_ptr<TFrameSelector> selector;    // which picture fills each output picture
  AvFramePtr held = MakeFrame();               // the source picture on screen now, not yet fitted
  bool holding = false;
  AvFramePtr firstField = MakeFrame();         // a fitted picture waiting for its second field
  bool weave = false;           // pictures are chosen per field and woven in pairs
  bool interlaced = false;      // the disc's pictures are interlaced
  bool topFieldFirst = true;
  int64_t pictureUs = 40000;    // a source picture's nominal length
  int64_t gapFrom = INT64_MIN;        // raw time (from the first) of the first packet after the last jump
  int64_t gapOffsetBefore = 0;        // the stream's gap offset before that jump
  int64_t gapRemoved = 0;             // that jump as removed: > 0 forwards, < 0 backwards
  int64_t firstPicture = kNoTime;     // presentation time of the first decoded picture, µs
  int scaledW = 0, scaledH = 0;
  std::unique_ptr<TPulldown> pulldown;
  bool pulldownReady = false;
  std::unique_ptr<TVideoEncodeThread> encoder;  // owns `enc` while it runs; stops first
  // audio
  SwrPtr swr;
  FifoPtr fifo;
  int64_t syncOffset = 0;    // µs of silence still to insert (encoded), or the shift (copied)
  int64_t samplesEncoded = 0;
  int64_t packetsEncoded = 0;
  THeaderSyncedFifo dts;
  std::unique_ptr<AVBSFContext, BsfDeleter> dtsCore;
  int64_t dtsFrames = 0;
  int64_t gapThreshold = 0;
  int64_t bytes = 0;
  // sub-pictures
  std::shared_ptr<ISubPictureSource> subs;
};

}  // namespace

struct TTitleConversion::TRun {
  TTitleConversion& owner;
  const TTitleDecisions& d;
  TTitleContext& ctx;
  Tav_titleset& set;
  const TLoggingObject& log;
  std::unique_ptr<IMuxSink> sink;
  std::vector<TOut> outs;
  TOut* video = nullptr;

  AVRational outRate{25, 1};      // the rate pictures are encoded at
  int64_t frame90 = 3600;         // one frame of the disc's rate (3600 or 3003)
  TPadding pad;
  int64_t framesEmitted = 0, duplicated = 0, dropped = 0;
  int64_t videoPackets = 0, lastICoded = 0, fieldsSinceI = 0;
  bool fieldsParityEven = true;
  int64_t maxSubEnd90 = 0;       // when the last sub-picture sent stops showing
  int64_t gop90 = 0;             // one GOP of the disc's pictures
  int64_t cellStart90 = 0;       // when the current cell starts showing
  // A sub-picture unit cut short at a coming chapter, shown again in the chapter's cell.
  struct TResume {
    TOut* stream;
    std::vector<uint8_t> data;  // the whole unit as it came
    int64_t start, end;         // when it shows, on the disc's clock
  };
  std::vector<TResume> resumes;
  int32_t overdueChapter = 0;    // a chapter that did not start where due: units are no longer fitted to it
  bool holdSubtitles = true;     // units due after a coming chapter wait for its cell
  int64_t videoBytes = 0, videoDuration90 = 0;
  int64_t titleDiscontinuities = 0, rememberedJump = 0;
  std::unordered_map<const TAV_Input_Stream*, int64_t> packetDurations;  // of each stream's last packet
  uint8_t cellId = 1;
  bool anyData = false;
  bool failed = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  AvPacketPtr pkt = MakePacket();
  AvFramePtr frame = MakeFrame();

  TRun(TTitleConversion& o, const TTitleDecisions& dec, TTitleContext& c)
      : owner(o), d(dec), ctx(c), set(*o.titleset_), log(c.log) {}

  bool Fail(int code) {
    owner.lastError_ = code;
    failed = true;
    return false;
  }

  uint16_t VobIdOf(const TOut& o) const {
    return o.in && o.in->InputFile && o.in->InputFile->VobId > 0 ? o.in->InputFile->VobId : 1;
  }

  bool Emit(TOut& o, const uint8_t* data, size_t size, int64_t pts, int64_t dts, int64_t duration,
            TMuxPacketDescriptor& desc) {
    desc.CellId = cellId;
    desc.VobId = VobIdOf(o);
    TMuxPacketIn p;
    p.Pts = pts;
    p.Dts = dts;
    p.Duration = duration;
    p.Data = std::span<const uint8_t>(data, size);
    p.StreamIndex = o.muxIndex;
    p.Descriptor = &desc;
    o.bytes += static_cast<int64_t>(size);
    anyData = true;
    if (!sink->Write(p)) return Fail(kMux);
    return true;
  }

  // ---- set-up -----------------------------------------------------------------------

  bool OpenVideoEncoder(TOut& o) {
    TDvdVideoProfile profile;
    profile.Width = d.width;
    profile.Height = d.height;
    profile.FrameRate = outRate;
    profile.Pal = d.pal;
    profile.DisplayAspect = d.display_aspect;
    profile.AverageRate = d.rates.average;
    profile.MaxRate = d.rates.maximum;
    profile.MinRate = d.rates.minimum;
    profile.Tolerance = d.rates.tolerance;
    profile.QMin = d.qmin;
    profile.MaxBFrames = d.max_b_frames;
    profile.Interlaced = o.interlaced;
    profile.TopFieldFirst = o.topFieldFirst;
    profile.Threads = 2;  // slice threads: both cores encode
    profile.Quality = d.quality;
    const int r = OpenDvdVideoEncoder(profile, o.enc);
    if (r == AVERROR_ENCODER_NOT_FOUND) {
      log.Log(EVT_ERROR, "Output video stream can't be encoded");
      return Fail(kNoEncoder);
    }
    if (r < 0) {
      log.LogFmt(EVT_ERROR,
                 "Error while opening encoder for stream #%d - maybe incorrect parameters such as bit_rate, frame_rate, "
                 "frame_rate_base, width or height",
                 o.in->IndexInTitleSet);
      log.LogFmt(EVT_ERROR, "%s", AvErrorText(r));
      return Fail(kEncoderOpen);
    }
    AVCodecContext* e = o.enc.get();
    const AVCodec* codec = e->codec;
    gop90 = av_rescale(std::max(1, e->gop_size), int64_t{90000} * outRate.den, outRate.num);
    o.encoder = std::make_unique<TVideoEncodeThread>(e);
    log.LogFmt(EVT_INFO, "Output Stream#%d - %s", o.muxIndex, std::string(codec->long_name ? codec->long_name : "mpeg2"));
    return true;
  }

  bool SetUpVideoPath(TOut& o) {
    const TInputFacts& f = o.in->InputFile->Facts();
    const double sourceAspect = set.DisplayAspect() > 0 ? set.DisplayAspect() : f.DisplayAspect;
    pad = LetterboxBands(sourceAspect, d.display_aspect, d.width, d.height);
    if (pad.Any())
      log.LogFmt(EVT_INFO, "Padded source image : Left %d, Top %d, Right %d, Bottom %d", pad.left, pad.top, pad.right,
                 pad.bottom);
    o.scaledW = d.width - pad.left - pad.right;
    o.scaledH = d.height - pad.top - pad.bottom;
    o.padded = MakeFrame();
    o.padded->format = AV_PIX_FMT_YUV420P;
    o.padded->width = d.width;
    o.padded->height = d.height;
    if (av_frame_get_buffer(o.padded.get(), 32) < 0) {
      log.LogFmt(EVT_ERROR, "Cannot allocate YUV420P picture of size (%dx%d)", d.width, d.height);
      return Fail(kPicture);
    }
    FillBands(*o.padded, true);

    AVRational source{d.frame_rate.num, d.frame_rate.den};
    const AVRational discRate = d.pal ? AVRational{25, 1} : AVRational{30000, 1001};
    outRate = NearestMpeg2Rate(source);
    // A PAL disc plays 25 pictures a second: faster sources are brought down to 25 by
    // dropping pictures rather than encoded at an NTSC rate.
    if (d.pal && av_q2d(outRate) > 25.0) outRate = {25, 1};
    o.pictureUs = f.FrameDuration > 0 ? f.FrameDuration : 40000;
    o.topFieldFirst = f.TopFieldFirst();
    NoteDolbyVision(o);
    if (d.pal && f.Interlaced() && f.Rotation == 0 && IsTelecinedFilm(o)) {
      // Film telecined to 29.97 goes onto a PAL disc as the film it was: its fields
      // matched back into 23.976 pictures, which then take the way of any film source.
      outRate = kFilmRate;
      o.pictureUs = av_rescale(1000000, kFilmRate.den, kFilmRate.num);
      o.prefilter = std::make_unique<TVideoPrefilter>(0, TFieldWork::kInverseTelecine, f.FrameRate);
      log.LogFmt(EVT_INFO, "Video Stream #%d is film telecined to 29.97 fps: its fields are matched back into 23.976 "
                 "pictures", o.in->IndexInTitleSet);
    } else if (f.Interlaced() && f.Rotation == 0) {
      // Interlaced video stays interlaced: its motion is in its fields. A picture that
      // already has the disc's lines and rate keeps its fields as they are; any other
      // is split into one picture per field, fitted, and woven again.
      outRate = discRate;
      o.interlaced = true;
      const AVRational sourceRate = o.in->InputFile->Facts().FrameRate;
      o.weave = !(f.Height == o.scaledH && av_cmp_q(NearestMpeg2Rate(sourceRate), discRate) == 0);
      log.LogFmt(EVT_INFO, "Video Stream #%d is interlaced (%s field first): %s", o.in->IndexInTitleSet,
                 std::string(o.topFieldFirst ? "top" : "bottom"),
                 std::string(o.weave ? "its fields are rebuilt, fitted and woven again" : "its fields are kept"));
    }
    if (!o.prefilter && (f.Rotation != 0 || o.weave)) o.prefilter = std::make_unique<TVideoPrefilter>(f.Rotation, o.weave);
    o.selector = std::make_unique<TFrameSelector>(o.weave ? AVRational{outRate.num * 2, outRate.den} : outRate);
    const double target = d.pal ? 25.0 : 29.97;
    if (!o.interlaced && NeedsPulldown(outRate, d.pal, d.frame_rate.too_low)) {
      o.pulldown = std::make_unique<TPulldown>(target, av_q2d(outRate));
      log.LogFmt(EVT_INFO, "Video Stream #%d Pulldown : %.3f -> %.2f Fps", o.in->IndexInTitleSet, av_q2d(outRate), target);
    } else {
      log.LogFmt(EVT_INFO, "Video Stream #%d framerate : %.2f Fps (source %.2f Fps), no pulldown", o.in->IndexInTitleSet,
                 target, d.frame_rate.den ? double(d.frame_rate.num) / d.frame_rate.den : 0.0);
    }
    return true;
  }

  static constexpr AVRational kFilmRate{24000, 1001};

  // A 29.97 interlaced source whose fields run in the 3:2 cadence of telecined film.
  bool IsTelecinedFilm(const TOut& o) const {
    const TInputFacts& f = o.in->InputFile->Facts();
    if (av_cmp_q(NearestMpeg2Rate(f.FrameRate), AVRational{30000, 1001}) != 0) return false;
    const TCadenceCount c = ProbeFilmCadence(o.in->InputFile->Cluster, o.in->StreamIndex);
    return IsFilmCadence(c);
  }

  // Dolby Vision streams decode as their base layer, which the colour path then treats
  // like any other picture; profile 5 has none that shows right without Dolby's decoder.
  void NoteDolbyVision(const TOut& o) const {
    const AVStream* st = o.in->MediaStream();
    const auto dv = st ? DolbyVisionOf(*st) : std::nullopt;
    if (!dv) return;
    if (HasViewableBaseLayer(*dv)) {
      log.LogFmt(EVT_INFO, "Video Stream #%d is Dolby Vision profile %d: its base layer (%s) goes onto the disc",
                 o.in->IndexInTitleSet, dv->profile, std::string(BaseLayerName(*dv)));
    } else {
      log.LogFmt(EVT_WARNING,
                 "Video Stream #%d is Dolby Vision profile %d, which has no picture other players can show: its colours "
                 "on the disc will be wrong (green and purple). Convert it to HDR10 or SDR first.",
                 o.in->IndexInTitleSet, dv->profile);
    }
  }

  void FillBands(AVFrame& p, bool all) {
    auto fill = [&](int plane, int x, int y, int w, int h, uint8_t v) {
      for (int row = y; row < y + h; ++row) memset(p.data[plane] + row * p.linesize[plane] + x, v, static_cast<size_t>(w));
    };
    const int W = p.width, H = p.height;
    if (all) {
      fill(0, 0, 0, W, H, 16);
      fill(1, 0, 0, W / 2, H / 2, 128);
      fill(2, 0, 0, W / 2, H / 2, 128);
      return;
    }
    // The side bands only, between the top and bottom ones.
    const int rows = H - pad.top - pad.bottom;
    fill(0, 0, pad.top, pad.left, rows, 16);
    fill(0, W - pad.right, pad.top, pad.right, rows, 16);
    for (int plane = 1; plane < 3; ++plane) {
      fill(plane, 0, pad.top / 2, pad.left / 2, rows / 2, 128);
      fill(plane, (W - pad.right) / 2, pad.top / 2, W / 2 - (W - pad.right) / 2, rows / 2, 128);
    }
  }

  bool OpenAudio(TOut& o) {
    AVCodecParameters* par = o.in->MediaStream()->codecpar;
    TAudioPlan plan = PlanAudio(par->codec_id, par->bit_rate, par->ch_layout.nb_channels, par->sample_rate);
    if (plan.copy && par->codec_id == AV_CODEC_ID_DTS) {
      // Only the frames tell their size: the first one decides (a stream keeps its size).
      const std::vector<uint8_t> start = o.in->InputFile->LeadingBytes(o.in->StreamIndex, 16384);
      const TDtsFrameShape first = FindDtsFrame(start.data(), start.size());
      plan = PlanAudio(par->codec_id, par->bit_rate, par->ch_layout.nb_channels, par->sample_rate, &first);
      if (plan.refused == AR_DTS_FRAMES && first.bytes == 0)
        log.LogFmt(EVT_WARNING, "Stream #%d (DTS) can't be copied: no DTS core frame was found at its start. It is "
                   "encoded to AC-3 (%d channels, %d kbit/s)", o.in->IndexInTitleSet, plan.channels,
                   static_cast<int>(plan.bitrate / 1000));
      else if (plan.refused == AR_DTS_FRAMES)
        log.LogFmt(EVT_WARNING, "Stream #%d (DTS) can't be copied: its frames of %d bytes and %d samples are not a "
                   "DVD's (1006 or 2013 bytes of 512 samples). It is encoded to AC-3 (%d channels, %d kbit/s)",
                   o.in->IndexInTitleSet, static_cast<int>(first.bytes), first.samples, plan.channels,
                   static_cast<int>(plan.bitrate / 1000));
    }
    if (plan.refused == AR_AC3_LIMITS)
      log.LogFmt(EVT_WARNING, "Stream #%d (AC-3, %d Hz, %d kbit/s) can't be copied: a DVD takes AC-3 at 48 kHz up to "
                 "448 kbit/s. It is encoded again (%d channels, %d kbit/s)", o.in->IndexInTitleSet, par->sample_rate,
                 static_cast<int>(par->bit_rate / 1000), plan.channels, static_cast<int>(plan.bitrate / 1000));
    else if (plan.refused == AR_DTS_LIMITS)
      log.LogFmt(EVT_WARNING, "Stream #%d (DTS, %d Hz, %d kbit/s) can't be copied: a DVD takes DTS at 48 kHz up to "
                 "1536 kbit/s. It is encoded to AC-3 (%d channels, %d kbit/s)", o.in->IndexInTitleSet,
                 par->sample_rate, static_cast<int>(par->bit_rate / 1000), plan.channels,
                 static_cast<int>(plan.bitrate / 1000));
    o.copy = plan.copy;
    o.gapThreshold = GapThreshold(par->codec_id);
    if (o.copy) {
      if (par->codec_id == AV_CODEC_ID_DTS && !OpenDtsCore(o)) return false;
      log.LogFmt(EVT_INFO, "Output Stream#%d - %s (Copy)", o.muxIndex, std::string(avcodec_get_name(par->codec_id)));
      return true;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
    if (!codec) {
      log.LogFmt(EVT_ERROR, "Unsupported encoder for output stream #%d", o.muxIndex);
      return Fail(kNoEncoder);
    }
    o.enc.reset(avcodec_alloc_context3(codec));
    AVCodecContext* e = o.enc.get();
    e->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e->sample_rate = kAudioRate;
    av_channel_layout_default(&e->ch_layout, plan.channels);
    e->bit_rate = plan.bitrate;
    e->time_base = {1, kAudioRate};
    if (avcodec_open2(e, codec, nullptr) < 0) {
      log.LogFmt(EVT_ERROR,
                 "Error while opening encoder for stream #%d - maybe incorrect parameters such as bit_rate, frame_rate, "
                 "frame_rate_base, width or height",
                 o.muxIndex);
      return Fail(kEncoderOpen);
    }
    o.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, plan.channels, kAudioRate));
    if (!o.fifo) {
      log.Log(EVT_ERROR, "audio fifo can't be initialized");
      return Fail(kAudioFifo);
    }
    log.LogFmt(EVT_INFO, "Output Stream#%d - %s", o.muxIndex, std::string(codec->long_name));
    return true;
  }

  // Players decode the DTS core; extensions (DTS-HD, XLL) are dropped on the way.
  bool OpenDtsCore(TOut& o) {
    const AVBitStreamFilter* f = av_bsf_get_by_name("dca_core");
    AVBSFContext* bsf = nullptr;
    if (!f || av_bsf_alloc(f, &bsf) < 0) return Fail(kNoMemory);
    o.dtsCore.reset(bsf);
    avcodec_parameters_copy(bsf->par_in, o.in->MediaStream()->codecpar);
    bsf->time_base_in = o.in->MediaStream()->time_base;
    if (av_bsf_init(bsf) < 0) return Fail(kNoMemory);
    static const uint8_t sync[] = {0x7F, 0xFE, 0x80, 0x01};
    o.dts.SetHeader(sync, 4, DtsFrameSize);
    return true;
  }

  bool OpenDecoder(TOut& o) {
    AVCodecParameters* par = o.in->MediaStream()->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
      log.LogFmt(EVT_WARNING, "Unsupported decoder (id=%s) for input stream #%d.%d, discarding stream",
                 std::string(avcodec_get_name(par->codec_id)), o.in->FileIndex, o.in->StreamIndex);
      return false;
    }
    o.dec.reset(avcodec_alloc_context3(codec));
    if (!o.dec || avcodec_parameters_to_context(o.dec.get(), par) < 0) return Fail(kNoMemory);
    o.dec->pkt_timebase = o.in->MediaStream()->time_base;
    const AVFormatContext* file = o.in->InputFile ? o.in->InputFile->Context() : nullptr;
    o.dec->thread_count = DecoderThreads(*par, file ? file->bit_rate : 0);
    if (avcodec_open2(o.dec.get(), codec, nullptr) < 0) {
      log.LogFmt(EVT_ERROR, "Error while opening decoder for stream #%d.%d", o.in->FileIndex, o.in->StreamIndex);
      failed = true;
      owner.lastError_ = kDecoderOpen;
      return false;
    }
    return true;
  }

  bool Prepare(TFileCluster& output) {
    // Only each file's main video stream (the largest picture) is kept.
    for (size_t i = 0; i < set.StreamCount(); ++i) {
      TAV_Input_Stream& s = set.Stream(i);
      if (s.Type != AVMEDIA_TYPE_VIDEO || !s.InputFile || s.StreamIndex == s.InputFile->Facts().MainVideoStream) continue;
      const AVStream* st = s.MediaStream();
      if (s.Discard) {
      } else if (st && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        log.LogFmt(EVT_INFO, "Video stream #%d is a cover picture: not part of the title", s.IndexInTitleSet);
      } else {
        log.LogFmt(EVT_WARNING, "Discarding video stream #%d - I already have one video stream with bigger resolution",
                   s.IndexInTitleSet);
      }
      s.Discard = true;
    }
    set.NormaliseDelays();
    set.AssignStreamIds();

    outs.reserve(set.StreamCount());
    for (size_t i = 0; i < set.StreamCount(); ++i) {
      TAV_Input_Stream& s = set.Stream(i);
      if (s.Discard) continue;
      if (s.Type != AVMEDIA_TYPE_VIDEO && s.Type != AVMEDIA_TYPE_AUDIO &&
          !(s.Type == AVMEDIA_TYPE_SUBTITLE && s.IsExternal())) {
        log.LogFmt(EVT_WARNING, "Unknown input Stream #%d - Will be discarded", s.IndexInTitleSet);
        s.Discard = true;
        continue;
      }
      TOut o;
      o.in = &s;
      o.kind = s.Type == AVMEDIA_TYPE_VIDEO ? MPK_VIDEO : s.Type == AVMEDIA_TYPE_AUDIO ? MPK_AUDIO : MPK_SUBPICTURE;
      o.muxIndex = static_cast<int>(outs.size());
      outs.push_back(std::move(o));
    }
    for (auto& o : outs)
      if (o.kind == MPK_VIDEO) video = &o;
    if (!video) {
      log.Log(EVT_ERROR, "No decodable video stream found. Can't convert.");
      return Fail(kDecoderOpen);
    }

    TMuxOpenParams params;
    params.pal = d.pal;
    params.widescreen = d.widescreen;
    params.width = d.width;
    params.height = d.height;
    params.duration_us = set.Duration();
    params.output = &output;
    params.palette = owner.palette_;
    frame90 = d.pal ? 3600 : 3003;
    for (auto& o : outs) {
      if (o.kind == MPK_VIDEO) {
        if (!OpenDecoder(o)) {
          if (!failed) log.Log(EVT_ERROR, "No decodable video stream found. Can't convert.");
          return Fail(kDecoderOpen);
        }
        if (!SetUpVideoPath(o) || !OpenVideoEncoder(o)) return false;
        params.pulldown = o.pulldown != nullptr;
      } else if (o.kind == MPK_AUDIO) {
        if (!OpenAudio(o)) return false;
        if (!o.copy && !OpenDecoder(o)) {
          if (failed) return false;
          o.in->Discard = true;
          continue;
        }
      } else {
        o.subs = std::dynamic_pointer_cast<ISubPictureSource>(o.in->External);
        log.LogFmt(EVT_INFO, "Output Stream#%d - External subtitle (%s)", o.muxIndex, o.in->Language);
      }
    }
    AlignToPictures();
    for (auto& o : outs)
      if (o.subs) o.subs->SetPictureArea(d.width, d.height, pad);
    for (auto& o : outs) {
      if (o.in->Discard) continue;
      if (o.kind == MPK_AUDIO) o.syncOffset = o.in->Delay;
      if (o.in->Delay != 0)
        log.LogFmt(EVT_INFO, "Stream #%d Sync. delay : %3.2f ms", o.in->IndexInTitleSet, o.in->Delay / 1000.0);
    }
    // Streams dropped while opening leave holes; renumber what goes to the multiplexer.
    int next = 0;
    for (auto& o : outs) {
      if (o.in->Discard) continue;
      o.muxIndex = next++;
      TMuxStreamInfo info;
      info.kind = o.kind;
      info.dvd_id = o.in->DvdStreamId;
      info.language = o.in->Language;
      info.purpose = o.in->Purpose;
      if (o.kind == MPK_VIDEO) {
        info.codec = AV_CODEC_ID_MPEG2VIDEO;
      } else if (o.kind == MPK_AUDIO) {
        info.codec = o.copy ? o.in->MediaStream()->codecpar->codec_id : AV_CODEC_ID_AC3;
        info.channels = o.copy ? o.in->MediaStream()->codecpar->ch_layout.nb_channels : o.enc->ch_layout.nb_channels;
      }
      params.streams.push_back(info);
    }
    sink = owner.sinkFactory_();
    if (!sink || !sink->Open(params)) {
      log.Log(EVT_ERROR, "Could not write header for output file (incorrect codec parameters?)");
      return Fail(kHeader);
    }
    owner.chapters_.Renumber();
    cellId = static_cast<uint8_t>(std::clamp(owner.chapters_.Current().number, 1, 255));
    return true;
  }

  // Where the video starts within a picture period of the disc decides how far each
  // source picture lands from the output picture that shows it. Every stream moves
  // later together (so they stay exactly where they were against each other) until the
  // first picture starts on an output picture when the source has the disc's rate, and
  // a quarter period into one otherwise. A source at twice or two fifths of the disc's
  // rate (50 or 10 fps into 25) is then shown a quarter period early or late, where a
  // start on an output picture would put half its pictures exactly between two output
  // pictures, half a period off.
  void AlignToPictures() {
    if (!video || video->in->Discard || !video->selector) return;
    const AVRational rate = video->weave ? AVRational{outRate.num * 2, outRate.den} : outRate;
    const int64_t period = av_rescale(1000000, rate.den, rate.num);
    const int64_t sourcePeriod = video->weave ? video->pictureUs / 2 : video->pictureUs;
    const int64_t phase = std::llabs(sourcePeriod - period) * 1000 <= period ? 0 : 1;  // in quarter periods
    const int64_t start = video->in->Delay;
    // In quarter periods: the first k * P + phase at or after the start.
    auto quarter = [&](int64_t q) { return av_rescale(q, int64_t{1000000} * rate.den, int64_t{4} * rate.num); };
    int64_t k = std::max<int64_t>(0, av_rescale(start, int64_t{4} * rate.num, int64_t{1000000} * rate.den) / 4 - 1);
    while (quarter(4 * k + phase) < start) ++k;
    const int64_t shift = quarter(4 * k + phase) - start;
    if (shift <= 0) return;
    for (auto& o : outs)
      if (!o.in->Discard) o.in->Delay += shift;
  }

  // ---- video --------------------------------------------------------------------------

  // Hands a picture to the encoder thread (nullptr: the end, which drains it) and
  // emits whatever it has encoded so far.
  bool EncodeVideo(TOut& o, AvFramePtr picture) {
    const bool end = !picture;
    o.encoder->Send(std::move(picture));
    std::vector<AvPacketPtr> ready;
    o.encoder->Take(ready, end);
    for (auto& p : ready)
      if (!EmitVideo(o, *p)) return false;
    return true;
  }

  bool EmitVideo(TOut& o, AVPacket& p) {
    if (av_packet_make_writable(&p) < 0) return Fail(kNoMemory);
    TPictureType type = PICT_NONE;
    uint16_t tref = 0;
    ReadPictureHeader(p.data, static_cast<size_t>(p.size), type, tref);
    const bool key = type == PICT_I;
    int64_t pts, dts, duration;
    TMuxPacketDescriptor desc;
    desc.Kind = MPK_VIDEO;
    desc.StreamId = 0xE0;
    desc.PictureType = type;
    desc.TemporalReference = static_cast<uint8_t>(tref);
    if (o.pulldown) {
      if (!o.pulldownReady) {
        o.pulldown->InitPattern(true);
        o.pulldownReady = true;
      }
      o.pulldown->ProcessPicture(p.data, p.size);
      dts = o.pulldown->Dts();
      pts = o.pulldown->Pts();
      duration = o.pulldown->Duration();
      if (key) {
        // A cell starts on a top field, as the title does: the fields shown before the
        // GOP's first picture are even. Counting only since the previous I picture
        // would refuse every I picture of a title whose GOPs hold an odd number of
        // fields (14 film pictures make 35), and its chapters would never start.
        fieldsParityEven = o.pulldown->FieldsBefore() % 2 == 0;
        desc.GopTime = fieldsSinceI * o.pulldown->FrameDuration() / 2;
        fieldsSinceI = 0;
      }
      fieldsSinceI += o.pulldown->FieldsOfPicture();
    } else {
      const int64_t fd = av_rescale(90000, outRate.den, outRate.num);
      dts = videoPackets * fd;
      pts = (p.pts + 1) * fd;
      duration = fd;
      if (key) {
        desc.GopTime = (videoPackets - lastICoded) * fd;
        lastICoded = videoPackets;
        fieldsParityEven = true;
      }
    }
    bool switched = false;
    if (key) {
      // Chapters change only at an I picture at or after their time, and never while a
      // sub-picture sent before is still shown: a player jumping to the chapter would
      // not have it. The cell shows from one frame after the I picture's decoding.
      if (fieldsParityEven && dts + frame90 >= maxSubEnd90 && owner.chapters_.Reach(dts)) {
        TUserChapter& c = owner.chapters_.Current();
        c.actual_time = dts;
        cellId = static_cast<uint8_t>(std::clamp(c.number, 1, 255));
        cellStart90 = dts + frame90;
        switched = true;
        log.LogFmt(EVT_INFO, "Chapter #%d start at %d:%d.%.3d", c.number, dts / 5400000, (dts / 90000) % 60,
                   (dts / 90) % 1000);
      } else if (const TUserChapter* next = PendingChapter(); next && dts > next->start + 3 * gop90) {
        // Something other than sub-pictures holds it back; they stop waiting for it.
        overdueChapter = next->number;
        if (!ResumeSubPictures(CellTime(*next))) return false;
      }
    }
    ++videoPackets;
    if (!Emit(o, p.data, static_cast<size_t>(p.size), pts, dts, duration, desc)) return false;
    if (switched && !ResumeSubPictures(cellStart90)) return false;
    videoBytes += p.size;
    videoDuration90 += duration;
    if (!EmitDueSubtitles(pts + duration)) return false;
    if (key) ctx.progress(set.BytesRead());
    return true;
  }

  // The chapter whose cell comes next, while sub-pictures are still fitted around it.
  const TUserChapter* PendingChapter() const {
    const TUserChapter* next = owner.chapters_.Next();
    return next && next->number != overdueChapter ? next : nullptr;
  }
  // When a chapter's cell would show at the earliest, on the disc's clock.
  int64_t CellTime(const TUserChapter& c) const { return c.start + frame90; }

  bool EmitDueSubtitles(int64_t until90) {
    for (auto& s : outs) {
      if (s.kind != MPK_SUBPICTURE || s.in->Discard || !s.subs) continue;
      const int64_t shift = s.in->Delay * 9 / 100 + frame90;  // from the unit's time line to the disc's
      int64_t limit = until90;
      // A unit sent before the chapter's cell starts would hold the chapter back for as
      // long as it shows: units due from the chapter on wait for its cell.
      if (const TUserChapter* next = PendingChapter(); next && holdSubtitles)
        limit = std::min(limit, CellTime(*next) - shift - 1);
      ISubPictureSource::TUnit unit;
      while (s.subs->NextUnit(limit, d.pal, unit)) {
        if (unit.data.empty()) continue;
        if (!EmitSubPicture(s, std::move(unit.data), unit.pts90 + shift, unit.duration90)) return false;
      }
    }
    return true;
  }

  // One sub-picture unit shown from `pts` (disc's clock) for `duration` (0: until the
  // unit's own stop command).
  bool EmitSubPicture(TOut& s, std::vector<uint8_t> data, int64_t pts, int64_t duration) {
    int64_t end = pts + duration;
    if (duration <= 0) end = pts + SpuStopTicks(data).value_or(0);
    // A unit that waited for its chapter starts with the chapter's cell.
    if (pts < cellStart90 && end > cellStart90 && RetimeSpu(data, cellStart90 - pts, end - cellStart90))
      pts = cellStart90;
    // A unit that runs on more than a GOP past a coming chapter would hold the chapter
    // back that long, or to the end of the title when units follow each other closely:
    // it stops at the chapter instead and shows again in the chapter's cell.
    if (const TUserChapter* next = PendingChapter(); next && pts < CellTime(*next) && end > CellTime(*next) + gop90) {
      const int64_t at = CellTime(*next);
      std::vector<uint8_t> first = data;
      if (RetimeSpu(first, 0, at - pts)) {
        resumes.push_back({&s, std::move(data), pts, end});
        data = std::move(first);
        end = at;
      }
    }
    maxSubEnd90 = std::max(maxSubEnd90, end);
    TMuxPacketDescriptor desc;
    desc.Kind = MPK_SUBPICTURE;
    desc.StreamId = s.in->DvdStreamId;
    return Emit(s, data.data(), data.size(), pts, pts, std::max<int64_t>(0, end - pts), desc);
  }

  // The units cut short at a chapter, shown again from `from` for the rest of their time.
  bool ResumeSubPictures(int64_t from) {
    std::vector<TResume> due;
    due.swap(resumes);
    for (TResume& r : due) {
      const int64_t start = std::max(from, r.start);
      // A rest shorter than a frame would not be seen.
      if (r.end - start < frame90 || !RetimeSpu(r.data, start - r.start, r.end - start)) continue;
      if (!EmitSubPicture(*r.stream, std::move(r.data), start, r.end - start)) return false;
    }
    return true;
  }

  bool FitPicture(TOut& o, const AVFrame* in, AVFrame*& result) {
    if (!PlanColours(o, *in)) return false;
    // A picture of the right size still goes between its bands when there are any (a
    // 16:9 720x576 picture in a 4:3 title): passing it on would squeeze it.
    const bool asIs = !pad.Any() && in->width == d.width && in->height == d.height &&
                      in->format == AV_PIX_FMT_YUV420P && o.colour.Untouched();
    if (asIs) {
      result = const_cast<AVFrame*>(in);
      return true;
    }
    if (!o.sws || o.swsW != in->width || o.swsH != in->height || o.swsFormat != in->format) {
      o.sws = MakeScaler(in->width, in->height, static_cast<AVPixelFormat>(in->format), o.scaledW, o.scaledH,
                         o.colour);
      o.swsW = in->width;
      o.swsH = in->height;
      o.swsFormat = in->format;
    }
    if (!o.sws) {
      log.Log(EVT_WARNING, "pixel format conversion not handled");
      return false;
    }
    if (!av_frame_is_writable(o.padded.get())) {
      // The encoder thread still holds the last picture: start a new one rather than
      // copying it. Only the bands need painting; the scaler covers the rest.
      AvFramePtr fresh = MakeFrame();
      if (!fresh) return Fail(kNoMemory);
      fresh->format = AV_PIX_FMT_YUV420P;
      fresh->width = d.width;
      fresh->height = d.height;
      if (av_frame_get_buffer(fresh.get(), 32) < 0) return Fail(kNoMemory);
      if (pad.Any()) FillBands(*fresh, true);
      o.padded = std::move(fresh);
    }
    AVFrame* p = o.padded.get();
    // The scaler writes the picture between the bands: a view of the padded frame that
    // shares its buffers.
    AvFramePtr view = MakeFrame();
    if (!view || av_frame_ref(view.get(), p) < 0) return Fail(kNoMemory);
    view->data[0] += pad.top * p->linesize[0] + pad.left;
    view->data[1] += (pad.top / 2) * p->linesize[1] + pad.left / 2;
    view->data[2] += (pad.top / 2) * p->linesize[2] + pad.left / 2;
    view->width = o.scaledW;
    view->height = o.scaledH;
    if (!ScaleInto(o, *view, in)) return false;
    // The scaler writes its rows in whole SIMD blocks: past a picture width that is not
    // a multiple of 16 it leaves a few pixels in the right band, which are black again.
    if (pad.left || pad.right) FillBands(*p, false);
    result = p;
    return true;
  }

  static std::array<int, 7> ColourKey(const AVFrame& p) {
    return {p.width, p.height, p.format, p.colorspace, p.color_primaries, p.color_trc, p.color_range};
  }

  // The colour work for pictures like `in` (their size, format and colour tags),
  // planned anew when they change; the log hears of each conversion once.
  bool PlanColours(TOut& o, const AVFrame& in) {
    if (o.colourFor[0] != 0 && o.colourFor == ColourKey(in)) return true;
    o.colourFor = ColourKey(in);
    o.colour = PlanColour(in, d.pal);
    o.sws.reset();
    o.colourFilters.reset();
    o.scaled.reset();
    if (o.colour.NeedsFilters()) {
      o.colourFilters = std::make_unique<TVideoPrefilter>(o.colour.chain);
      o.scaled = MakeFrame();
      if (!o.scaled) return Fail(kNoMemory);
      o.scaled->format = o.colour.scaledFormat;
      o.scaled->width = o.scaledW;
      o.scaled->height = o.scaledH;
      if (av_frame_get_buffer(o.scaled.get(), 32) < 0) return Fail(kNoMemory);
    }
    LogColours(o);
    return true;
  }

  void LogColours(TOut& o) {
    const TSourceColour& c = o.colour.source;
    const int stream = o.in->IndexInTitleSet;
    const std::string matrix = MatrixName(c.matrix);
    const std::string said = fmt::format("{}/{}/{}/{}", int(o.colour.work), int(c.matrix), c.fullRange, c.matrixAssumed);
    if (said == o.colourLogged) return;
    o.colourLogged = said;
    if (c.matrixAssumed)
      log.LogFmt(EVT_INFO, "Video Stream #%d has no colour description: read as %s, as players do for a picture of %dx%d",
                 stream, matrix, o.colourFor[0], o.colourFor[1]);
    if (c.fullRange) log.LogFmt(EVT_INFO, "Video Stream #%d colours: full range brought to the disc's limited range", stream);
    switch (o.colour.work) {
      case TColourWork::kMatrix:
        log.LogFmt(EVT_INFO, "Video Stream #%d colours: %s matrix converted to the disc's BT.601", stream, matrix);
        break;
      case TColourWork::kGamut:
        log.LogFmt(EVT_INFO, "Video Stream #%d colours: BT.2020 converted to BT.709 primaries and the disc's BT.601",
                   stream);
        break;
      case TColourWork::kToneMapPq:
      case TColourWork::kToneMapHlg:
        log.LogFmt(EVT_INFO,
                   "Video Stream #%d colours: HDR (%s, BT.2020) tone-mapped to SDR BT.601: reference white (%d cd/m²) "
                   "becomes white, highlights up to %d cd/m² roll off, 10 bits dithered to 8",
                   stream, std::string(TransferName(c.transfer)), static_cast<int>(kReferenceWhiteNits),
                   static_cast<int>(std::lround(o.colour.peakNits)));
        break;
      case TColourWork::kNone: break;
    }
  }

  // Scales `in` into `view` (the picture between the bands), through the colour filters
  // when the plan has any.
  bool ScaleInto(TOut& o, AVFrame& view, const AVFrame* in) {
    if (!o.colourFilters) {
      const int r = sws_scale_frame(o.sws.get(), &view, in);
      if (r < 0) {
        log.LogFmt(EVT_ERROR, "Picture scaling failed: %s", AvErrorText(r));
        return Fail(kPicture);
      }
      return true;
    }
    // The filters may still hold the last scaled picture.
    if (av_frame_make_writable(o.scaled.get()) < 0) return Fail(kNoMemory);
    int r = sws_scale_frame(o.sws.get(), o.scaled.get(), in);
    if (r < 0) {
      log.LogFmt(EVT_ERROR, "Picture scaling failed: %s", AvErrorText(r));
      return Fail(kPicture);
    }
    o.scaled->pts = o.colourPictures++;
    std::string error;
    if (!o.colourFilters->Push(o.scaled.get(), AVRational{1, 90000}, error)) {
      log.LogFmt(EVT_ERROR, "Video Stream #%d: %s", o.in->IndexInTitleSet, error);
      return Fail(kPicture);
    }
    AvFramePtr converted = MakeFrame();
    if (!converted) return Fail(kNoMemory);
    if (!o.colourFilters->Pull(converted.get()) || converted->format != AV_PIX_FMT_YUV420P ||
        converted->width != view.width || converted->height != view.height) {
      log.LogFmt(EVT_ERROR, "Video Stream #%d: the colour filters gave no picture of the disc's size",
                 o.in->IndexInTitleSet);
      return Fail(kPicture);
    }
    av_image_copy(view.data, view.linesize, const_cast<const uint8_t**>(converted->data), converted->linesize,
                  AV_PIX_FMT_YUV420P, view.width, view.height);
    return true;
  }

  // A decoded picture: turned upright and split into fields where needed, then placed on
  // the title's time line.
  bool OnVideoFrame(TOut& o, AVFrame* f) {
    if (f && (f->flags & AV_FRAME_FLAG_DISCARD)) return true;  // before an edit list starts
    const AVRational streamTb = o.in->MediaStream()->time_base;
    if (f) f->pts = f->best_effort_timestamp;
    if (!o.prefilter) return !f || OnPicture(o, f, ToMicroseconds(f->pts, streamTb));
    std::string error;
    if (!o.prefilter->Push(f, streamTb, error)) {
      log.LogFmt(EVT_ERROR, "Video Stream #%d: %s", o.in->IndexInTitleSet, error);
      return Fail(kPicture);
    }
    AvFramePtr out = MakeFrame();
    while (o.prefilter->Pull(out.get())) {
      if (!OnPicture(o, out.get(), ToMicroseconds(out->pts, o.prefilter->TimeBase()))) return false;
      av_frame_unref(out.get());
    }
    return true;
  }

  // Where a picture starts on the title's time line (µs), from its presentation time.
  int64_t PictureTime(TOut& o, int64_t us) {
    if (us == kNoTime || o.in->FirstTime == kNoTime)
      return o.selector->Started() ? o.selector->LastTime() + (o.weave ? o.pictureUs / 2 : o.pictureUs) : o.in->Delay;
    // Picture times count from the first picture: the stream's delay already holds
    // where its pictures start, and the first packet's decoding time comes before its
    // first picture's by the reordering delay.
    if (o.firstPicture == kNoTime) o.firstPicture = us;
    const int64_t raw = us - o.in->FirstTime;
    // A picture read before the last clock jump but decoded after it keeps the offset
    // of its own side of the jump, or it would seem the jump's length late (or early).
    // Its side is the one whose times it is nearer: the jump is over 30 s and the
    // decoder holds a few pictures at most.
    const int64_t middle = o.gapFrom - o.gapRemoved / 2;
    const bool beforeJump = o.gapRemoved != 0 && (o.gapRemoved > 0 ? raw < middle : raw > middle);
    return us - o.firstPicture - (beforeJump ? o.gapOffsetBefore : o.in->GapOffset) + o.in->Delay;
  }

  // Output picture k shows the source picture on screen in the middle of its period:
  // the picture held until now fills the output pictures due before this one starts.
  bool OnPicture(TOut& o, AVFrame* f, int64_t us) {
    const int64_t n = o.selector->Next(PictureTime(o, us));
    const bool first = !o.holding;
    if (!first) {
      if (n == 0) ++dropped;
      if (n > 1) duplicated += n - 1;
      if (!EmitHeld(o, n)) return false;
    }
    av_frame_unref(o.held.get());
    if (av_frame_ref(o.held.get(), f) < 0) return Fail(kNoMemory);
    o.holding = true;
    // Before the first picture there is nothing else to show.
    return !first || EmitHeld(o, n);
  }

  // The held picture, fitted once, for `n` output pictures.
  bool EmitHeld(TOut& o, int64_t n) {
    if (n <= 0 || !o.holding) return true;
    AVFrame* fitted = nullptr;
    if (!FitPicture(o, o.held.get(), fitted)) return !failed;
    const int64_t packetsBefore = videoPackets;
    for (int64_t k = 0; k < n; ++k)
      if (!EncodeFitted(o, fitted)) return false;
    if (videoPackets > packetsBefore) ReportStatus();
    return true;
  }

  // One output picture; woven pictures take two, the first field's and the second's.
  bool EncodeFitted(TOut& o, AVFrame* fitted) {
    AvFramePtr copy = MakeFrame();
    if (!copy) return Fail(kNoMemory);
    if (o.weave) {
      if (!o.firstField->buf[0]) return av_frame_ref(o.firstField.get(), fitted) < 0 ? Fail(kNoMemory) : true;
      if (!Weave(*o.firstField, *fitted, o.topFieldFirst, *copy)) return Fail(kNoMemory);
      av_frame_unref(o.firstField.get());
    } else if (av_frame_ref(copy.get(), fitted) < 0) {
      return Fail(kNoMemory);
    }
    copy->pts = framesEmitted++;
    copy->pict_type = AV_PICTURE_TYPE_NONE;
    copy->interlaced_frame = o.interlaced ? 1 : 0;
    copy->top_field_first = o.interlaced && o.topFieldFirst ? 1 : 0;
    if (ctx.preview) ctx.preview(*copy);
    return EncodeVideo(o, std::move(copy));
  }

  // The lines of the first field's time from one picture and the second field's from the
  // other, into a new picture.
  static bool Weave(const AVFrame& firstField, const AVFrame& secondField, bool topFirst, AVFrame& out) {
    out.format = firstField.format;
    out.width = firstField.width;
    out.height = firstField.height;
    if (av_frame_get_buffer(&out, 32) < 0) return false;
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane == 0 ? out.height : (out.height + 1) / 2;
      const int bytes = plane == 0 ? out.width : (out.width + 1) / 2;
      for (int row = 0; row < rows; ++row) {
        const bool top = row % 2 == 0;
        const AVFrame& from = top == topFirst ? firstField : secondField;
        memcpy(out.data[plane] + row * out.linesize[plane], from.data[plane] + row * from.linesize[plane],
               static_cast<size_t>(bytes));
      }
    }
    return true;
  }

  void ReportStatus() {
    const double ms =
        std::max<double>(1.0, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    const double fps = framesEmitted * 1000.0 / ms;
    const int64_t kbits = videoDuration90 > 0 ? videoBytes * 8 * 90 / videoDuration90 : 0;
    const std::string format = "Encoding frame %d - %.1f fps (%.2fx) - average video bitrate %d kbits/s";
    ctx.status(FormatMessage(TTextStorage::Lookup(format), format, framesEmitted, fps, fps / av_q2d(outRate), kbits));
  }

  // The end of the pictures: what the filters still hold, then the last picture for as
  // long as it lasts, and a lone first field with itself.
  bool EndPictures(TOut& o) {
    if (o.prefilter && !OnVideoFrame(o, nullptr)) return false;
    const int64_t lasts = o.weave ? o.pictureUs / 2 : o.pictureUs;
    if (!EmitHeld(o, o.selector->Finish(HoldLastPicture(o, lasts)))) return false;
    if (o.weave && o.firstField->buf[0]) {
      AvFramePtr last = MakeFrame();
      if (av_frame_ref(last.get(), o.firstField.get()) < 0) return Fail(kNoMemory);
      if (!EncodeFitted(o, last.get())) return false;
    }
    return true;
  }

  // How long the last picture stays: its own length, or until the sound ends when that
  // is later by more than a picture. A player ends the title with its pictures, so sound
  // past them would be cut off, or play over nothing.
  int64_t HoldLastPicture(const TOut& o, int64_t lasts) const {
    if (!o.selector->Started()) return lasts;
    const int64_t picturesEnd = o.selector->LastTime() + lasts;
    const int64_t soundEnd = AudioEnd();
    const int64_t period = av_rescale(1000000, outRate.den, outRate.num);
    if (soundEnd - picturesEnd <= period) return lasts;
    log.LogFmt(EVT_INFO, "The sound lasts %.2f s longer than the pictures: the last picture stays until it ends",
               (soundEnd - picturesEnd) / 1000000.0);
    return soundEnd - o.selector->LastTime();
  }

  // Where the title's sound ends on the title's time line (µs), from the packets read;
  // no further than the file's length (a stray time stamp would otherwise hold the last
  // picture for hours).
  int64_t AudioEnd() const {
    int64_t end = 0;
    for (const auto& o : outs) {
      if (o.kind != MPK_AUDIO || o.in->Discard) continue;
      int64_t t = o.in->ExpectedTime;
      if (o.in->DecodedTime != kNoTime && (t == kNoTime || o.in->DecodedTime > t)) t = o.in->DecodedTime;
      if (t == kNoTime) continue;
      int64_t limit = INT64_MAX;
      if (o.in->InputFile && o.in->InputFile->Duration() > 0) limit = o.in->InputFile->Duration() + 1000000;
      end = std::max(end, std::min(t, limit) + o.in->Delay);
    }
    return end;
  }

  // ---- audio --------------------------------------------------------------------------

  bool PushSilence(TOut& o, int64_t us) {
    int64_t samples = us * kAudioRate / 1000000;
    if (samples <= 0) return true;
    const int channels = o.enc->ch_layout.nb_channels;
    AvFramePtr silence = MakeFrame();
    while (samples > 0) {
      const int n = static_cast<int>(std::min<int64_t>(samples, 4096));
      av_frame_unref(silence.get());
      silence->format = AV_SAMPLE_FMT_FLTP;
      silence->nb_samples = n;
      av_channel_layout_copy(&silence->ch_layout, &o.enc->ch_layout);
      if (av_frame_get_buffer(silence.get(), 0) < 0) return Fail(kNoMemory);
      av_samples_set_silence(silence->extended_data, 0, n, channels, AV_SAMPLE_FMT_FLTP);
      if (av_audio_fifo_write(o.fifo.get(), reinterpret_cast<void**>(silence->extended_data), n) < n)
        return Fail(kAudioFifo);
      samples -= n;
    }
    return true;
  }

  bool DrainAudioFifo(TOut& o, bool flush) {
    const int frameSize = o.enc->frame_size;
    if (frameSize < 2) return true;
    while (av_audio_fifo_size(o.fifo.get()) >= frameSize || (flush && av_audio_fifo_size(o.fifo.get()) > 0)) {
      AvFramePtr f = MakeFrame();
      f->format = AV_SAMPLE_FMT_FLTP;
      f->nb_samples = frameSize;
      f->sample_rate = kAudioRate;
      av_channel_layout_copy(&f->ch_layout, &o.enc->ch_layout);
      if (av_frame_get_buffer(f.get(), 0) < 0) return Fail(kNoMemory);
      av_samples_set_silence(f->extended_data, 0, frameSize, f->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
      av_audio_fifo_read(o.fifo.get(), reinterpret_cast<void**>(f->extended_data), frameSize);
      f->pts = o.samplesEncoded;
      o.samplesEncoded += frameSize;
      if (!EncodeAudio(o, f.get())) return false;
    }
    return true;
  }

  bool EncodeAudio(TOut& o, AVFrame* f) {
    if (avcodec_send_frame(o.enc.get(), f) < 0) return true;
    for (;;) {
      AvPacketPtr out = MakePacket();
      int r = avcodec_receive_packet(o.enc.get(), out.get());
      if (r < 0) return true;
      TMuxPacketDescriptor desc;
      desc.Kind = MPK_AUDIO;
      desc.StreamId = o.in->DvdStreamId;
      // The encoder's own time: its first frame starts with its start-up padding, which
      // a player plays, so that frame begins the padding's length before the first sample
      // and the sound stays where the samples were.
      const int64_t frameSize = o.enc->frame_size;
      const int64_t samples =
          out->pts != AV_NOPTS_VALUE ? out->pts : o.packetsEncoded * frameSize - o.enc->initial_padding;
      ++o.packetsEncoded;
      const int64_t pts = av_rescale(samples, 90000, kAudioRate) + frame90;
      const int64_t dur = av_rescale(frameSize, 90000, kAudioRate);
      if (!Emit(o, out->data, static_cast<size_t>(out->size), pts, pts, dur, desc)) return false;
    }
  }

  bool OnAudioFrame(TOut& o, AVFrame* f) {
    if (f->sample_rate > 0) {
      const int64_t us = int64_t{f->nb_samples} * 1000000 / f->sample_rate;
      o.in->DecodedTime = (o.in->DecodedTime == kNoTime ? 0 : o.in->DecodedTime) + us;
    }
    if (o.syncOffset > 0) {
      if (!PushSilence(o, o.syncOffset)) return false;
      o.syncOffset = 0;
    }
    if (!o.swr) {
      SwrContext* s = nullptr;
      if (swr_alloc_set_opts2(&s, &o.enc->ch_layout, AV_SAMPLE_FMT_FLTP, kAudioRate, &f->ch_layout,
                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
          swr_init(s) < 0) {
        swr_free(&s);
        log.LogFmt(EVT_ERROR, "Cannot resample input audio %d channels, %d kb/s to output audio %d channels, %d kb/s",
                   f->ch_layout.nb_channels, f->sample_rate, o.enc->ch_layout.nb_channels, kAudioRate);
        return Fail(kResampler);
      }
      o.swr.reset(s);
    }
    const int maxOut = swr_get_out_samples(o.swr.get(), f->nb_samples);
    AvFramePtr res = MakeFrame();
    res->format = AV_SAMPLE_FMT_FLTP;
    res->nb_samples = std::max(maxOut, 1);
    av_channel_layout_copy(&res->ch_layout, &o.enc->ch_layout);
    if (av_frame_get_buffer(res.get(), 0) < 0) return Fail(kNoMemory);
    int got = swr_convert(o.swr.get(), res->extended_data, res->nb_samples,
                          const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got > 0 && av_audio_fifo_write(o.fifo.get(), reinterpret_cast<void**>(res->extended_data), got) < got)
      return Fail(kAudioFifo);
    return DrainAudioFifo(o, false);
  }

  // Before a packet is decoded: a gap between the audio decoded so far and the packet's
  // time larger than the codec's threshold becomes silence, so the track stays in step
  // with the picture. The silence goes before the packet's samples: measured after them
  // (expected minus decoded time, the same amount) it would land one packet late and the
  // packet's sound would play early, at the start of the gap.
  void AudioSync(TOut& o) {
    TAV_Input_Stream& s = *o.in;
    if (!s.TimestampValid || !s.DurationValid || o.gapThreshold <= 0 || s.DecodedTime == kNoTime) return;
    const int64_t gap = s.CurrentTime - s.DecodedTime;
    if (gap <= o.gapThreshold) return;
    log.LogFmt(EVT_INFO, "Stream #%d - Audio sync at %.2f ms: %.2f ms added", s.IndexInTitleSet, s.DecodedTime / 1000.0,
               gap / 1000.0);
    s.DecodedTime = s.CurrentTime;
    o.syncOffset += gap;
  }

  bool CopyAudio(TOut& o, AVPacket& p) {
    const AVCodecParameters* par = o.in->MediaStream()->codecpar;
    TMuxPacketDescriptor desc;
    desc.Kind = MPK_AUDIO;
    desc.StreamId = o.in->DvdStreamId;
    if (par->codec_id == AV_CODEC_ID_DTS) {
      if (av_bsf_send_packet(o.dtsCore.get(), &p) < 0) return true;
      AvPacketPtr core = MakePacket();
      while (av_bsf_receive_packet(o.dtsCore.get(), core.get()) == 0) {
        o.dts.Push(core->data, static_cast<size_t>(core->size));
        av_packet_unref(core.get());
      }
      return EmitDtsFrames(o, desc);
    }
    if (o.in->CurrentTime == kNoTime) return true;
    const int64_t pts = (o.in->CurrentTime + o.in->Delay) * 9 / 100 + frame90;
    const int64_t dur = p.duration > 0 ? ToMicroseconds(p.duration, o.in->MediaStream()->time_base) * 9 / 100 : 2880;
    return Emit(o, p.data, static_cast<size_t>(p.size), pts, pts, dur, desc);
  }

  // Every whole frame the re-cutter holds, each at its place on the frame clock.
  bool EmitDtsFrames(TOut& o, TMuxPacketDescriptor& desc) {
    std::vector<uint8_t> frameData;
    while (o.dts.Pop(frameData)) {
      const int64_t pts = o.in->Delay * 9 / 100 + 960 * o.dtsFrames++ + frame90;
      if (!Emit(o, frameData.data(), frameData.size(), pts, pts, 960, desc)) return false;
    }
    return true;
  }

  // ---- the loop -------------------------------------------------------------------------

  bool Decode(TOut& o, AVPacket* p) {
    if (o.kind == MPK_AUDIO && p) AudioSync(o);
    if (avcodec_send_packet(o.dec.get(), p) < 0) {
      if (p)
        log.LogFmt(EVT_WARNING, "Error while decoding stream #%d.%d", o.in->FileIndex, o.in->StreamIndex);
      return true;
    }
    for (;;) {
      av_frame_unref(frame.get());
      int r = avcodec_receive_frame(o.dec.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) {
        log.LogFmt(EVT_WARNING, "Error while decoding stream #%d.%d", o.in->FileIndex, o.in->StreamIndex);
        break;
      }
      if (o.kind == MPK_VIDEO ? !OnVideoFrame(o, frame.get()) : !OnAudioFrame(o, frame.get())) return false;
    }
    return true;
  }

  // `jump` runs from the stream's previous packet to this one; the previous packet's
  // `previousDuration` of it is no gap. Removing it too would put this packet on top of
  // the previous one: a stream would lose a packet's length at every jump, and since all
  // streams skip the length the first one measured, the others would drift by the
  // difference of their packet lengths.
  void Discontinuity(TAV_Input_Stream& s, int64_t jump, int64_t previousDuration) {
    if (s.Type == AVMEDIA_TYPE_SUBTITLE || std::llabs(jump) <= kClockJumpUs) return;
    if (previousDuration > 0) jump -= previousDuration;  // forwards or backwards alike
    ++s.DiscontinuityCount;
    if (s.DiscontinuityCount > titleDiscontinuities) {
      titleDiscontinuities = s.DiscontinuityCount;
      rememberedJump = jump;
      log.LogFmt(EVT_WARNING, "Discontinuity #%d in stream#%d: %S of gap. This is frequent from TV source (ADVs time)",
                 static_cast<int>(s.DiscontinuityCount), s.IndexInTitleSet, FormatHms(jump));
    } else {
      log.LogFmt(EVT_WARNING, "Discontinuity #%d in stream#%d: %S of gap, %.1f ms of gap delta",
                 static_cast<int>(s.DiscontinuityCount), s.IndexInTitleSet, FormatHms(jump),
                 (jump - rememberedJump) / 1000.0);
      jump = rememberedJump;
    }
    s.RemoveGap(jump);
  }

  // A file that ends well before the length its header announces was cut short (an
  // interrupted download or copy): the title holds what there is, and the user is told
  // why it is shorter.
  void WarnIfCut(TAv_input_file& file) {
    int64_t reached = 0;
    for (size_t i = 0; i < set.StreamCount(); ++i) {
      const TAV_Input_Stream& st = set.Stream(i);
      if (st.InputFile == &file && !st.IsExternal() && st.ExpectedTime != kNoTime)
        reached = std::max(reached, st.ExpectedTime + st.GapOffset);  // clock jumps are no loss
    }
    const int64_t announced = file.Duration();
    if (announced <= 0 || reached <= 0 || announced - reached < std::max<int64_t>(1000000, announced / 20)) return;
    log.LogFmt(EVT_WARNING, "Input file \"%s\" ends at %S of the %S it announces: it may be truncated. The title stops there.",
               DisplayName(file.FileName()), FormatHms(reached), FormatHms(announced));
  }

  TOut* OutFor(TAV_Input_Stream* s) {
    for (auto& o : outs)
      if (o.in == s && !o.in->Discard) return &o;
    return nullptr;
  }

  bool Loop() {
    for (;;) {
      if (!ctx.control.Poll()) return true;
      int64_t jump = 0;
      bool ended = false;
      TAV_Input_Stream* s = set.ReadPacket(pkt.get(), jump, ended);
      if (!s) return true;
      if (ended) {
        WarnIfCut(*s->InputFile);
        if (video && video->in->InputFile == s->InputFile && !FlushVideo()) return false;
        continue;
      }
      int64_t& previousDuration = packetDurations[s];
      const int64_t gapOffset = s->GapOffset;
      Discontinuity(*s, jump, previousDuration);
      previousDuration = s->Duration;
      TOut* o = OutFor(s);
      if (!o) continue;
      if (s->GapOffset != gapOffset) {
        o->gapOffsetBefore = gapOffset;
        o->gapRemoved = s->GapOffset - gapOffset;
        o->gapFrom = s->CurrentTime + s->GapOffset;  // the packet's own time from the first
      }
      bool ok = true;
      if (o->kind == MPK_AUDIO && o->copy) ok = CopyAudio(*o, *pkt);
      else if (o->dec) ok = Decode(*o, pkt.get());
      av_packet_unref(pkt.get());
      if (!ok) return false;
    }
  }

  bool videoFlushed = false;
  bool FlushVideo() {
    if (videoFlushed || !video) return true;
    videoFlushed = true;
    if (!Decode(*video, nullptr)) return false;
    if (!EndPictures(*video)) return false;
    if (!EncodeVideo(*video, nullptr)) return false;
    if (const int64_t refused = video->encoder->Refused(); refused > 0)
      log.LogFmt(EVT_WARNING, "%d pictures could not be encoded and are missing from the title", refused);
    // The encoder never ends the sequence itself.
    static const uint8_t kSequenceEnd[] = {0x00, 0x00, 0x01, 0xB7};
    TMuxPacketDescriptor desc;
    desc.Kind = MPK_VIDEO;
    desc.StreamId = 0xE0;
    const int64_t fd = video->pulldown ? video->pulldown->FrameDuration() : av_rescale(90000, outRate.den, outRate.num);
    // After the last picture: with pulldown the pictures last 2 or 3 fields each.
    const int64_t t = video->pulldown ? video->pulldown->FieldsEmitted() * fd / 2 : videoPackets * fd;
    // A chapter the pictures never reached: what waited for its cell goes in the last one.
    holdSubtitles = false;
    if (const TUserChapter* next = PendingChapter()) {
      overdueChapter = next->number;
      if (!ResumeSubPictures(CellTime(*next))) return false;
    }
    if (!EmitDueSubtitles(t + fd)) return false;
    return Emit(*video, kSequenceEnd, sizeof kSequenceEnd, t + fd, t, 0, desc);
  }

  bool Flush() {
    if (!FlushVideo()) return false;
    for (auto& o : outs) {
      if (o.kind == MPK_AUDIO && o.copy && o.dtsCore && !o.in->Discard) {
        av_bsf_send_packet(o.dtsCore.get(), nullptr);
        AvPacketPtr core = MakePacket();
        while (av_bsf_receive_packet(o.dtsCore.get(), core.get()) == 0) {
          o.dts.Push(core->data, static_cast<size_t>(core->size));
          av_packet_unref(core.get());
        }
        TMuxPacketDescriptor desc;
        desc.Kind = MPK_AUDIO;
        desc.StreamId = o.in->DvdStreamId;
        if (!EmitDtsFrames(o, desc)) return false;
      }
      if (o.kind != MPK_AUDIO || o.copy || o.in->Discard || !o.dec) continue;
      if (!Decode(o, nullptr)) return false;
      if (!DrainAudioFifo(o, true)) return false;
      if (!EncodeAudio(o, nullptr)) return false;
    }
    return true;
  }
};

TTitleConversion::TTitleConversion(std::unique_ptr<Tav_titleset> titleset, TUserChapterList chapters, TTitleFacts facts,
                                   TMuxSinkFactory sink)
    : titleset_(std::move(titleset)), chapters_(std::move(chapters)), facts_(std::move(facts)), sinkFactory_(std::move(sink)) {}

TTitleConversion::~TTitleConversion() = default;

void TTitleConversion::Close() { titleset_.reset(new Tav_titleset()); }

TTitleReport TTitleConversion::Convert(const TTitleDecisions& d, TFileCluster& output, TTitleContext& ctx) {
  TTitleReport report;
  lastError_ = kOk;
  TRun run(*this, d, ctx);
  run.outs.clear();
  if (!run.Prepare(output)) return report;
  bool ok = run.Loop() && (ctx.control.CancelRequested() || run.Flush());
  if (!run.sink->Finish()) ok = false;
  for (auto& o : run.outs)
    if (!o.in->Discard && o.bytes == 0 && o.kind != MPK_SUBPICTURE)
      ctx.log.LogFmt(EVT_WARNING, "Stream #%d has produced NO data (empty). Result may miss some stream(s).",
                     o.in->IndexInTitleSet);
  if (!run.anyData) {
    ctx.log.Log(EVT_ERROR, "The input file contains no image and no sound. Maybe the file is corrupted or unsupported.");
    lastError_ = kNoData;
    ok = false;
  }
  if (!ok || run.failed || ctx.control.CancelRequested()) return report;
  for (size_t i = 1; i < chapters_.Count(); ++i) {
    const TUserChapter& c = chapters_.Item(i);
    if (c.actual_time) continue;
    const int64_t ms = c.start / 90;
    ctx.log.LogFmt(EVT_WARNING, "Chapter #%d at %d:%.2d.%.3d is not on the disc: the title's pictures end before it",
                   c.number, ms / 60000, (ms / 1000) % 60, ms % 1000);
  }
  report.ok = true;
  report.bytes_written = output.TotalSize();
  report.audio_packs = run.sink->AudioPacks();
  report.frames_duplicated = run.duplicated;
  report.frames_dropped = run.dropped;
  report.vobus = run.sink->Collection();
  for (const auto& o : run.outs)
    if (o.subs) o.subs->AddEndNotes(report.notes);
  // The subtitle the user chose is switched on when the title starts.
  if (report.vobus && titleset_->DefaultSubtitle() >= 0)
    report.vobus->DefaultSubpictureStream = titleset_->DefaultSubtitle();
  return report;
}

}  // namespace vidoria
