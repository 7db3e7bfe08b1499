#pragma once
// The preview library's control interface, shared by the library (QorVprev) and the
// program that loads it with dlopen. The library holds the latest picture pushed into it
// and hands a copy to a sink at a steady frame rate, so the window always shows the most
// recent frame, however irregularly pictures arrive. The methods keep their historic
// order; results are HRESULT-like codes (0 success, negative failure).

#include <cstdint>

namespace vidoria {

constexpr int32_t kQorOk = 0;
constexpr int32_t kQorFail = -1;         // no frame size set, a refused value
constexpr int32_t kQorOutOfMemory = -2;  // a buffer could not be allocated
constexpr int32_t kQorPointer = -3;      // a null argument

// Bumped whenever the layout of the interface or of the descriptors changes; the host
// refuses a library of another version.
constexpr int32_t kQorVprevAbiVersion = 2;

// A planar 4:2:0 picture (FFmpeg's layout: Y, Cb, Cr planes, the fourth ignored) with its
// own size, so a picture smaller than the library's is never read past its end.
struct TQorPlanarPicture {
  const uint8_t* planes[4];
  int32_t linesize[4];
  int32_t width;
  int32_t height;
};

// A picture handed to the sink: 32-bit pixels, bytes B, G, R, 255; times in 100 ns.
using TQorFrameSink = void (*)(void* user, const uint8_t* bgra, int32_t width, int32_t height, int32_t stride,
                               int64_t start, int64_t stop);
// Called after every frame period that found a frame size (the notify event).
using TQorNotify = void (*)(void* user);

class IQorPushPreviewControl {
 public:
  virtual int32_t PushFrame(const uint8_t* rgb32) = 0;
  virtual int32_t SetFrameSize(int32_t width, int32_t height) = 0;
  virtual int32_t GetFrameSize(int32_t* width, int32_t* height) = 0;
  virtual int32_t SetFrameRate(int32_t fps) = 0;
  virtual int32_t GetFrameRate(int32_t* fps) = 0;
  virtual int32_t SetPelsPerMeter(int32_t x, int32_t y) = 0;
  virtual int32_t GetPelsPerMeter(int32_t* x, int32_t* y) = 0;
  virtual int32_t PushFrameWithDuration(const uint8_t* rgb32, int64_t duration100ns) = 0;
  virtual int32_t SetNotifyEvent(TQorNotify notify, void* user) = 0;
  virtual int32_t PushYuvFrame(const TQorPlanarPicture* picture) = 0;
  // What the streaming side adds on Linux: where pictures go, and the pacing thread.
  virtual int32_t SetSink(TQorFrameSink sink, void* user) = 0;
  virtual int32_t Run() = 0;
  virtual int32_t Stop() = 0;
  // One frame period's work done on the caller's thread (tests, and hosts that pace
  // themselves): fills a picture and hands it to the sink.
  virtual int32_t FillOnce() = 0;
  // Frees the object (stops the pacing thread first).
  virtual void Release() = 0;

 protected:
  ~IQorPushPreviewControl() = default;
};

}  // namespace vidoria

extern "C" {
// The library's two exports.
int32_t QorVprev_AbiVersion();
vidoria::IQorPushPreviewControl* QorVprev_Create();
}
