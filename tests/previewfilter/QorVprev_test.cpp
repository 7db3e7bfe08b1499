// The preview library as the program uses it: loaded with dlopen, driven through its
// control interface, pictures taken from its sink.

#include "common/D_QorPushPreview.h"
#include "common/U_ImgConvert.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vidoria {
namespace {

struct Library {
  // Opened when the struct is made; handle stays null if the library cannot be loaded, and
  // RTLD_NOW resolves all its symbols at load time.
  void* handle = dlopen(QORVPREV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <typename F>
  F Get(const char* name) {
    // Returns null for a symbol the library does not export.
    return reinterpret_cast<F>(dlsym(handle, name));
  }
};

struct Received {
  std::vector<uint8_t> pixels;
  int32_t width = 0, height = 0;
  std::vector<std::pair<int64_t, int64_t>> times;
  // Keeps only the latest picture's pixels and size, but every picture's start and stop time, so
  // tests can count deliveries.
  static void Sink(void* user, const uint8_t* bgra, int32_t w, int32_t h, int32_t stride, int64_t start, int64_t stop) {
    auto* self = static_cast<Received*>(user);
    // Copies stride*h bytes, e.g. 2880*576 = 1658880 for a 720x576 picture with 4-byte pixels.
    self->pixels.assign(bgra, bgra + static_cast<size_t>(stride) * static_cast<size_t>(h));
    self->width = w;
    self->height = h;
    self->times.emplace_back(start, stop);
  }
};

struct Filter {
  Library lib;
  IQorPushPreviewControl* f = nullptr;
  Received got;
  Filter() {
    EXPECT_NE(lib.handle, nullptr) << dlerror();
    // With no library, f stays null; each test then stops at its ASSERT_NE on f.
    if (!lib.handle) return;
    auto abi = lib.Get<int32_t (*)()>("QorVprev_AbiVersion");
    auto create = lib.Get<IQorPushPreviewControl* (*)()>("QorVprev_Create");
    EXPECT_TRUE(abi && create);
    // The library's ABI number must equal the header's constant that this test was built with.
    EXPECT_EQ(abi(), kQorVprevAbiVersion);
    f = create();
    f->SetSink(&Received::Sink, &got);
  }
  ~Filter() {
    // Freed through Release rather than delete.
    if (f) f->Release();
  }
};

// A planar picture of one colour.
struct Planar {
  std::vector<uint8_t> y, u, v;
  TQorPlanarPicture picture{};
  // `pad` lengthens every row beyond the picture, giving strides w+pad for luma and w/2+pad for
  // the half-size chroma planes.
  Planar(int w, int h, uint8_t Y, uint8_t U, uint8_t V, int pad = 0)
      : y(static_cast<size_t>((w + pad) * h), Y), u(static_cast<size_t>((w / 2 + pad) * (h / 2)), U),
        v(static_cast<size_t>((w / 2 + pad) * (h / 2)), V) {
    picture = {{y.data(), u.data(), v.data(), nullptr}, {w + pad, w / 2 + pad, w / 2 + pad, 0}, w, h};
  }
};

TEST(QorVprev, SizesRatesAndTimes) {
  Filter p;
  ASSERT_NE(p.f, nullptr);
  std::vector<uint8_t> rgb(720 * 576 * 4, 7);
  // These calls fail before a frame size is set, and a rate of 0 is refused at any time.
  EXPECT_EQ(p.f->PushFrame(rgb.data()), kQorFail) << "no size yet";
  EXPECT_EQ(p.f->FillOnce(), kQorFail);
  EXPECT_EQ(p.f->SetFrameRate(0), kQorFail) << "no division by zero";
  EXPECT_EQ(p.f->PushFrameWithDuration(rgb.data(), 0), kQorFail);
  ASSERT_EQ(p.f->SetFrameSize(720, 576), kQorOk);
  ASSERT_EQ(p.f->SetFrameRate(25), kQorOk);
  int32_t fps = 0;
  p.f->GetFrameRate(&fps);
  EXPECT_EQ(fps, 25);
  ASSERT_EQ(p.f->PushFrame(rgb.data()), kQorOk);
  p.f->FillOnce();
  p.f->FillOnce();
  // One push with two fills gives two deliveries: the same picture is handed over again.
  ASSERT_EQ(p.got.times.size(), 2u);
  // At 25 pictures a second each spans 400000 units, i.e. 10000000 units a second: 0 to 400000,
  // then 400000 to 800000.
  EXPECT_EQ(p.got.times[0], std::make_pair(int64_t{0}, int64_t{400000}));
  EXPECT_EQ(p.got.times[1], std::make_pair(int64_t{400000}, int64_t{800000}));
  // 720*576*4 = 1658880 bytes, so the rows carry no padding.
  EXPECT_EQ(p.got.pixels.size(), 1658880u);
  EXPECT_EQ(p.got.pixels[100], 7);
}

// Planar pictures: black and white at the ends of the studio range, a picture of another
// size refused, a resize dropping a pending one, an RGB push after a planar one winning.
TEST(QorVprev, PlanarPictures) {
  Filter p;
  ASSERT_NE(p.f, nullptr);
  ASSERT_EQ(p.f->SetFrameSize(64, 48), kQorOk);
  struct Case {
    uint8_t y, u, v;
    uint8_t b, g, r;
  };
  // Y 16 and 235 are black and white; Y 255 with V 255 lies outside the RGB range, and the
  // expected values are clipped, e.g. blue and red at 255.
  for (const Case& c : {Case{16, 128, 128, 0, 0, 0}, Case{235, 128, 128, 255, 255, 255}, Case{255, 128, 255, 255, 175, 255}}) {
    Planar pic(64, 48, c.y, c.u, c.v, 16);  // rows longer than the picture
    ASSERT_EQ(p.f->PushYuvFrame(&pic.picture), kQorOk);
    p.f->FillOnce();
    EXPECT_EQ(p.got.pixels[0], c.b);
    EXPECT_EQ(p.got.pixels[1], c.g);
    EXPECT_EQ(p.got.pixels[2], c.r);
    // Alpha is always opaque.
    EXPECT_EQ(p.got.pixels[3], 255);
  }
  Planar small(32, 24, 235, 128, 128);
  EXPECT_EQ(p.f->PushYuvFrame(&small.picture), kQorFail) << "a smaller picture would be read past its end";
  // A null picture gives kQorPointer, a different code from kQorFail.
  EXPECT_EQ(p.f->PushYuvFrame(nullptr), kQorPointer);

  Planar white(64, 48, 235, 128, 128);
  ASSERT_EQ(p.f->PushYuvFrame(&white.picture), kQorOk);
  std::vector<uint8_t> grey(64 * 48 * 4, 100);
  ASSERT_EQ(p.f->PushFrame(grey.data()), kQorOk);
  p.f->FillOnce();
  // A YUV push followed by an RGB push: the later RGB picture is the one delivered.
  EXPECT_EQ(p.got.pixels[0], 100) << "the RGB picture pushed last is shown";

  ASSERT_EQ(p.f->PushYuvFrame(&white.picture), kQorOk);
  ASSERT_EQ(p.f->SetFrameSize(32, 24), kQorOk);
  p.f->FillOnce();
  EXPECT_EQ(p.got.width, 32);
  // After resizing to 32x24 the white 64x48 picture still pending is not delivered; the first byte
  // of the new-size picture is 0.
  EXPECT_EQ(p.got.pixels[0], 0) << "the pending picture of the old size is dropped";
}

// The integer converter agrees with libswscale's BT.601 conversion within 2 on every
// sample of a picture of many colours (made from RGB, so every one is a real colour:
// outside the gamut the two clip differently).
TEST(QorVprev, ConverterAgreesWithLibswscale) {
  const int w = 256, h = 64;
  // Each 2x2 block gets one colour made from RGB with BT.601 studio-range formulas, e.g. r=g=b=0
  // gives Y 16, U 128, V 128.
  std::vector<uint8_t> y(w * h), u(w / 2 * h / 2), v(w / 2 * h / 2);
  for (int by = 0; by < h / 2; ++by)
    for (int bx = 0; bx < w / 2; ++bx) {
      const double r = (bx * 37) % 256, g = (by * 53 + bx * 11) % 256, b = (bx * 5 + by * 29) % 256;
      const auto luma = static_cast<uint8_t>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
      u[static_cast<size_t>(by * w / 2 + bx)] = static_cast<uint8_t>(std::lround(128 + (-37.797 * r - 74.203 * g + 112 * b) / 255));
      v[static_cast<size_t>(by * w / 2 + bx)] = static_cast<uint8_t>(std::lround(128 + (112 * r - 93.786 * g - 18.214 * b) / 255));
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) y[static_cast<size_t>((2 * by + dy) * w + 2 * bx + dx)] = luma;
    }
  std::vector<uint8_t> ours(static_cast<size_t>(w * h * 4));
  ConvertYuv420ToBgra(y.data(), w, u.data(), w / 2, v.data(), w / 2, w, h, ours.data(), w * 4);

  // Point sampling with full chroma interpolation and accurate rounding, so libswscale converts
  // each sample without filtering between blocks.
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_POINT | SWS_ACCURATE_RND |
                                   SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  std::vector<uint8_t> theirs(ours.size());
  const uint8_t* src[3] = {y.data(), u.data(), v.data()};
  const int srcStride[3] = {w, w / 2, w / 2};
  uint8_t* dst[1] = {theirs.data()};
  const int dstStride[1] = {w * 4};
  sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
  sws_freeContext(sws);
  int worst = 0;
  size_t at = 0;
  // Finds the largest difference and the byte it is at, for the failure message.
  for (size_t i = 0; i < ours.size(); ++i)
    if (std::abs(int(ours[i]) - int(theirs[i])) > worst) {
      worst = std::abs(int(ours[i]) - int(theirs[i]));
      at = i;
    }
  EXPECT_LE(worst, 2) << "at byte " << at << ": " << int(ours[at]) << " against " << int(theirs[at]);
}

}  // namespace
}  // namespace vidoria
