#include "engine/U_ColourPath.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <fmt/format.h>

namespace vidoria {

namespace {

// Pictures this large are HD: untagged, players read them as BT.709.
bool LooksHd(const AVFrame& p) { return p.height >= 720 || p.width >= 1280; }

bool IsBt2020(AVColorSpace m) { return m == AVCOL_SPC_BT2020_NCL || m == AVCOL_SPC_BT2020_CL; }

bool IsBt601(AVColorSpace m) { return m == AVCOL_SPC_BT470BG || m == AVCOL_SPC_SMPTE170M; }

// The matrix a tag names, or none when the tag says nothing usable.
std::optional<AVColorSpace> TaggedMatrix(AVColorSpace m) {
  switch (m) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return m;
    default:
      return std::nullopt;
  }
}

// libavfilter's colorspace names for the matrices it converts from.
const char* ColorspaceFilterName(AVColorSpace m) {
  switch (m) {
    case AVCOL_SPC_BT709: return "bt709";
    case AVCOL_SPC_SMPTE240M: return "smpte240m";
    case AVCOL_SPC_FCC: return "fcc";
    default: return "bt470bg";
  }
}

// The brightest the source claims: its content light level, else its mastering display,
// else the 1000 cd/m² HDR video is graded for (and that HLG's nominal peak is).
double PeakNits(const AVFrame& p) {
  double nits = 0;
  if (const AVFrameSideData* sd = av_frame_get_side_data(&p, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
    const auto* cll = reinterpret_cast<const AVContentLightMetadata*>(sd->data);
    nits = cll->MaxCLL;
  }
  if (nits <= 0) {
    if (const AVFrameSideData* sd = av_frame_get_side_data(&p, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
      const auto* md = reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
      if (md->has_luminance && md->max_luminance.den > 0) nits = av_q2d(md->max_luminance);
    }
  }
  if (nits <= 0) nits = 1000;
  // Below a quarter above reference white there is nothing to roll off; above 10000 the
  // metadata is wrong (PQ ends there).
  return std::clamp(nits, kReferenceWhiteNits * 1.25, 10000.0);
}

// zscale takes every property of its input from the options, none from the pictures:
// the scaled pictures carry no tags, and what one zscale writes on its output another
// would not read as meant.
//
// From the scaled picture (BT.2020, limited range) to linear light in BT.709 primaries,
// where reference white (203 cd/m²) is 1.0.
std::string ToLinear709(const char* transferIn) {
  return fmt::format("zscale=min=2020_ncl:pin=2020:tin={}:rin=limited:t=linear:p=709:npl={},format=gbrpf32le",
                     transferIn, kReferenceWhiteNits);
}

// From linear light (1.0 white, BT.709 primaries) to the disc's picture: BT.709
// transfer, the BT.601 matrix, limited range, dithered to 8 bits once.
std::string FromLinearToDisc(bool pal) {
  return fmt::format(
      "zscale=tin=linear:pin=709:t=709:p=709:m={}:r=limited:npl={}:dither=error_diffusion,format=yuv420p",
      pal ? "470bg" : "170m", kReferenceWhiteNits);
}

// Tone mapping, chosen by measuring colour patches (75 % bars, skin, sky) made HDR with
// white at 203 cd/m² and brought back: mobius is linear below its knee and rolls off
// above it, so everything up to the knee keeps its level and its colour, and highlights
// up to the peak fold into the rest. A knee of 0.8 keeps every SDR level below 93 %,
// puts reference white at 96 % and leaves highlights some gradation (twice white 99 %).
// hable and reinhard compress the whole range: 75 % bars came out 40 to 65 levels dark.
// desat=0: the brightest component carries the curve, so hues and saturation stay.
constexpr double kMobiusKnee = 0.8;

}  // namespace

TSourceColour ReadSourceColour(const AVFrame& p) {
  TSourceColour c;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p.format));
  c.rgb = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
  c.fullRange = !c.rgb && (p.color_range == AVCOL_RANGE_JPEG || p.format == AV_PIX_FMT_YUVJ420P ||
                           p.format == AV_PIX_FMT_YUVJ422P || p.format == AV_PIX_FMT_YUVJ444P ||
                           p.format == AV_PIX_FMT_YUVJ440P || p.format == AV_PIX_FMT_YUVJ411P);
  c.transfer = p.color_trc;
  const bool hdr = p.color_trc == AVCOL_TRC_SMPTE2084 || p.color_trc == AVCOL_TRC_ARIB_STD_B67;
  if (const auto m = TaggedMatrix(p.colorspace)) {
    c.matrix = *m;
  } else if (hdr) {
    c.matrix = AVCOL_SPC_BT2020_NCL;  // HDR video is BT.2020 whatever else is left out
  } else {
    c.matrix = LooksHd(p) ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    c.matrixAssumed = !c.rgb;
  }
  c.primaries = p.color_primaries;
  if (c.primaries == AVCOL_PRI_UNSPECIFIED || c.primaries == AVCOL_PRI_RESERVED ||
      c.primaries == AVCOL_PRI_RESERVED0) {
    c.primaries = IsBt2020(c.matrix) ? AVCOL_PRI_BT2020 : c.matrix == AVCOL_SPC_BT709 ? AVCOL_PRI_BT709
                                                                                      : AVCOL_PRI_BT470BG;
  }
  return c;
}

TColourPlan PlanColour(const AVFrame& p, bool pal) {
  TColourPlan plan;
  plan.source = ReadSourceColour(p);
  const TSourceColour& s = plan.source;
  if (s.rgb) return plan;  // the scaler's RGB to YUV is BT.601, limited range
  if (s.transfer == AVCOL_TRC_SMPTE2084 || s.transfer == AVCOL_TRC_ARIB_STD_B67) {
    const bool pq = s.transfer == AVCOL_TRC_SMPTE2084;
    plan.work = pq ? TColourWork::kToneMapPq : TColourWork::kToneMapHlg;
    plan.scaledFormat = AV_PIX_FMT_YUV420P10LE;
    plan.peakNits = PeakNits(p);
    plan.chain = ToLinear709(pq ? "smpte2084" : "arib-std-b67") +
                 fmt::format(",tonemap=mobius:param={}:desat=0:peak={:.3f},", kMobiusKnee,
                             plan.peakNits / kReferenceWhiteNits) +
                 FromLinearToDisc(pal);
    return plan;
  }
  if (s.primaries == AVCOL_PRI_BT2020 || IsBt2020(s.matrix)) {
    plan.work = TColourWork::kGamut;
    plan.scaledFormat = AV_PIX_FMT_YUV420P10LE;
    // BT.2020's SDR transfer is BT.709's; zscale goes through linear light for the
    // primaries on its own.
    plan.chain = fmt::format(
        "zscale=min=2020_ncl:pin=2020:tin=709:rin=limited:p=709:t=709:m={}:r=limited:dither=error_diffusion,"
        "format=yuv420p",
        pal ? "470bg" : "170m");
    return plan;
  }
  if (!IsBt601(s.matrix)) {
    // The matrix alone: BT.709 and BT.601 pictures share their transfer, and their
    // primaries are near enough that players and TVs treat them as one.
    plan.work = TColourWork::kMatrix;
    plan.chain = fmt::format(
        "colorspace=ispace={}:iprimaries=bt709:itrc=bt709:irange=tv:space={}:primaries=bt709:trc=bt709:range=tv:"
        "fast=1:format=yuv420p",
        ColorspaceFilterName(s.matrix), pal ? "bt470bg" : "smpte170m");
  }
  return plan;
}

std::optional<TDolbyVision> DolbyVisionOf(const AVStream& stream) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DOVI_CONF, &size);
  if (!data || size < sizeof(AVDOVIDecoderConfigurationRecord)) return std::nullopt;
  const auto* record = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(data);
  return TDolbyVision{record->dv_profile, record->dv_bl_signal_compatibility_id};
}

bool HasViewableBaseLayer(const TDolbyVision& dv) { return dv.profile != 5 && dv.compatibility != 0; }

const char* BaseLayerName(const TDolbyVision& dv) {
  switch (dv.compatibility) {
    case 1:
    case 6: return "PQ";
    case 2: return "SDR";
    case 4: return "HLG";
    default: return "none";
  }
}

const char* TransferName(AVColorTransferCharacteristic transfer) {
  switch (transfer) {
    case AVCOL_TRC_SMPTE2084: return "PQ";
    case AVCOL_TRC_ARIB_STD_B67: return "HLG";
    default: return "SDR";
  }
}

const char* MatrixName(AVColorSpace matrix) {
  switch (matrix) {
    case AVCOL_SPC_BT709: return "BT.709";
    case AVCOL_SPC_SMPTE240M: return "SMPTE 240M";
    case AVCOL_SPC_FCC: return "FCC";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return "BT.2020";
    default: return "BT.601";
  }
}

}  // namespace vidoria
