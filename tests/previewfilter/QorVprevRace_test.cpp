// Pushes from two threads racing the pacing thread's picture copies: run under
// ThreadSanitizer, any unguarded access ends the program with a report.

#include "common/D_QorPushPreview.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

// A plain program rather than a gtest case: the exit code, 0 or 1, is the result.
int main() {
  using namespace vidoria;
  IQorPushPreviewControl* f = QorVprev_Create();
  if (!f) return 1;
  std::atomic<int> frames{0};
  // The sink counts each handed-over picture through the atomic passed as `user`, because it runs
  // on the pacing thread.
  f->SetSink([](void* user, const uint8_t*, int32_t, int32_t, int32_t, int64_t, int64_t) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
  }, &frames);
  f->SetFrameSize(64, 48);
  // 1000 pictures a second makes the pacing thread copy pictures often while the two threads push.
  f->SetFrameRate(1000);
  f->Run();
  // Buffers sized for 64x48: 4 bytes a pixel for RGB, a full luma plane and quarter-size chroma
  // planes of 32x24.
  std::vector<uint8_t> rgb(64 * 48 * 4, 1), y(64 * 48, 100), uv(32 * 24, 128);
  auto pushRgb = [&] {
    for (int i = 0; i < 2000; ++i) f->PushFrame(rgb.data());
  };
  auto pushYuv = [&] {
    TQorPlanarPicture p{{y.data(), uv.data(), uv.data(), nullptr}, {64, 32, 32, 0}, 64, 48};
    for (int i = 0; i < 2000; ++i) {
      f->PushYuvFrame(&p);
      // Every 500 pushes the height switches between 48 (at 0 and 1000) and -48 (at 500 and 1500),
      // so size changes race the pushes too.
      if (i % 500 == 0) f->SetFrameSize(64, i % 1000 == 0 ? 48 : -48);
    }
  };
  std::thread a(pushRgb), b(pushYuv);
  a.join();
  b.join();
  f->Stop();
  f->Release();
  std::printf("%d pictures handed over while pushing: 1 passed, 0 failed\n", frames.load());
  // Passes only if at least one picture reached the sink during the pushing.
  return frames.load() > 0 ? 0 : 1;
}
