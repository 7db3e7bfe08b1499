#include "engine/U_TitleConversion.h"

#include "mux/U_VobuCollection.h"

#include "common/U_Mpeg2Codes.h"
#include "encode/U_DvdVideoProfile.h"
#include "encode/U_Mpeg2PictureHeader.h"
#include "engine/U_FrameSelector.h"
#include "engine/U_MediaRules.h"
#include "engine/U_PictureFitting.h"
#include "engine/U_StreamDecoder.h"
#include "engine/U_TitleAudio.h"
#include "engine/U_TitleFailure.h"
#include "engine/U_VideoEncodeThread.h"
#include "engine/U_pulldown.h"
#include "platform/MessageFormat.h"
#include "subtitles/U_SpuTiming.h"

#include <chrono>
#include <unordered_map>

namespace vidoria {

namespace {

// The title's picture on its way to the disc: decoded, turned upright and fitted, chosen
// for each of the disc's pictures, encoded, and given its pulldown flags.
struct TPictures {
  TPictures(TAV_Input_Stream& stream, const TLoggingObject& log, TTitleFailure& failure)
      : decoder(stream, log, failure), fitting(stream, log, failure) {}
  TStreamDecoder decoder;
  TPictureFitting fitting;
  std::unique_ptr<TFrameSelector> selector;  // which picture fills each output picture
  AvFramePtr held;                           // the source picture on screen now, not yet fitted
  bool holding = false;
  int64_t gapFrom = INT64_MIN;     // raw time (from the first) of the first packet after the last jump
  int64_t gapOffsetBefore = 0;     // the stream's gap offset before that jump
  int64_t gapRemoved = 0;          // that jump as removed: > 0 forwards, < 0 backwards
  int64_t firstPicture = kNoTime;  // presentation time of the first decoded picture, µs
  std::unique_ptr<TPulldown> pulldown;
  bool pulldownReady = false;
  AvCodecContextPtr enc;
  std::unique_ptr<TVideoEncodeThread> encoder;  // owns `enc` while it runs; stops first
};

// One stream of the title as it goes onto the disc.
struct TOut {
  TAV_Input_Stream* in = nullptr;
  TMuxPacketKind kind = MPK_VIDEO;
  int muxIndex = 0;
  int64_t bytes = 0;
  std::unique_ptr<TPictures> pictures;       // video
  std::unique_ptr<TTitleAudio> audio;        // audio
  std::shared_ptr<ISubPictureSource> subs;   // sub-pictures
};

}  // namespace

struct TTitleConversion::TRun {
  TTitleConversion& owner;
  const TTitleDecisions& d;
  TTitleContext& ctx;
  Tav_titleset& set;
  const TLoggingObject& log;
  TTitleFailure failure;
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
  bool videoFlushed = false;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  AvPacketPtr pkt = MakePacket();

  TRun(TTitleConversion& o, const TTitleDecisions& dec, TTitleContext& c)
      : owner(o), d(dec), ctx(c), set(*o.titleset_), log(c.log), failure(c.log) {}

  bool Fail(int code) { return failure.Fail(code); }
  bool Check(int result, const char* call, const TOut& o, int code = TTitleFailure::kNoMemory) {
    return failure.Check(result, call, o.in->IndexInTitleSet, code);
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
    TPictures& v = *o.pictures;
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
    profile.Interlaced = v.fitting.Interlaced();
    profile.TopFieldFirst = v.fitting.TopFieldFirst();
    profile.Threads = 2;  // slice threads: both cores encode
    profile.Quality = d.quality;
    profile.Tools = d.tools;
    const int r = OpenDvdVideoEncoder(profile, v.enc);
    if (r == AVERROR_ENCODER_NOT_FOUND) {
      log.Log(EVT_ERROR, "Output video stream can't be encoded");
      return Check(r, "avcodec_find_encoder", o, kNoEncoder);
    }
    if (r < 0) {
      log.LogFmt(EVT_ERROR,
                 "Error while opening encoder for stream #%d - maybe incorrect parameters such as bit_rate, frame_rate, "
                 "frame_rate_base, width or height",
                 o.in->IndexInTitleSet);
      return Check(r, "avcodec_open2", o, kEncoderOpen);
    }
    AVCodecContext* e = v.enc.get();
    const AVCodec* codec = e->codec;
    gop90 = av_rescale(std::max(1, e->gop_size), int64_t{90000} * outRate.den, outRate.num);
    v.encoder = std::make_unique<TVideoEncodeThread>(e);
    log.LogFmt(EVT_INFO, "Output Stream#%d - %s", o.muxIndex, std::string(codec->long_name ? codec->long_name : "mpeg2"));
    return true;
  }

  // The "fast" preset's decoder shortcuts, from how much the picture shrinks on its way
  // to the disc (bands left out, as the picture fitting places them).
  TDecoderShortcuts VideoShortcuts(const TOut& o) const {
    const TInputFacts& f = o.in->InputFile->Facts();
    const double sourceAspect = set.DisplayAspect() > 0 ? set.DisplayAspect() : f.DisplayAspect;
    const double shrink = PictureShrink(f, sourceAspect, d.display_aspect, d.width, d.height);
    const TDecoderShortcuts s = ChooseDecoderShortcuts(d.quality, o.in->MediaStream()->codecpar->codec_id, shrink);
    if (s.skipLoopFilter != AVDISCARD_DEFAULT)
      log.LogFmt(EVT_INFO, "Video Stream #%d shrinks %.2f times on the disc: it is decoded without its loop filter",
                 o.in->IndexInTitleSet, shrink);
    return s;
  }

  // The picture's fitting, and how its pictures are chosen and timed for the disc.
  bool SetUpVideo(TOut& o) {
    TPictures& v = *o.pictures;
    const TInputFacts& f = o.in->InputFile->Facts();
    const double sourceAspect = set.DisplayAspect() > 0 ? set.DisplayAspect() : f.DisplayAspect;
    if (!v.fitting.Open(d, sourceAspect)) return false;
    pad = v.fitting.Bands();
    outRate = v.fitting.OutputRate();
    v.held = MakeFrame();
    if (!failure.Made(v.held.get(), "av_frame_alloc", o.in->IndexInTitleSet)) return false;
    v.selector = std::make_unique<TFrameSelector>(v.fitting.ChoiceRate());
    const double target = d.pal ? 25.0 : 29.97;
    if (!v.fitting.Interlaced() && NeedsPulldown(outRate, d.pal, d.frame_rate.too_low)) {
      v.pulldown = std::make_unique<TPulldown>(target, av_q2d(outRate));
      log.LogFmt(EVT_INFO, "Video Stream #%d Pulldown : %.3f -> %.2f Fps", o.in->IndexInTitleSet, av_q2d(outRate), target);
    } else {
      log.LogFmt(EVT_INFO, "Video Stream #%d framerate : %.2f Fps (source %.2f Fps), no pulldown", o.in->IndexInTitleSet,
                 target, d.frame_rate.den ? double(d.frame_rate.num) / d.frame_rate.den : 0.0);
    }
    return true;
  }

  // The sound track's packets go to the multiplexer as the stream's own.
  TTitleAudio::TPacketOut AudioOut(TOut& o) {
    return [this, &o](const uint8_t* data, size_t size, int64_t pts90, int64_t duration90) {
      TMuxPacketDescriptor desc;
      desc.Kind = MPK_AUDIO;
      desc.StreamId = o.in->DvdStreamId;
      return Emit(o, data, size, pts90, pts90, duration90, desc);
    };
  }

  bool Prepare(TFileCluster& output) {
    if (!failure.Made(pkt.get(), "av_packet_alloc", TTitleFailure::kNoStream)) return false;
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
        o.pictures = std::make_unique<TPictures>(*o.in, log, failure);
        if (!o.pictures->decoder.Open(VideoShortcuts(o))) {
          if (!failure.Failed()) log.Log(EVT_ERROR, "No decodable video stream found. Can't convert.");
          return Fail(kDecoderOpen);
        }
        if (!SetUpVideo(o) || !OpenVideoEncoder(o)) return false;
        params.pulldown = o.pictures->pulldown != nullptr;
      } else if (o.kind == MPK_AUDIO) {
        o.audio = std::make_unique<TTitleAudio>(*o.in, o.muxIndex, frame90, log, failure, AudioOut(o));
        if (!o.audio->Open()) {
          if (failure.Failed()) return false;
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
      if (o.audio) o.audio->Start();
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
      } else if (o.audio) {
        info.codec = o.audio->Codec();
        info.channels = o.audio->Channels();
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
    if (!video || video->in->Discard || !video->pictures || !video->pictures->selector) return;
    const TPictureFitting& fitting = video->pictures->fitting;
    const AVRational rate = fitting.ChoiceRate();
    const int64_t period = av_rescale(1000000, rate.den, rate.num);
    const int64_t sourcePeriod = fitting.UprightUs();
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
  // emits whatever it has encoded so far. A picture the encoder refuses ends the title.
  bool EncodeVideo(TOut& o, AvFramePtr picture) {
    TVideoEncodeThread& encoder = *o.pictures->encoder;
    const bool end = !picture;
    encoder.Send(std::move(picture));
    std::vector<AvPacketPtr> ready;
    encoder.Take(ready, end);
    for (auto& p : ready)
      if (!EmitVideo(o, *p)) return false;
    const TVideoEncodeThread::TError error = encoder.Error();
    return Check(error.result, error.call, o, kEncoding);
  }

  bool EmitVideo(TOut& o, AVPacket& p) {
    if (!Check(av_packet_make_writable(&p), "av_packet_make_writable", o)) return false;
    TPulldown* pulldown = o.pictures->pulldown.get();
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
    if (pulldown) {
      if (!o.pictures->pulldownReady) {
        pulldown->InitPattern(true);
        o.pictures->pulldownReady = true;
      }
      pulldown->ProcessPicture(p.data, p.size);
      dts = pulldown->Dts();
      pts = pulldown->Pts();
      duration = pulldown->Duration();
      if (key) {
        // A cell starts on a top field, as the title does: the fields shown before the
        // GOP's first picture are even. Counting only since the previous I picture
        // would refuse every I picture of a title whose GOPs hold an odd number of
        // fields (14 film pictures make 35), and its chapters would never start.
        fieldsParityEven = pulldown->FieldsBefore() % 2 == 0;
        desc.GopTime = fieldsSinceI * pulldown->FrameDuration() / 2;
        fieldsSinceI = 0;
      }
      fieldsSinceI += pulldown->FieldsOfPicture();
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

  // A decoded picture: turned upright and split into fields where needed, then placed on
  // the title's time line.
  bool OnVideoFrame(TOut& o, AVFrame* f) {
    if (f && (f->flags & AV_FRAME_FLAG_DISCARD)) return true;  // before an edit list starts
    if (f) f->pts = f->best_effort_timestamp;
    return o.pictures->fitting.Upright(f, o.in->MediaStream()->time_base,
                                       [this, &o](AVFrame* picture, int64_t us) { return OnPicture(o, picture, us); });
  }

  // Where a picture starts on the title's time line (µs), from its presentation time.
  int64_t PictureTime(TOut& o, int64_t us) {
    TPictures& v = *o.pictures;
    if (us == kNoTime || o.in->FirstTime == kNoTime)
      return v.selector->Started() ? v.selector->LastTime() + v.fitting.UprightUs() : o.in->Delay;
    // Picture times count from the first picture: the stream's delay already holds
    // where its pictures start, and the first packet's decoding time comes before its
    // first picture's by the reordering delay.
    if (v.firstPicture == kNoTime) v.firstPicture = us;
    const int64_t raw = us - o.in->FirstTime;
    // A picture read before the last clock jump but decoded after it keeps the offset
    // of its own side of the jump, or it would seem the jump's length late (or early).
    // Its side is the one whose times it is nearer: the jump is over 30 s and the
    // decoder holds a few pictures at most.
    const int64_t middle = v.gapFrom - v.gapRemoved / 2;
    const bool beforeJump = v.gapRemoved != 0 && (v.gapRemoved > 0 ? raw < middle : raw > middle);
    return us - v.firstPicture - (beforeJump ? v.gapOffsetBefore : o.in->GapOffset) + o.in->Delay;
  }

  // Output picture k shows the source picture on screen in the middle of its period:
  // the picture held until now fills the output pictures due before this one starts.
  bool OnPicture(TOut& o, AVFrame* f, int64_t us) {
    TPictures& v = *o.pictures;
    const int64_t n = v.selector->Next(PictureTime(o, us));
    const bool first = !v.holding;
    if (!first) {
      if (n == 0) ++dropped;
      if (n > 1) duplicated += n - 1;
      if (!EmitHeld(o, n)) return false;
    }
    av_frame_unref(v.held.get());
    if (!Check(av_frame_ref(v.held.get(), f), "av_frame_ref", o)) return false;
    v.holding = true;
    // Before the first picture there is nothing else to show.
    return !first || EmitHeld(o, n);
  }

  // The held picture, fitted once, for `n` output pictures.
  bool EmitHeld(TOut& o, int64_t n) {
    TPictures& v = *o.pictures;
    if (n <= 0 || !v.holding) return true;
    const AVFrame* fitted = nullptr;
    if (!v.fitting.Fit(*v.held, fitted)) return false;
    const int64_t packetsBefore = videoPackets;
    for (int64_t k = 0; k < n; ++k) {
      AvFramePtr picture;
      if (!v.fitting.Pair(*fitted, picture)) return false;
      if (picture && !EncodePicture(o, std::move(picture))) return false;
    }
    if (videoPackets > packetsBefore) ReportStatus();
    return true;
  }

  // One picture of the disc, numbered in order; the encoder chooses its type.
  bool EncodePicture(TOut& o, AvFramePtr picture) {
    picture->pts = framesEmitted++;
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    if (ctx.preview) ctx.preview(*picture);
    return EncodeVideo(o, std::move(picture));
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
    TPictures& v = *o.pictures;
    if (!OnVideoFrame(o, nullptr)) return false;
    if (!EmitHeld(o, v.selector->Finish(HoldLastPicture(o, v.fitting.UprightUs())))) return false;
    AvFramePtr last;
    if (!v.fitting.LastField(last)) return false;
    return !last || EncodePicture(o, std::move(last));
  }

  // How long the last picture stays: its own length, or until the sound ends when that
  // is later by more than a picture. A player ends the title with its pictures, so sound
  // past them would be cut off, or play over nothing.
  int64_t HoldLastPicture(const TOut& o, int64_t lasts) const {
    const TFrameSelector& selector = *o.pictures->selector;
    if (!selector.Started()) return lasts;
    const int64_t picturesEnd = selector.LastTime() + lasts;
    const int64_t soundEnd = AudioEnd();
    const int64_t period = av_rescale(1000000, outRate.den, outRate.num);
    if (soundEnd - picturesEnd <= period) return lasts;
    log.LogFmt(EVT_INFO, "The sound lasts %.2f s longer than the pictures: the last picture stays until it ends",
               (soundEnd - picturesEnd) / 1000000.0);
    return soundEnd - selector.LastTime();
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

  // ---- the loop -------------------------------------------------------------------------

  // A packet of the picture (nullptr: the end) through its decoder.
  bool DecodeVideo(TOut& o, const AVPacket* p) {
    return o.pictures->decoder.Decode(p, [this, &o](AVFrame* f) { return OnVideoFrame(o, f); });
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
      if (s->GapOffset != gapOffset && o->pictures) {
        o->pictures->gapOffsetBefore = gapOffset;
        o->pictures->gapRemoved = s->GapOffset - gapOffset;
        o->pictures->gapFrom = s->CurrentTime + s->GapOffset;  // the packet's own time from the first
      }
      bool ok = true;
      if (o->audio) ok = o->audio->OnPacket(*pkt);
      else if (o->pictures) ok = DecodeVideo(*o, pkt.get());
      av_packet_unref(pkt.get());
      if (!ok) return false;
    }
  }

  bool FlushVideo() {
    if (videoFlushed || !video) return true;
    videoFlushed = true;
    if (!DecodeVideo(*video, nullptr) || !EndPictures(*video) || !EncodeVideo(*video, nullptr)) return false;
    const TPulldown* pulldown = video->pictures->pulldown.get();
    // The encoder never ends the sequence itself.
    TMuxPacketDescriptor desc;
    desc.Kind = MPK_VIDEO;
    desc.StreamId = 0xE0;
    const int64_t fd = pulldown ? pulldown->FrameDuration() : av_rescale(90000, outRate.den, outRate.num);
    // After the last picture: with pulldown the pictures last 2 or 3 fields each.
    const int64_t t = pulldown ? pulldown->FieldsEmitted() * fd / 2 : videoPackets * fd;
    // A chapter the pictures never reached: what waited for its cell goes in the last one.
    holdSubtitles = false;
    if (const TUserChapter* next = PendingChapter()) {
      overdueChapter = next->number;
      if (!ResumeSubPictures(CellTime(*next))) return false;
    }
    if (!EmitDueSubtitles(t + fd)) return false;
    return Emit(*video, kMpeg2SequenceEndCode.data(), kMpeg2SequenceEndCode.size(), t + fd, t, 0, desc);
  }

  bool Flush() {
    if (!FlushVideo()) return false;
    for (auto& o : outs)
      if (o.audio && !o.in->Discard && !o.audio->Flush()) return false;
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
  if (!run.Prepare(output)) {
    lastError_ = run.failure.Code();
    return report;
  }
  bool ok = run.Loop() && (ctx.control.CancelRequested() || run.Flush());
  if (!run.sink->Finish()) ok = false;
  lastError_ = run.failure.Code();
  for (auto& o : run.outs)
    if (!o.in->Discard && o.bytes == 0 && o.kind != MPK_SUBPICTURE)
      ctx.log.LogFmt(EVT_WARNING, "Stream #%d has produced NO data (empty). Result may miss some stream(s).",
                     o.in->IndexInTitleSet);
  if (!run.anyData) {
    ctx.log.Log(EVT_ERROR, "The input file contains no image and no sound. Maybe the file is corrupted or unsupported.");
    lastError_ = kNoData;
    ok = false;
  }
  if (!ok || run.failure.Failed() || ctx.control.CancelRequested()) return report;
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
