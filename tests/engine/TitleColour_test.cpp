// The colours and the fields a viewer sees: colour patches from HD, SD, full-range and
// HDR sources decoded from the disc the way a DVD player decodes them (BT.601, limited
// range) and compared with the patches the source was made from; the colour description
// the disc's MPEG-2 stream carries; telecined film on PAL and NTSC discs.

#include "engine/U_ColourPath.h"
#include "engine/U_DvdMuxSink.h"
#include "engine/U_FilmCadence.h"
#include "engine/U_TitleConversion.h"
#include "engine/U_TitleDecisions.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include <array>
#include <cmath>
#include <map>
#include <sstream>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

using test::Output;
using test::Quoted;


// key=value lines of the video stream, from ffprobe.
std::map<std::string, std::string> VideoFields(const fs::path& file, const std::string& entries,
                                               bool countFrames = false) {
  std::map<std::string, std::string> fields;
  std::istringstream out(Output("ffprobe -v error " + std::string(countFrames ? "-count_frames " : "") +
                                "-select_streams v -show_entries stream=" + entries + " -of default=nw=1 " +
                                Quoted(file)));
  for (std::string line; std::getline(out, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return fields;
}

// One title converted from one file into VIDEO_TS/VTS_01_1.VOB, as the build does it.
struct VobTitle {
  test::TempDir dir;
  TJobControl control;
  TLoggingObject log;
  std::vector<std::string> lines;

  VobTitle() {
    log.LogCallback = [this](const void*, TSeverity, const std::string& t) { lines.push_back(t); };
  }
  fs::path Vob() const { return dir / "VIDEO_TS" / "VTS_01_1.VOB"; }
  std::string Log() const { return ::testing::PrintToString(lines); }
  bool Logged(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  bool Convert(const fs::path& in, bool pal, bool widescreen) {
    auto set = std::make_unique<Tav_titleset>();
    set->LogCallback = log.LogCallback;
    TFileCluster c;
    c.LoadSpannedSet(in);
    TAv_input_file* f = set->AddFile(c);
    EXPECT_NE(f, nullptr) << Log();
    if (!f) return false;
    f->AnalyseSync();
    for (size_t i = 0; i < set->StreamCount(); ++i) set->Stream(i).Discard = false;
    const AVRational rate = set->FrameRate();
    TTitleConversion title(std::move(set), TUserChapterList{}, TTitleFacts{}, DvdMuxSinkFactory(log));
    TTitleDecisions d;
    d.pal = pal;
    d.height = pal ? 576 : 480;
    d.widescreen = widescreen;
    d.display_aspect = widescreen ? 16.0f / 9 : 4.0f / 3;
    d.frame_rate = DecideFrameRate(pal, rate.num, rate.den);
    d.rates = *TitleVideoRates(kDefaultAverageRate, 192000, TVideoRates{});
    TFileCluster out;
    out.SetPath((dir / "VIDEO_TS").string());
    out.PrepareVobOutput(1, false);
    TTitleContext ctx{control, log, [](int64_t) {}, [](const std::string&) {}};
    return title.Convert(d, out, ctx).ok;
  }
};

// ---- colour patches ---------------------------------------------------------------------

// 75 % bars, two skin tones, two sky blues, white: a 4 x 3 grid over the picture.
struct Rgb {
  int r, g, b;
};
constexpr std::array<Rgb, 12> kPatches{{{191, 191, 191},
                                        {191, 191, 0},
                                        {0, 191, 191},
                                        {0, 191, 0},
                                        {191, 0, 191},
                                        {191, 0, 0},
                                        {0, 0, 191},
                                        {194, 150, 130},   // light skin
                                        {115, 82, 68},     // dark skin
                                        {98, 122, 157},    // blue sky
                                        {135, 206, 235},   // sky blue
                                        {235, 235, 235}}};
constexpr int kColumns = 4, kRows = 3;

// The grid as a binary PPM of `width` x `height`.
void WritePatches(const fs::path& file, int width, int height) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb& p = kPatches[static_cast<size_t>((y * kRows / height) * kColumns + x * kColumns / width)];
      data += static_cast<char>(p.r);
      data += static_cast<char>(p.g);
      data += static_cast<char>(p.b);
    }
  test::WriteFile(file, data);
}

struct PatchErrors {
  double mean = NAN;   // over every channel of every patch, of 255
  double worst = NAN;  // the largest channel error of a patch's mean
  std::string table;   // each patch: source and disc
};

// Picture 10 of the disc decoded as a DVD player does (BT.601, limited range) to RGB;
// each patch's middle half averaged and compared with the patch's colour.
PatchErrors MeasurePatches(const fs::path& vob, const fs::path& scratch, int width, int height) {
  PatchErrors e;
  const fs::path raw = scratch / "picture.rgb";
  Output("ffmpeg -nostdin -v error -y -i " + Quoted(vob) +
         " -vf \"select=eq(n\\,10),scale=in_color_matrix=bt601:in_range=tv:out_range=pc,format=rgb24\" "
         "-frames:v 1 -f rawvideo " + Quoted(raw));
  const std::string rgb = test::ReadFile(raw);
  if (rgb.size() != static_cast<size_t>(width) * height * 3) {
    ADD_FAILURE() << "no picture of " << width << "x" << height << " decoded: " << rgb.size() << " bytes";
    return e;
  }
  double sum = 0, worst = 0;
  std::ostringstream table;
  for (int k = 0; k < kColumns * kRows; ++k) {
    const int col = k % kColumns, row = k / kColumns;
    const int x0 = (4 * col + 1) * width / (4 * kColumns), x1 = (4 * col + 3) * width / (4 * kColumns);
    const int y0 = (4 * row + 1) * height / (4 * kRows), y1 = (4 * row + 3) * height / (4 * kRows);
    std::array<double, 3> mean{};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c) mean[c] += static_cast<uint8_t>(rgb[(static_cast<size_t>(y) * width + x) * 3 + c]);
    const Rgb& want = kPatches[static_cast<size_t>(k)];
    const std::array<int, 3> w{want.r, want.g, want.b};
    table << "(" << want.r << "," << want.g << "," << want.b << ")->(";
    for (int c = 0; c < 3; ++c) {
      mean[c] /= static_cast<double>((x1 - x0) * (y1 - y0));
      const double err = std::fabs(mean[c] - w[c]);
      sum += err;
      worst = std::max(worst, err);
      table << std::lround(mean[c]) << (c < 2 ? "," : ") ");
    }
  }
  e.mean = sum / (3.0 * kColumns * kRows);
  e.worst = worst;
  e.table = table.str();
  return e;
}

bool HasEncoder(const std::string& name) {
  std::string out;
  test::RunCommand("ffmpeg -hide_banner -encoders", &out);
  return out.find(" " + name + " ") != std::string::npos;
}

// BT.709 limited-range YUV from the RGB patches, tagged as such.
constexpr const char* kTo709 =
    "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,"
    "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv";

// The SDR patches made HDR the standard way: linear light with SDR white at 203 cd/m²
// (both sides of the conversion told so), BT.2020, 10 bits.
std::string ToHdr(const char* transfer) {
  return std::string(kTo709) + ",zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt2020:t=" + transfer +
         ":m=bt2020nc:r=tv:npl=203,format=yuv420p10le";
}

std::string HdrCodec(const char* transfer) {
  const std::string tags =
      std::string(" -color_primaries bt2020 -color_trc ") + transfer + " -colorspace bt2020nc -color_range tv";
  if (HasEncoder("libx265")) return "-c:v libx265 -x265-params log-level=error:crf=12" + tags;
  return "-c:v ffv1" + tags;  // 10 bits too, and the container keeps the tags
}

struct ColourCase {
  const char* name;
  const char* file;
  int width, height;  // of the source
  std::string filters;
  std::string codec;
  bool pal;
  bool widescreen;
  double maxMean, maxWorst;
  const char* logged;  // part of a log line: which conversion
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
class TitleColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(TitleColours, PatchesLookAsFilmed) {
  const ColourCase& c = GetParam();
  VobTitle t;
  const fs::path patches = t.dir / "patches.ppm", in = t.dir / c.file;
  WritePatches(patches, c.width, c.height);
  ASSERT_TRUE(test::MakeMedia(in, "-loop 1 -framerate 25 -i " + Quoted(patches) + " -t 1 -vf \"" + c.filters +
                                      "\" " + c.codec));
  ASSERT_TRUE(t.Convert(in, c.pal, c.widescreen)) << t.Log();
  EXPECT_TRUE(t.Logged(c.logged)) << t.Log();

  const PatchErrors e = MeasurePatches(t.Vob(), t.dir.path(), 720, c.pal ? 576 : 480);
  RecordProperty("mean_error_x100", static_cast<int>(std::lround(e.mean * 100)));
  RecordProperty("worst_error_x100", static_cast<int>(std::lround(e.worst * 100)));
  EXPECT_LE(e.mean, c.maxMean) << e.table;
  EXPECT_LE(e.worst, c.maxWorst) << e.table;

  // What the disc says of its colours: BT.601 in limited range, with the primaries of
  // its standard.
  const auto v = VideoFields(t.Vob(), "color_range,color_space,color_primaries,color_transfer");
  EXPECT_EQ(v.at("color_range"), "tv");
  EXPECT_EQ(v.at("color_space"), c.pal ? "bt470bg" : "smpte170m");
  EXPECT_EQ(v.at("color_primaries"), c.pal ? "bt470bg" : "smpte170m");
  EXPECT_EQ(v.at("color_transfer"), "smpte170m");
}

constexpr const char* kX264 = "-c:v libx264 -crf 10";

INSTANTIATE_TEST_SUITE_P(
    Sources, TitleColours,
    ::testing::Values(
        ColourCase{"Hd709Tagged", "hd709.mkv", 1280, 720, kTo709,
                   std::string(kX264) + " -color_primaries bt709 -color_trc bt709 -colorspace bt709", true, true, 3, 8,
                   "BT.709 matrix converted"},
        // Untagged: a player reads an HD picture as BT.709.
        ColourCase{"Hd709Untagged", "hd709u.mkv", 1920, 1080,
                   "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", kX264, true, true, 3, 8,
                   "read as BT.709"},
        ColourCase{"Hd709IntoNtsc", "hd709n.mkv", 1280, 720, kTo709,
                   std::string(kX264) + " -color_primaries bt709 -color_trc bt709 -colorspace bt709", false, true, 3,
                   8, "BT.709 matrix converted"},
        ColourCase{"Sd601", "sd601.mkv", 720, 576, "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p", kX264,
                   true, false, 3, 8, "read as BT.601"},
        ColourCase{"FullRangeMjpeg", "webcam.avi", 640, 480,
                   "scale=out_color_matrix=bt601:out_range=pc,format=yuvj420p", "-c:v mjpeg -q:v 2", true, false, 3,
                   8, "full range brought to the disc's limited range"},
        ColourCase{"HlgHevc", "hlg.mkv", 1280, 720, ToHdr("arib-std-b67"), HdrCodec("arib-std-b67"), true, true, 20,
                   40, "HDR (HLG, BT.2020) tone-mapped"},
        ColourCase{"PqHevc", "pq.mkv", 1280, 720, ToHdr("smpte2084"), HdrCodec("smpte2084"), true, true, 20, 40,
                   "HDR (PQ, BT.2020) tone-mapped"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the plan, case by case ------------------------------------------------------------

AvFramePtr Picture(int width, int height, AVPixelFormat format) {
  AvFramePtr p = MakeFrame();
  p->width = width;
  p->height = height;
  p->format = format;
  return p;
}

TEST(ColourPlan, UntaggedPicturesAreReadAsPlayersReadThem) {
  struct Case {
    int width, height;
    AVColorSpace matrix;
  };
  // HD by its lines or by its columns (a scope film cropped to 1920x800 is HD too).
  for (const Case& c : {Case{1280, 720, AVCOL_SPC_BT709}, Case{1920, 800, AVCOL_SPC_BT709},
                        Case{720, 576, AVCOL_SPC_BT470BG}, Case{640, 480, AVCOL_SPC_BT470BG}}) {
    AvFramePtr p = Picture(c.width, c.height, AV_PIX_FMT_YUV420P);
    const TColourPlan plan = PlanColour(*p, true);
    EXPECT_EQ(plan.source.matrix, c.matrix) << c.width << "x" << c.height;
    EXPECT_TRUE(plan.source.matrixAssumed);
    EXPECT_EQ(plan.work, c.matrix == AVCOL_SPC_BT709 ? TColourWork::kMatrix : TColourWork::kNone);
  }
  // An RGB source has no matrix: the scaler makes BT.601 from it.
  AvFramePtr rgb = Picture(1920, 1080, AV_PIX_FMT_RGB24);
  EXPECT_EQ(PlanColour(*rgb, true).work, TColourWork::kNone);
  EXPECT_FALSE(PlanColour(*rgb, true).source.matrixAssumed);
}

TEST(ColourPlan, HdrPeakComesFromTheSourcesMetadata) {
  AvFramePtr p = Picture(1920, 1080, AV_PIX_FMT_YUV420P10LE);
  p->color_trc = AVCOL_TRC_SMPTE2084;  // matrix and primaries left out: BT.2020 all the same
  TColourPlan plan = PlanColour(*p, true);
  EXPECT_EQ(plan.work, TColourWork::kToneMapPq);
  EXPECT_EQ(plan.source.matrix, AVCOL_SPC_BT2020_NCL);
  EXPECT_DOUBLE_EQ(plan.peakNits, 1000) << "nothing said: HDR is graded for 1000 cd/m²";
  EXPECT_NE(plan.chain.find("peak=4.926"), std::string::npos) << plan.chain;

  AVMasteringDisplayMetadata* md = av_mastering_display_metadata_create_side_data(p.get());
  ASSERT_NE(md, nullptr);
  md->has_luminance = 1;
  md->max_luminance = {4000, 1};
  EXPECT_DOUBLE_EQ(PlanColour(*p, true).peakNits, 4000);
  AVContentLightMetadata* cll = av_content_light_metadata_create_side_data(p.get());
  ASSERT_NE(cll, nullptr);
  cll->MaxCLL = 600;
  EXPECT_DOUBLE_EQ(PlanColour(*p, true).peakNits, 600) << "the content's own peak before the display's";
  cll->MaxCLL = 100;
  EXPECT_GT(PlanColour(*p, true).peakNits, kReferenceWhiteNits) << "a peak below white still leaves a roll-off";
}

// ---- telecined film -----------------------------------------------------------------

// Film (23.976 pictures a second, every one different) telecined 3:2 into 29.97
// interlaced pictures, as a broadcast or an NTSC master carries it.
bool MakeTelecined(const fs::path& file) {
  return test::MakeMedia(file, "-f lavfi -i testsrc2=size=720x480:rate=24000/1001 -t 3 "
                               "-vf telecine=first_field=top:pattern=23,setfield=tff "
                               "-c:v mpeg2video -q:v 2 -flags +ildct+ilme -top 1 -f mpegts");
}

// Frames ffmpeg's idet finds combed (interlaced, either field order) in the whole file.
int CombedPictures(const fs::path& file) {
  const std::string out = Output("ffmpeg -nostdin -hide_banner -i " + Quoted(file) + " -vf idet -f null - 2>&1");
  const auto at = out.find("Multi frame detection:");
  if (at == std::string::npos) return -1;
  int tff = -1, bff = -1;
  std::sscanf(out.c_str() + at, "Multi frame detection: TFF: %d BFF: %d", &tff, &bff);
  return tff < 0 || bff < 0 ? -1 : tff + bff;
}

// The pictures a player shows: each coded picture for two fields, or three with its
// repeat flag, as 25 (or 29.97) whole pictures a second.
double ShownPictures(const fs::path& file) {
  std::istringstream out(
      Output("ffprobe -v error -select_streams v -show_entries frame=repeat_pict -of csv=p=0 " + Quoted(file)));
  double shown = 0;
  for (std::string line; std::getline(out, line);)
    if (!line.empty()) shown += 1 + std::atoi(line.c_str()) / 2.0;
  return shown;
}

// Pictures left when ffmpeg's mpdecimate drops each that repeats the one before.
int DistinctPictures(const fs::path& file) {
  const std::string out = Output("ffmpeg -nostdin -hide_banner -i " + Quoted(file) +
                                 " -vf mpdecimate,showinfo -fps_mode vfr -f null - 2>&1");
  int n = 0;
  for (size_t at = out.find(" n:"); at != std::string::npos; at = out.find(" n:", at + 1)) ++n;
  return n;
}

TEST(TitleTelecine, FilmOnAPalDiscIsFilmAgain) {
  VobTitle t;
  const fs::path in = t.dir / "telecined.ts";
  ASSERT_TRUE(MakeTelecined(in));
  ASSERT_TRUE(t.Convert(in, true, false)) << t.Log();
  EXPECT_TRUE(t.Logged("is film telecined to 29.97 fps")) << t.Log();
  const auto v = VideoFields(t.Vob(), "field_order,nb_read_frames", true);
  EXPECT_EQ(v.at("field_order"), "progressive");
  // One coded picture per film picture: 3 s of 23.976, none repeated, none lost ...
  const double coded = std::atof(v.at("nb_read_frames").c_str());
  EXPECT_NEAR(coded, 3 * 24000.0 / 1001, 1.0);
  EXPECT_EQ(DistinctPictures(t.Vob()), static_cast<int>(coded)) << "a film picture twice";
  // ... shown at 25 pictures a second through repeated fields, and none of them combed.
  EXPECT_NEAR(ShownPictures(t.Vob()), 3 * 25.0, 1.0);
  EXPECT_LE(CombedPictures(t.Vob()), 1);
}

TEST(TitleTelecine, NtscKeepsTheFields) {
  VobTitle t;
  const fs::path in = t.dir / "telecined.ts";
  ASSERT_TRUE(MakeTelecined(in));
  ASSERT_TRUE(t.Convert(in, false, false)) << t.Log();
  EXPECT_FALSE(t.Logged("is film telecined")) << t.Log();
  const auto v = VideoFields(t.Vob(), "field_order,nb_read_frames", true);
  EXPECT_EQ(v.at("field_order"), "tt");
  EXPECT_NEAR(std::atof(v.at("nb_read_frames").c_str()), 3 * 30000.0 / 1001, 1.0);
}

// Interlaced video at 29.97 (59.94 fields of motion) has no cadence: it is not taken
// for film on a PAL disc, and its fields are rebuilt as before.
TEST(TitleTelecine, VideoIsNotTakenForFilm) {
  VobTitle t;
  const fs::path in = t.dir / "video.ts";
  ASSERT_TRUE(test::MakeMedia(in, "-f lavfi -i testsrc2=size=720x480:rate=60000/1001 -t 3 "
                                  "-vf tinterlace=mode=interleave_top,setfield=tff "
                                  "-c:v mpeg2video -q:v 2 -flags +ildct+ilme -top 1 -f mpegts"));
  TFileCluster cluster;
  cluster.LoadSpannedSet(in);
  const TCadenceCount count = ProbeFilmCadence(cluster, 0);
  EXPECT_GE(count.pictures, 40);
  EXPECT_FALSE(IsFilmCadence(count)) << count.repeats << " repeats, " << count.inCadence << " in cadence";
  ASSERT_TRUE(t.Convert(in, true, false)) << t.Log();
  EXPECT_FALSE(t.Logged("is film telecined")) << t.Log();
  EXPECT_TRUE(t.Logged("its fields are rebuilt")) << t.Log();
}

}  // namespace
}  // namespace vidoria
