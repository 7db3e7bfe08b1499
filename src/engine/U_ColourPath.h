#pragma once
// How a source's colours become the disc's. A DVD player decodes every picture with the
// BT.601 matrix in limited range and shows it as SDR, whatever the source was: HD
// pictures (BT.709), full-range pictures (JPEG-style, phones and webcams), BT.2020 and
// HDR pictures (PQ or HLG) are converted on the way, or they come out with shifted
// colours, crushed or greyed levels, or washed out. The plan is made from the first
// decoded picture, whose colour tags are the ones that count; the work itself is
// swscale's (range) and libavfilter's (colorspace for the matrix, zscale and tonemap for
// gamut and dynamic range), done at the disc's picture size after scaling, where it
// costs least.

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <optional>
#include <string>

struct AVStream;

namespace vidoria {

// The source's colours as a player reads them.
struct TSourceColour {
  AVColorSpace matrix = AVCOL_SPC_BT470BG;
  AVColorPrimaries primaries = AVCOL_PRI_BT470BG;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;
  bool fullRange = false;
  bool rgb = false;            // the pictures are RGB: the scaler makes BT.601 from them itself
  bool matrixAssumed = false;  // untagged: read from the picture size, as players do
};

// The work between the scaled picture and the disc's.
enum class TColourWork {
  kNone,       // BT.601 already (the scaler brings full range to limited on the way)
  kMatrix,     // SDR with another matrix (BT.709, SMPTE 240M, FCC): matrix only
  kGamut,      // SDR BT.2020: primaries to BT.709, then the BT.601 matrix
  kToneMapPq,  // HDR, SMPTE ST 2084
  kToneMapHlg  // HDR, ARIB STD-B67
};

// Luminance of HDR reference white (BT.2408): it becomes SDR white.
constexpr double kReferenceWhiteNits = 203.0;

struct TColourPlan {
  TSourceColour source;
  TColourWork work = TColourWork::kNone;
  // What the scaler hands the colour filters: 10 bits for HDR and BT.2020, so that the
  // filters dither once, at the end.
  AVPixelFormat scaledFormat = AV_PIX_FMT_YUV420P;
  double peakNits = 0;  // tone mapping: the brightest the source claims to show
  // libavfilter chain from the scaled picture (limited range) to the disc's YUV 4:2:0;
  // empty when the scaler's output is the disc's picture.
  std::string chain;
  bool NeedsFilters() const { return !chain.empty(); }
  // Pictures are the disc's colours already: no scaler needed for colour's sake.
  bool Untouched() const { return work == TColourWork::kNone && !source.fullRange; }
};

// Reads the picture's colour tags; untagged matrices are BT.709 from 720 lines or 1280
// columns on, BT.601 below, as players and TVs read them.
TSourceColour ReadSourceColour(const AVFrame& picture);

// The work for a picture of the source, to a PAL (BT.470BG) or NTSC (SMPTE 170M) disc.
TColourPlan PlanColour(const AVFrame& picture, bool pal);

// Dolby Vision as the container describes it (its configuration record).
struct TDolbyVision {
  int profile = 0;
  int compatibility = 0;  // bl_signal_compatibility_id: what the base layer is
};
std::optional<TDolbyVision> DolbyVisionOf(const AVStream& stream);
// Profile 5 (and compatibility 0) carries IPT-PQ-c2 pictures: there is no base layer
// that anything but a Dolby Vision decoder can show.
bool HasViewableBaseLayer(const TDolbyVision& dv);
// Short name of the base layer's signal ("PQ", "HLG", "SDR"), for the log.
const char* BaseLayerName(const TDolbyVision& dv);

// Short name of the HDR transfer ("PQ", "HLG") or the matrix ("BT.709", ...), for the log.
const char* TransferName(AVColorTransferCharacteristic transfer);
const char* MatrixName(AVColorSpace matrix);

}  // namespace vidoria
