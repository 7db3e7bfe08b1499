#include "encode/U_DvdVideoProfile.h"
#include "encode/U_Mpeg2PictureHeader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

// Fields of the first sequence header in an MPEG-2 video stream.
struct TSequenceHeader {
  bool found = false;
  int64_t bitRate = 0;   // bits per second (the field counts 400 bit/s units)
  int64_t vbvBits = 0;   // the buffer size field counts 16 kbit units
};

TSequenceHeader ReadSequenceHeader(const std::vector<uint8_t>& d) {
  TSequenceHeader h;
  for (size_t i = 0; i + 11 < d.size(); ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || d[i + 3] != 0xB3) continue;
    const uint8_t* p = d.data() + i + 4;
    h.found = true;
    h.bitRate = int64_t((p[4] << 10) | (p[5] << 2) | (p[6] >> 6)) * 400;
    h.vbvBits = int64_t(((p[6] & 0x1F) << 5) | (p[7] >> 3)) * 16 * 1024;
    break;
  }
  return h;
}

// Encodes `frames` pictures of a moving, noisy texture (hard for the rate control, so
// the limits are tested where they bind) into an elementary stream.
std::vector<uint8_t> EncodeClip(const TDvdVideoProfile& p, int frames) {
  AvCodecContextPtr enc;
  EXPECT_EQ(OpenDvdVideoEncoder(p, enc), 0);
  if (!enc) return {};
  AvFramePtr f = MakeFrame();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = p.Width;
  f->height = p.Height;
  EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
  AvPacketPtr pkt = MakePacket();
  std::vector<uint8_t> out;
  uint32_t seed = 12345;
  auto drain = [&] {
    while (avcodec_receive_packet(enc.get(), pkt.get()) == 0) {
      out.insert(out.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt.get());
    }
  };
  for (int k = 0; k < frames; ++k) {
    EXPECT_GE(av_frame_make_writable(f.get()), 0);
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? p.Width / 2 : p.Width, h = plane ? p.Height / 2 : p.Height;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          seed = seed * 1664525u + 1013904223u;
          const int pattern = ((x + 7 * k) / 9 + (y + 3 * k) / 7) % 2 ? 180 : 60;
          f->data[plane][y * f->linesize[plane] + x] = uint8_t(plane ? 128 + int(seed >> 28) - 8 : pattern + int(seed >> 27) - 16);
        }
    }
    f->pts = k;
    EXPECT_EQ(avcodec_send_frame(enc.get(), f.get()), 0);
    drain();
  }
  EXPECT_EQ(avcodec_send_frame(enc.get(), nullptr), 0);
  drain();
  return out;
}

// Picture types as ffprobe reads them: in decoding order, one letter per picture.
std::string ProbedPictureTypes(const fs::path& file, bool codedOrder) {
  std::string out;
  const std::string entries = codedOrder ? "packet=flags -show_entries frame=pict_type" : "frame=pict_type";
  EXPECT_EQ(test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of csv '" +
                                 file.string() + "'",
                             &out),
            0);
  // Coded order: "packet,K_" marks an I picture; other packets are P or B pictures.
  std::string types;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (codedOrder && line.rfind("packet,", 0) == 0) types += line.find('K') != std::string::npos ? 'I' : 'x';
    if (!codedOrder && line.rfind("frame,", 0) == 0 && line.size() > 6) types += line[6];
  }
  return types;
}

TEST(DvdVideoProfile, EveryPresetKeepsTheDiscLimits) {
  struct Case {
    e_enc_quality quality;
    bool pal;
    AVRational rate;
    int height, maxGop;
  };
  const Case cases[] = {
      {eq_fast, true, {25, 1}, 576, 15},           {eq_normal, true, {25, 1}, 576, 15},
      {eq_best, true, {25, 1}, 576, 15},           {eq_normal, false, {30000, 1001}, 480, 18},
      {eq_best, false, {24000, 1001}, 480, 14},  // pulldown shows 14 coded pictures as 17.5
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kEncQualityNames[c.quality]) + (c.pal ? " PAL" : " NTSC"));
    TDvdVideoProfile p;
    p.Quality = c.quality;
    p.Pal = c.pal;
    p.Height = c.height;
    p.FrameRate = c.rate;
    p.AverageRate = 12000000;  // asks for more than a player reads: the ceiling must hold
    p.MaxRate = 0;
    p.Width = 352;  // a small picture keeps the test short; the limits are per second
    p.Height = c.height;
    const int frames = 48;
    const std::vector<uint8_t> es = EncodeClip(p, frames);
    ASSERT_FALSE(es.empty());
    const fs::path file = dir / "clip.m2v";
    {
      std::ofstream o(file, std::ios::binary);
      o.write(reinterpret_cast<const char*>(es.data()), std::streamsize(es.size()));
    }
    const TSequenceHeader h = ReadSequenceHeader(es);
    ASSERT_TRUE(h.found);
    EXPECT_LE(h.bitRate, kDvdMaxVideoRate);
    EXPECT_EQ(h.vbvBits, kDvdVbvBufferBits);
    // The average over the clip stays below the ceiling too.
    EXPECT_LE(double(es.size()) * 8 * av_q2d(c.rate) / frames, double(kDvdMaxVideoRate));

    // "fast" codes P pictures only; the others two B pictures between references.
    EXPECT_EQ(ProbedPictureTypes(file, false).find('B') != std::string::npos, c.quality != eq_fast);
    // GOP lengths count the pictures from one I picture to the next in decoding order.
    const std::string types = ProbedPictureTypes(file, true);
    EXPECT_EQ(types.size(), size_t(frames));
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types[0], 'I');
    size_t longest = 0, start = 0;
    for (size_t i = 1; i <= types.size(); ++i)
      if (i == types.size() || types[i] == 'I') {
        longest = std::max(longest, i - start);
        start = i;
      }
    EXPECT_LE(longest, size_t(c.maxGop)) << types;
    EXPECT_GE(longest, size_t(c.maxGop) - 1) << "GOPs as long as allowed: " << types;
  }
}

// The tools a title is given reach the encoder, on top of its preset's options, and no
// tool is on when none is given. Below kNonLinearQuantBelow the non-linear quantiser
// scale is on, unless the title is known to keep to the linear one.
TEST(DvdVideoProfile, AddsTheTitlesCodingTools) {
  struct Case {
    e_enc_quality quality;
    TCodingTools tools;
    int64_t rate;
    int64_t trellis, noiseReduction, nonLinear;
  };
  const Case cases[] = {
      {eq_normal, {}, 6000000, 0, 0, 0},
      {eq_normal, {2000}, 6000000, 0, 2000, 0},
      {eq_fast, {800}, 6000000, 0, 800, 0},
      {eq_best, {}, 6000000, 1, 0, 0},  // "best" has trellis of its own
      {eq_best, {1000}, 6000000, 1, 1000, 0},
      {eq_normal, {}, 2500000, 0, 0, 1},
      {eq_normal, {0, true}, 2500000, 0, 0, 0},
      {eq_normal, {1000, true}, 2500000, 0, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kEncQualityNames[c.quality]) + " noise reduction " +
                 std::to_string(c.tools.NoiseReduction) + " linear " + std::to_string(c.tools.LinearQuantScale) +
                 " at " + std::to_string(c.rate));
    TDvdVideoProfile p;
    p.Width = 352;
    p.Quality = c.quality;
    p.Tools = c.tools;
    p.AverageRate = c.rate;
    AvCodecContextPtr enc;
    ASSERT_EQ(OpenDvdVideoEncoder(p, enc), 0);
    int64_t trellis = -1, noiseReduction = -1, nonLinear = -1;
    ASSERT_GE(av_opt_get_int(enc.get(), "trellis", AV_OPT_SEARCH_CHILDREN, &trellis), 0);
    ASSERT_GE(av_opt_get_int(enc.get(), "noise_reduction", AV_OPT_SEARCH_CHILDREN, &noiseReduction), 0);
    ASSERT_GE(av_opt_get_int(enc.get(), "non_linear_quant", AV_OPT_SEARCH_CHILDREN, &nonLinear), 0);
    EXPECT_EQ(trellis, c.trellis);
    EXPECT_EQ(noiseReduction, c.noiseReduction);
    EXPECT_EQ(nonLinear, c.nonLinear);
  }
}

TEST(DvdVideoProfile, StillsAreIntraOnly) {
  TDvdVideoProfile p;
  p.Width = 352;
  p.IntraOnly = true;
  p.ClosedGop = true;
  const std::vector<uint8_t> es = EncodeClip(p, 3);
  test::TempDir dir;
  const fs::path file = dir / "still.m2v";
  {
    std::ofstream o(file, std::ios::binary);
    o.write(reinterpret_cast<const char*>(es.data()), std::streamsize(es.size()));
  }
  EXPECT_EQ(ProbedPictureTypes(file, false), "III");
}

// Titles, menus and stills all say what their colours are in the sequence display
// extension: BT.601 in limited range, with the primaries of the disc's standard.
TEST(DvdVideoProfile, SaysTheColoursOfItsStandard) {
  for (const bool pal : {true, false}) {
    TDvdVideoProfile p;
    p.Pal = pal;
    p.Height = pal ? 576 : 480;
    p.FrameRate = pal ? AVRational{25, 1} : AVRational{30000, 1001};
    p.IntraOnly = !pal;  // a menu still on NTSC, a title on PAL
    const std::vector<uint8_t> es = EncodeClip(p, 2);
    test::TempDir dir;
    const fs::path file = dir / "clip.m2v";
    {
      std::ofstream o(file, std::ios::binary);
      o.write(reinterpret_cast<const char*>(es.data()), std::streamsize(es.size()));
    }
    std::string out;
    ASSERT_EQ(test::RunCommand("ffprobe -v error -select_streams v -show_entries "
                               "stream=color_range,color_space,color_primaries,color_transfer -of compact=p=0 '" +
                                   file.string() + "'",
                               &out),
              0)
        << out;
    const std::string standard = pal ? "bt470bg" : "smpte170m";
    EXPECT_NE(out.find("color_range=tv|color_space=" + standard + "|color_transfer=smpte170m|color_primaries=" +
                       standard),
              std::string::npos)
        << (pal ? "PAL: " : "NTSC: ") << out;
  }
}

TEST(Mpeg2PictureHeader, ReadsTheFirstPictureHeader) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool found;
    TPictureType type;
    uint16_t tref;
  };
  // Temporal reference 0x2A5 (10 bits) and coding type in bits 3..5 of the second byte.
  const Case cases[] = {
      {{0, 0, 1, 0xB3, 1, 2, 0, 0, 1, 0x00, 0xA9, 0x58}, true, PICT_B, 0x2A5},
      {{0, 0, 1, 0x00, 0x00, 0x08}, true, PICT_I, 0},
      {{0, 0, 1, 0x00, 0x00, 0x10, 0, 0, 1, 0x00, 0x00, 0x18}, true, PICT_P, 0},
      {{0, 0, 1, 0x00, 0x00, 0x38}, false, PICT_NONE, 0},  // coding type 7
      {{0, 0, 1, 0x00, 0x00}, false, PICT_NONE, 0},        // cut short
      {{0, 0, 1, 0xB8, 0, 0, 0, 0}, false, PICT_NONE, 0},
  };
  for (const Case& c : cases) {
    TPictureType type = PICT_NONE;
    uint16_t tref = 0;
    EXPECT_EQ(ReadPictureHeader(c.bytes.data(), c.bytes.size(), type, tref), c.found);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(tref, c.tref);
  }
}

}  // namespace
}  // namespace vidoria
