#include "engine/U_PictureFitting.h"

#include "engine/U_FilmCadence.h"
#include "engine/U_av_convert_50.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace vidoria {

namespace {

constexpr AVRational kFilmRate{24000, 1001};

std::array<int, 7> ColourKey(const AVFrame& p) {
  return {p.width, p.height, p.format, p.colorspace, p.color_primaries, p.color_trc, p.color_range};
}

}  // namespace

// ---- set-up -------------------------------------------------------------------------

bool TPictureFitting::Open(const TTitleDecisions& d, double sourceAspect) {
  const TInputFacts& f = stream_.InputFile->Facts();
  const int index = stream_.IndexInTitleSet;
  width_ = d.width;
  height_ = d.height;
  pal_ = d.pal;
  pad_ = LetterboxBands(sourceAspect, d.display_aspect, d.width, d.height);
  if (pad_.Any())
    log_.LogFmt(EVT_INFO, "Padded source image : Left %d, Top %d, Right %d, Bottom %d", pad_.left, pad_.top, pad_.right,
                pad_.bottom);
  scaledW_ = d.width - pad_.left - pad_.right;
  scaledH_ = d.height - pad_.top - pad_.bottom;
  firstField_ = MakeFrame();
  if (!Made(firstField_.get(), "av_frame_alloc")) return false;
  padded_ = NewPicture(TTitleFailure::kPicture);
  if (!padded_) {
    log_.LogFmt(EVT_ERROR, "Cannot allocate YUV420P picture of size (%dx%d)", d.width, d.height);
    return false;
  }
  FillBands(*padded_, true);

  const AVRational source{d.frame_rate.num, d.frame_rate.den};
  const AVRational discRate = d.pal ? AVRational{25, 1} : AVRational{30000, 1001};
  outRate_ = NearestMpeg2Rate(source);
  // A PAL disc plays 25 pictures a second: faster sources are brought down to 25 by
  // dropping pictures rather than encoded at an NTSC rate.
  if (d.pal && av_q2d(outRate_) > 25.0) outRate_ = {25, 1};
  pictureUs_ = f.FrameDuration > 0 ? f.FrameDuration : 40000;
  topFieldFirst_ = f.TopFieldFirst();
  NoteDolbyVision();
  if (d.pal && f.Interlaced() && f.Rotation == 0 && IsTelecinedFilm()) {
    // Film telecined to 29.97 goes onto a PAL disc as the film it was: its fields
    // matched back into 23.976 pictures, which then take the way of any film source.
    outRate_ = kFilmRate;
    pictureUs_ = av_rescale(1000000, kFilmRate.den, kFilmRate.num);
    prefilter_ = std::make_unique<TVideoPrefilter>(0, TFieldWork::kInverseTelecine, f.FrameRate);
    log_.LogFmt(EVT_INFO, "Video Stream #%d is film telecined to 29.97 fps: its fields are matched back into 23.976 "
                "pictures", index);
  } else if (f.Interlaced() && f.Rotation == 0) {
    // Interlaced video stays interlaced: its motion is in its fields. A picture that
    // already has the disc's lines and rate keeps its fields as they are; any other
    // is split into one picture per field, fitted, and woven again.
    outRate_ = discRate;
    interlaced_ = true;
    weave_ = !(f.Height == scaledH_ && av_cmp_q(NearestMpeg2Rate(f.FrameRate), discRate) == 0);
    log_.LogFmt(EVT_INFO, "Video Stream #%d is interlaced (%s field first): %s", index,
                std::string(topFieldFirst_ ? "top" : "bottom"),
                std::string(weave_ ? "its fields are rebuilt, fitted and woven again" : "its fields are kept"));
  }
  if (!prefilter_ && (f.Rotation != 0 || weave_)) prefilter_ = std::make_unique<TVideoPrefilter>(f.Rotation, weave_);
  return true;
}

// A 29.97 interlaced source whose fields run in the 3:2 cadence of telecined film.
bool TPictureFitting::IsTelecinedFilm() const {
  const TInputFacts& f = stream_.InputFile->Facts();
  if (av_cmp_q(NearestMpeg2Rate(f.FrameRate), AVRational{30000, 1001}) != 0) return false;
  const TCadenceCount c = ProbeFilmCadence(stream_.InputFile->Cluster, stream_.StreamIndex);
  return IsFilmCadence(c);
}

// Dolby Vision streams decode as their base layer, which the colour path then treats
// like any other picture; profile 5 has none that shows right without Dolby's decoder.
void TPictureFitting::NoteDolbyVision() const {
  const AVStream* st = stream_.MediaStream();
  const auto dv = st ? DolbyVisionOf(*st) : std::nullopt;
  if (!dv) return;
  if (HasViewableBaseLayer(*dv)) {
    log_.LogFmt(EVT_INFO, "Video Stream #%d is Dolby Vision profile %d: its base layer (%s) goes onto the disc",
                stream_.IndexInTitleSet, dv->profile, std::string(BaseLayerName(*dv)));
  } else {
    log_.LogFmt(EVT_WARNING,
                "Video Stream #%d is Dolby Vision profile %d, which has no picture other players can show: its colours "
                "on the disc will be wrong (green and purple). Convert it to HDR10 or SDR first.",
                stream_.IndexInTitleSet, dv->profile);
  }
}

// A picture of the disc's size; null when the title ends (with `code`).
AvFramePtr TPictureFitting::NewPicture(int code) {
  AvFramePtr p = MakeFrame();
  if (!Made(p.get(), "av_frame_alloc", code)) return nullptr;
  p->format = AV_PIX_FMT_YUV420P;
  p->width = width_;
  p->height = height_;
  if (!Check(av_frame_get_buffer(p.get(), 32), "av_frame_get_buffer", code)) return nullptr;
  return p;
}

void TPictureFitting::FillBands(AVFrame& p, bool all) const {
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
  const int rows = H - pad_.top - pad_.bottom;
  fill(0, 0, pad_.top, pad_.left, rows, 16);
  fill(0, W - pad_.right, pad_.top, pad_.right, rows, 16);
  for (int plane = 1; plane < 3; ++plane) {
    fill(plane, 0, pad_.top / 2, pad_.left / 2, rows / 2, 128);
    fill(plane, (W - pad_.right) / 2, pad_.top / 2, W / 2 - (W - pad_.right) / 2, rows / 2, 128);
  }
}

// ---- upright --------------------------------------------------------------------------

bool TPictureFitting::Upright(AVFrame* decoded, AVRational timeBase, const TUprightOut& out) {
  if (!prefilter_) return !decoded || out(decoded, ToMicroseconds(decoded->pts, timeBase));
  std::string error;
  if (!prefilter_->Push(decoded, timeBase, error)) {
    log_.LogFmt(EVT_ERROR, "Video Stream #%d: %s", stream_.IndexInTitleSet, error);
    return failure_.Fail(TTitleFailure::kPicture);
  }
  AvFramePtr picture = MakeFrame();
  if (!Made(picture.get(), "av_frame_alloc")) return false;
  while (prefilter_->Pull(picture.get())) {
    if (!out(picture.get(), ToMicroseconds(picture->pts, prefilter_->TimeBase()))) return false;
    av_frame_unref(picture.get());
  }
  return true;
}

// ---- fitting --------------------------------------------------------------------------

bool TPictureFitting::Fit(const AVFrame& in, const AVFrame*& fitted) {
  if (!PlanColours(in)) return false;
  // A picture of the right size still goes between its bands when there are any (a
  // 16:9 720x576 picture in a 4:3 title): passing it on would squeeze it.
  const bool asIs = !pad_.Any() && in.width == width_ && in.height == height_ && in.format == AV_PIX_FMT_YUV420P &&
                    colour_.Untouched();
  if (asIs) {
    fitted = &in;
    return true;
  }
  if ((!sws_ || swsW_ != in.width || swsH_ != in.height || swsFormat_ != in.format) && !MakeScaler(in)) return false;
  if (!av_frame_is_writable(padded_.get())) {
    // The encoder thread still holds the last picture: start a new one rather than
    // copying it. Only the bands need painting; the scaler covers the rest.
    AvFramePtr fresh = NewPicture(TTitleFailure::kNoMemory);
    if (!fresh) return false;
    if (pad_.Any()) FillBands(*fresh, true);
    padded_ = std::move(fresh);
  }
  AVFrame* p = padded_.get();
  // The scaler writes the picture between the bands: a view of the padded frame that
  // shares its buffers.
  AvFramePtr view = MakeFrame();
  if (!Made(view.get(), "av_frame_alloc") || !Check(av_frame_ref(view.get(), p), "av_frame_ref")) return false;
  view->data[0] += pad_.top * p->linesize[0] + pad_.left;
  view->data[1] += (pad_.top / 2) * p->linesize[1] + pad_.left / 2;
  view->data[2] += (pad_.top / 2) * p->linesize[2] + pad_.left / 2;
  view->width = scaledW_;
  view->height = scaledH_;
  if (!ScaleInto(*view, in)) return false;
  // The scaler writes its rows in whole SIMD blocks: past a picture width that is not
  // a multiple of 16 it leaves a few pixels in the right band, which are black again.
  if (pad_.left || pad_.right) FillBands(*p, false);
  fitted = p;
  return true;
}

// The colour work for pictures like `in` (their size, format and colour tags),
// planned anew when they change; the log hears of each conversion once.
bool TPictureFitting::PlanColours(const AVFrame& in) {
  if (colourFor_[0] != 0 && colourFor_ == ColourKey(in)) return true;
  colourFor_ = ColourKey(in);
  colour_ = PlanColour(in, pal_);
  sws_.reset();
  colourFilters_.reset();
  scaled_.reset();
  if (colour_.NeedsFilters()) {
    colourFilters_ = std::make_unique<TVideoPrefilter>(colour_.chain);
    scaled_ = MakeFrame();
    if (!Made(scaled_.get(), "av_frame_alloc")) return false;
    scaled_->format = colour_.scaledFormat;
    scaled_->width = scaledW_;
    scaled_->height = scaledH_;
    if (!Check(av_frame_get_buffer(scaled_.get(), 32), "av_frame_get_buffer")) return false;
  }
  LogColours();
  return true;
}

void TPictureFitting::LogColours() {
  const TSourceColour& c = colour_.source;
  const int stream = stream_.IndexInTitleSet;
  const std::string matrix = MatrixName(c.matrix);
  const std::string said = fmt::format("{}/{}/{}/{}", int(colour_.work), int(c.matrix), c.fullRange, c.matrixAssumed);
  if (said == colourLogged_) return;
  colourLogged_ = said;
  if (c.matrixAssumed)
    log_.LogFmt(EVT_INFO, "Video Stream #%d has no colour description: read as %s, as players do for a picture of %dx%d",
                stream, matrix, colourFor_[0], colourFor_[1]);
  if (c.fullRange) log_.LogFmt(EVT_INFO, "Video Stream #%d colours: full range brought to the disc's limited range", stream);
  switch (colour_.work) {
    case TColourWork::kMatrix:
      log_.LogFmt(EVT_INFO, "Video Stream #%d colours: %s matrix converted to the disc's BT.601", stream, matrix);
      break;
    case TColourWork::kGamut:
      log_.LogFmt(EVT_INFO, "Video Stream #%d colours: BT.2020 converted to BT.709 primaries and the disc's BT.601",
                  stream);
      break;
    case TColourWork::kToneMapPq:
    case TColourWork::kToneMapHlg:
      log_.LogFmt(EVT_INFO,
                  "Video Stream #%d colours: HDR (%s, BT.2020) tone-mapped to SDR BT.601: reference white (%d cd/m²) "
                  "becomes white, highlights up to %d cd/m² roll off, 10 bits dithered to 8",
                  stream, std::string(TransferName(c.transfer)), static_cast<int>(kReferenceWhiteNits),
                  static_cast<int>(std::lround(colour_.peakNits)));
      break;
    case TColourWork::kNone: break;
  }
}

// A bicubic scaler from pictures like `in` to the picture between the bands, cutting
// each picture into slices for two threads: at DVD sizes scaling is a fifth of a title's
// work, and the one thread running it would otherwise leave a core idle. It brings
// full-range pictures to the limited range and hands the colour filters what they start
// from.
bool TPictureFitting::MakeScaler(const AVFrame& in) {
  sws_.reset(sws_alloc_context());
  swsW_ = in.width;
  swsH_ = in.height;
  swsFormat_ = in.format;
  SwsContext* c = sws_.get();
  if (!Made(c, "sws_alloc_context")) return false;
  // Asked first: a threaded scaler that fails to start on a format it cannot read leaves
  // its slice scalers allocated inside the library.
  if (!sws_isSupportedInput(static_cast<AVPixelFormat>(in.format)))
    return Check(AVERROR(ENOSYS), "sws_isSupportedInput", TTitleFailure::kPicture);
  const std::pair<const char*, int64_t> options[] = {
      {"srcw", in.width}, {"srch", in.height}, {"src_format", in.format}, {"dstw", scaledW_}, {"dsth", scaledH_},
      {"dst_format", colour_.scaledFormat}, {"sws_flags", SWS_BICUBIC}, {"threads", 2}};
  for (const auto& [name, value] : options)
    if (!Check(av_opt_set_int(c, name, value, 0), "av_opt_set_int", TTitleFailure::kPicture)) return false;
  if (!Check(sws_init_context(c, nullptr, nullptr), "sws_init_context", TTitleFailure::kPicture)) return false;
  // The matrices stay the scaler's defaults: it converts YUV to YUV without them, and
  // the colour filters do the matrix; only the range is its work.
  if (colour_.source.fullRange) {
    const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
    if (!Check(sws_setColorspaceDetails(c, table, 1, table, 0, 0, 1 << 16, 1 << 16), "sws_setColorspaceDetails",
               TTitleFailure::kPicture))
      return false;
  }
  return true;
}

// Scales `in` into `view` (the picture between the bands), through the colour filters
// when the plan has any.
bool TPictureFitting::ScaleInto(AVFrame& view, const AVFrame& in) {
  if (!colourFilters_) return Check(sws_scale_frame(sws_.get(), &view, &in), "sws_scale_frame", TTitleFailure::kPicture);
  // The filters may still hold the last scaled picture.
  if (!Check(av_frame_make_writable(scaled_.get()), "av_frame_make_writable") ||
      !Check(sws_scale_frame(sws_.get(), scaled_.get(), &in), "sws_scale_frame", TTitleFailure::kPicture))
    return false;
  scaled_->pts = colourPictures_++;
  std::string error;
  if (!colourFilters_->Push(scaled_.get(), AVRational{1, 90000}, error)) {
    log_.LogFmt(EVT_ERROR, "Video Stream #%d: %s", stream_.IndexInTitleSet, error);
    return failure_.Fail(TTitleFailure::kPicture);
  }
  AvFramePtr converted = MakeFrame();
  if (!Made(converted.get(), "av_frame_alloc")) return false;
  if (!colourFilters_->Pull(converted.get()) || converted->format != AV_PIX_FMT_YUV420P ||
      converted->width != view.width || converted->height != view.height) {
    log_.LogFmt(EVT_ERROR, "Video Stream #%d: the colour filters gave no picture of the disc's size",
                stream_.IndexInTitleSet);
    return failure_.Fail(TTitleFailure::kPicture);
  }
  av_image_copy(view.data, view.linesize, const_cast<const uint8_t**>(converted->data), converted->linesize,
                AV_PIX_FMT_YUV420P, view.width, view.height);
  return true;
}

// ---- fields ---------------------------------------------------------------------------

bool TPictureFitting::Pair(const AVFrame& fitted, AvFramePtr& picture) {
  picture.reset();
  if (weave_) {
    if (!firstField_->buf[0]) return Check(av_frame_ref(firstField_.get(), &fitted), "av_frame_ref");
    return Weave(fitted, picture);
  }
  picture = MakeFrame();
  if (!Made(picture.get(), "av_frame_alloc") || !Check(av_frame_ref(picture.get(), &fitted), "av_frame_ref")) return false;
  MarkFields(*picture);
  return true;
}

bool TPictureFitting::LastField(AvFramePtr& picture) {
  picture.reset();
  if (!weave_ || !firstField_->buf[0]) return true;
  AvFramePtr last = MakeFrame();
  if (!Made(last.get(), "av_frame_alloc") || !Check(av_frame_ref(last.get(), firstField_.get()), "av_frame_ref"))
    return false;
  return Weave(*last, picture);
}

// The lines of the first field's time from the waiting picture and the second field's
// from `secondField`, into a new picture.
bool TPictureFitting::Weave(const AVFrame& secondField, AvFramePtr& picture) {
  const AVFrame& first = *firstField_;
  picture = MakeFrame();
  if (!Made(picture.get(), "av_frame_alloc")) return false;
  AVFrame& out = *picture;
  out.format = first.format;
  out.width = first.width;
  out.height = first.height;
  if (!Check(av_frame_get_buffer(&out, 32), "av_frame_get_buffer")) return false;
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? out.height : (out.height + 1) / 2;
    const int bytes = plane == 0 ? out.width : (out.width + 1) / 2;
    for (int row = 0; row < rows; ++row) {
      const bool top = row % 2 == 0;
      const AVFrame& from = top == topFieldFirst_ ? first : secondField;
      memcpy(out.data[plane] + row * out.linesize[plane], from.data[plane] + row * from.linesize[plane],
             static_cast<size_t>(bytes));
    }
  }
  av_frame_unref(firstField_.get());
  MarkFields(out);
  return true;
}

void TPictureFitting::MarkFields(AVFrame& picture) const {
  picture.interlaced_frame = interlaced_ ? 1 : 0;
  picture.top_field_first = interlaced_ && topFieldFirst_ ? 1 : 0;
}

}  // namespace vidoria
