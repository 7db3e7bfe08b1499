#include "encode/U_DvdVideoProfile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace vidoria {

namespace {

struct TOption {
  const char* name;
  const char* value;
};

// What each preset adds to the common set-up, chosen by measuring quality per byte and
// time on the benchmark set (bench/run-quality), two cores, against ffmpeg's DVD target
// with and without its usual tuning.
// - The intra VLC table codes intra blocks in fewer bits at no cost in time: about 14 %
//   fewer bytes on a detailed panned picture, no loss elsewhere; so it is in the common
//   set-up, not a preset.
// - Refining the two vectors of bidirectional blocks costs a fifth of the encoder's
//   time with the simple macroblock decision, and bought nothing measurable there.
// - Two B pictures save 10-15 % of the bytes of P-only coding, for about a tenth more
//   encoding time: "fast" codes P pictures only.
// - Trellis quantisation gains the most of the costly tools (0.5 dB on film grain),
//   rate-distortion macroblock decision a little more; together they take the encoder
//   to three to five times its time, so only "best" has them.
// - SATD comparison, the non-linear quantiser scale and 9-bit DC precision gained
//   nothing measurable, or lost, on these pictures.
// - The encoder's noise reduction is not a preset's: it gains dB on film grain at a
//   coarse quantiser and loses on clean detail, so a title gets it by what the
//   difficulty pass measured of it (TDvdVideoProfile::Tools).
constexpr TOption kFast[] = {{"mbd", "simple"}};
constexpr TOption kNormal[] = {{"mbd", "simple"}, {"bidir_refine", "0"}};
constexpr TOption kBest[] = {{"mbd", "rd"}, {"trellis", "1"}};

// B pictures between reference pictures, per preset (the profile's MaxBFrames caps it).
int PresetBFrames(e_enc_quality q) { return q == eq_fast ? 0 : 2; }

// The intra quantiser matrix, in raster order: weights that grow gently from 16 to 32
// with frequency. The standard matrix (8 to 83) throws away the fine detail DVD rates
// can afford: this one keeps it, for about 0.5 dB at the same size on textured and dark
// pictures. The non-intra matrix stays the flat default.
uint16_t IntraWeight(int index) {
  if (index == 0) return 8;  // the DC coefficient has a precision of its own
  const int x = index % 8, y = index / 8;
  return static_cast<uint16_t>(16 + (x + y) * 6 / 5);
}

std::span<const TOption> PresetOptions(e_enc_quality q) {
  switch (q) {
    case eq_fast: return kFast;
    case eq_best: return kBest;
    default: return kNormal;
  }
}

}  // namespace

int DvdGopLength(AVRational codedRate, bool pal) {
  const double displayRate = pal ? 25.0 : 30000.0 / 1001.0;
  const int displayed = pal ? 15 : 18;
  const double coded = codedRate.num > 0 && codedRate.den > 0 ? av_q2d(codedRate) : displayRate;
  return std::max(1, static_cast<int>(std::floor(displayed * std::min(coded, displayRate) / displayRate + 1e-9)));
}

int64_t DvdVideoTargetRate(int64_t average, int64_t maxRate) {
  const int64_t maximum = std::min(maxRate > 0 ? maxRate : kDvdMaxVideoRate, kDvdMaxVideoRate);
  return std::min(average, maximum * 95 / 100);
}

bool UsesNonLinearQuantScale(int64_t averageRate, int64_t maxRate, const TCodingTools& tools) {
  return DvdVideoTargetRate(averageRate, maxRate) < kNonLinearQuantBelow && !tools.LinearQuantScale;
}

int OpenDvdVideoEncoder(const TDvdVideoProfile& p, AvCodecContextPtr& encoder) {
  encoder.reset();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) return AVERROR_ENCODER_NOT_FOUND;
  AvCodecContextPtr owned(avcodec_alloc_context3(codec));
  if (!owned) return AVERROR(ENOMEM);
  AVCodecContext* e = owned.get();
  e->width = p.Width;
  e->height = p.Height;
  e->pix_fmt = AV_PIX_FMT_YUV420P;
  e->framerate = p.FrameRate;
  e->time_base = av_inv_q(p.FrameRate);
  e->sample_aspect_ratio = av_d2q(static_cast<double>(p.Height) * p.DisplayAspect / p.Width, 255);
  e->thread_count = std::max(p.Threads, 1);
  e->intra_dc_precision = 0;  // 8 bits: 9 or 10 gained nothing measurable
  // The disc's colours, said in the sequence display extension: BT.601 in limited range
  // (the pictures are made so, whatever the source was), BT.470 B/G primaries on PAL and
  // SMPTE 170M on NTSC. The transfer is the BT.601 one on both: PAL's nominal gamma 2.8
  // is not what cameras or masters use, and a player that honours it would darken the
  // picture.
  e->color_range = AVCOL_RANGE_MPEG;
  e->color_primaries = p.Pal ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M;
  e->color_trc = AVCOL_TRC_SMPTE170M;
  e->colorspace = p.Pal ? AVCOL_SPC_BT470BG : AVCOL_SPC_SMPTE170M;

  // Rate control inside the player's limits. An average equal to the maximum leaves the
  // rate control no room (the encoder warns that it will fail and overshoots the
  // buffer), so it stays a little below.
  const int64_t maximum = std::min(p.MaxRate > 0 ? p.MaxRate : kDvdMaxVideoRate, kDvdMaxVideoRate);
  e->rc_max_rate = maximum;
  e->rc_min_rate = std::min(p.MinRate, maximum);
  e->bit_rate = DvdVideoTargetRate(p.AverageRate, p.MaxRate);
  e->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(p.Tolerance, INT32_MAX));
  e->rc_buffer_size = kDvdVbvBufferBits;
  e->rc_initial_buffer_occupancy = kDvdVbvBufferBits * 3 / 4;
  const bool nonLinear = UsesNonLinearQuantScale(p.AverageRate, p.MaxRate, p.Tools);
  // The encoder takes the non-linear scale only up to index 28 (a step of 88).
  e->qmax = nonLinear ? 28 : 31;
  e->qmin = std::clamp(p.QMin, 1, e->qmax);
  e->max_qdiff = 3;
  e->qblur = 0.5f;
  e->qcompress = 0.5f;
  e->b_quant_factor = 1.25f;
  e->b_quant_offset = 1.25f;
  e->i_quant_factor = -0.8f;
  e->i_quant_offset = 0.0f;

  if (p.IntraOnly) {
    e->gop_size = 0;
    e->max_b_frames = 0;
  } else {
    e->gop_size = DvdGopLength(p.FrameRate, p.Pal);
    e->keyint_min = e->gop_size;
    e->max_b_frames = std::clamp(std::min(p.MaxBFrames, PresetBFrames(p.Quality)), 0, 2);
  }
  if (p.ClosedGop) e->flags |= AV_CODEC_FLAG_CLOSED_GOP;
  if (p.Interlaced) {
    // Field pictures code best with field-aware transforms, motion search and scan.
    e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    e->field_order = p.TopFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
  }

  std::vector<TOption> options = {
      {"rc_eq", "tex^qComp"},
      {"motion_est", "epzs"},
      {"b_strategy", "0"},  // always two B pictures: the GOP pattern stays regular
      {"mpv_flags", "+strict_gop"},
      {"intra_vlc", "1"},
      {"seq_disp_ext", "always"},
      {"video_format", p.Pal ? "pal" : "ntsc"},
  };
  if (p.ClosedGop) options.push_back({"sc_threshold", "1000000000"});
  if (p.Interlaced) options.push_back({"alternate_scan", "1"});
  if (nonLinear) options.push_back({"non_linear_quant", "1"});
  for (const TOption& o : PresetOptions(p.Quality)) options.push_back(o);
  const std::string noiseReduction = std::to_string(p.Tools.NoiseReduction);
  if (p.Tools.NoiseReduction > 0) options.push_back({"noise_reduction", noiseReduction.c_str()});
  for (const TOption& o : options) {
    const int r = av_opt_set(e, o.name, o.value, AV_OPT_SEARCH_CHILDREN);
    if (r < 0) return r;
  }
  const std::string lmin = std::to_string(e->qmin * FF_QP2LAMBDA);
  // Lambda limits that follow the quantiser's lower limit, per picture and per macroblock.
  int r = av_opt_set(e, "lmin", lmin.c_str(), AV_OPT_SEARCH_CHILDREN);
  if (r >= 0) r = av_opt_set(e, "mblmin", lmin.c_str(), AV_OPT_SEARCH_CHILDREN);
  if (r >= 0) r = av_opt_set(e, "lmax", "3658", AV_OPT_SEARCH_CHILDREN);
  if (r < 0) return r;

  // The context frees the matrix with itself.
  e->intra_matrix = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
  if (!e->intra_matrix) return AVERROR(ENOMEM);
  for (int i = 0; i < 64; ++i) e->intra_matrix[i] = IntraWeight(i);

  if ((r = avcodec_open2(e, codec, nullptr)) < 0) return r;
  encoder = std::move(owned);
  return 0;
}

}  // namespace vidoria
