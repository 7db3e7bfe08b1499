// QorVprev: holds the latest picture pushed into it and hands a copy to a sink at a
// steady frame rate. One object, one lock: pushes come from the window's thread and the
// conversion worker, fills from the pacing thread.

#include "common/D_QorPushPreview.h"
#include "common/U_ImgConvert.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace vidoria {
namespace {

// One instance comes from each QorVprev_Create. Every public method takes mutex_, and Release is
// the only way to free the object.
class TQorPushPinPreview final : public IQorPushPreviewControl {
 public:
  // The pacing thread uses every member, so it is stopped and joined before any of them go away.
  ~TQorPushPinPreview() { Stop(); }

  // An RGB push also cancels a YUV picture still waiting, so the newest push is the one shown.
  int32_t PushFrame(const uint8_t* rgb32) override { return PushFrameWithDuration(rgb32, 0, true); }

  int32_t SetFrameSize(int32_t width, int32_t height) override {
    // Zero and INT32_MIN sizes are refused. A negative height is kept in height_ for GetFrameSize,
    // while absHeight_ sizes the buffers.
    if (width == 0 || height == 0 || width == INT32_MIN || height == INT32_MIN) return kQorFail;
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t w = std::abs(int64_t{width}), h = std::abs(int64_t{height});
    // Sizes in 64 bits: a huge picture is refused, never wrapped around.
    const int64_t pictureBytes = w * 4 * h;
    // A 100 × 75 picture gives a luma line of 128, chroma lines of 64 and 38 chroma rows. That
    // makes chromaBytes 2432 and a planar buffer of 75·128 + 2·2432 = 14464 bytes; the RGB buffer
    // is 100·4·75 = 30000.
    const int64_t yLine = (w + 31) / 32 * 32, chromaLine = yLine / 2;
    const int64_t chromaBytes = chromaLine * ((h + 1) / 2 * 2 / 2);
    const int64_t planarBytes = h * yLine + 2 * chromaBytes;
    if (pictureBytes > (int64_t{1} << 31) || planarBytes > (int64_t{1} << 31)) return kQorOutOfMemory;
    try {
      rgb_.assign(static_cast<size_t>(pictureBytes), 0);
      planar_.assign(static_cast<size_t>(planarBytes), 0);
    } catch (const std::bad_alloc&) {
      rgb_.clear();
      planar_.clear();
      width_ = height_ = 0;
      return kQorOutOfMemory;
    }
    width_ = static_cast<int32_t>(w);
    height_ = height;
    absHeight_ = static_cast<int32_t>(h);
    yLine_ = static_cast<int32_t>(yLine);
    chromaLine_ = static_cast<int32_t>(chromaLine);
    chromaBytes_ = chromaBytes;
    // A planar picture of the old size no longer fits the buffers.
    pending_ = false;
    return kQorOk;
  }

  int32_t GetFrameSize(int32_t* width, int32_t* height) override {
    if (!width || !height) return kQorPointer;
    std::lock_guard<std::mutex> lock(mutex_);
    *width = width_;
    *height = height_;
    return kQorOk;
  }

  int32_t SetFrameRate(int32_t fps) override {
    if (fps <= 0) return kQorFail;  // no division by zero, no negative periods
    std::lock_guard<std::mutex> lock(mutex_);
    // The period is in 100 ns units: 25 fps gives 400000, and GetFrameRate turns it back into
    // 10000000 / 400000 = 25.
    duration_ = 10000000 / fps;
    return kQorOk;
  }

  int32_t GetFrameRate(int32_t* fps) override {
    if (!fps) return kQorPointer;
    std::lock_guard<std::mutex> lock(mutex_);
    *fps = duration_ > 0 ? static_cast<int32_t>(10000000 / duration_) : 0;
    return kQorOk;
  }

  int32_t SetPelsPerMeter(int32_t x, int32_t y) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pelsX_ = x;
    pelsY_ = y;
    return kQorOk;
  }

  int32_t GetPelsPerMeter(int32_t* x, int32_t* y) override {
    if (!x || !y) return kQorPointer;
    std::lock_guard<std::mutex> lock(mutex_);
    *x = pelsX_;
    *y = pelsY_;
    return kQorOk;
  }

  // Unlike PushFrame, this leaves pending_ alone. A YUV picture pushed earlier and not yet filled
  // still replaces this one at the next fill.
  int32_t PushFrameWithDuration(const uint8_t* rgb32, int64_t duration100ns) override {
    if (duration100ns <= 0) return kQorFail;
    return PushFrameWithDuration(rgb32, duration100ns, false);
  }

  int32_t SetNotifyEvent(TQorNotify notify, void* user) override {
    std::lock_guard<std::mutex> lock(mutex_);
    notify_ = notify;
    notifyUser_ = user;
    return kQorOk;
  }

  int32_t PushYuvFrame(const TQorPlanarPicture* p) override {
    if (!p) return kQorPointer;
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy goes into planar_ only; the conversion to BGRA waits for the next FillOnce.
    if (width_ == 0 || height_ == 0) return kQorFail;
    if (planar_.empty()) return kQorFail;
    // A picture of another size would be read past its end or leave the rest stale.
    if (p->width != width_ || std::abs(p->height) != absHeight_) return kQorFail;
    if (!p->planes[0] || !p->planes[1] || !p->planes[2] || p->linesize[0] <= 0 || p->linesize[1] <= 0 ||
        p->linesize[2] <= 0)
      return kQorPointer;
    uint8_t* y = planar_.data();
    uint8_t* u = y + int64_t{absHeight_} * yLine_;
    uint8_t* v = u + chromaBytes_;
    // Each row copies the smaller of our line and the caller's stride, so neither buffer's row is
    // overrun.
    const size_t yBytes = static_cast<size_t>(std::min(yLine_, p->linesize[0]));
    for (int64_t r = 0; r < absHeight_; ++r) std::memcpy(y + r * yLine_, p->planes[0] + r * p->linesize[0], yBytes);
    // 4:2:0 chroma has half the rows, rounded up: 75 luma rows give 38.
    const int64_t chromaRows = (absHeight_ + 1) / 2;
    const size_t uBytes = static_cast<size_t>(std::min(chromaLine_, p->linesize[1]));
    const size_t vBytes = static_cast<size_t>(std::min(chromaLine_, p->linesize[2]));
    for (int64_t r = 0; r < chromaRows; ++r) {
      std::memcpy(u + r * chromaLine_, p->planes[1] + r * p->linesize[1], uBytes);
      std::memcpy(v + r * chromaLine_, p->planes[2] + r * p->linesize[2], vBytes);
    }
    pending_ = true;
    return kQorOk;
  }

  int32_t SetSink(TQorFrameSink sink, void* user) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = sink;
    sinkUser_ = user;
    return kQorOk;
  }

  // A second Run while the thread lives does nothing. A fresh start numbers frames from zero
  // again.
  int32_t Run() override {
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    if (thread_.joinable()) return kQorOk;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      frameNumber_ = 0;
      stop_ = false;
    }
    thread_ = std::thread([this] { Pace(); });
    return kQorOk;
  }

  int32_t Stop() override {
    std::lock_guard<std::mutex> threadLock(threadMutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // stop_ is set under the lock before the notify, so the pacing thread cannot miss it between
      // its check and its wait.
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return kQorOk;
  }

  // Converts a waiting YUV picture into rgb_ once, then timestamps a copy and hands it out. The
  // callbacks run after the lock is released, so they may push or change settings without
  // deadlock.
  int32_t FillOnce() override {
    TQorFrameSink sink = nullptr;
    void* sinkUser = nullptr;
    TQorNotify notify = nullptr;
    void* notifyUser = nullptr;
    int64_t start = 0, stop = 0;
    int32_t w = 0, h = 0;
    std::vector<uint8_t> out;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (width_ == 0 || height_ == 0) return kQorFail;
      if (pending_) {
        const uint8_t* y = planar_.data();
        const uint8_t* u = y + int64_t{absHeight_} * yLine_;
        const uint8_t* v = u + chromaBytes_;
        ConvertYuv420ToBgra(y, yLine_, u, chromaLine_, v, chromaLine_, width_, absHeight_, rgb_.data(), width_ * 4);
        pending_ = false;
      }
      // The sink gets a copy of its own: pushes may go on while it draws.
      out = rgb_;
      // Times count in period units from Run. With a period of 400000, the fourth fill
      // (frameNumber_ 3) covers 1200000 to 1600000.
      start = frameNumber_ * duration_;
      stop = start + duration_;
      ++frameNumber_;
      sink = sink_;
      sinkUser = sinkUser_;
      notify = notify_;
      notifyUser = notifyUser_;
      w = width_;
      h = absHeight_;
    }
    if (sink) sink(sinkUser, out.data(), w, h, w * 4, start, stop);
    if (notify) notify(notifyUser);
    return kQorOk;
  }

  void Release() override { delete this; }

 private:
  // Copies a whole picture of width·4·height bytes, so the caller's buffer must hold that much. A
  // duration of 0 keeps the current period.
  int32_t PushFrameWithDuration(const uint8_t* rgb32, int64_t duration, bool clearPending) {
    if (!rgb32) return kQorPointer;
    std::lock_guard<std::mutex> lock(mutex_);
    if (width_ == 0 || height_ == 0) return kQorFail;
    if (rgb_.empty()) return kQorOutOfMemory;
    std::memcpy(rgb_.data(), rgb32, rgb_.size());
    if (clearPending) pending_ = false;
    if (duration > 0) duration_ = duration;
    return kQorOk;
  }

  // The pacing thread: one picture per frame period, on a clock that does not drift.
  void Pace() {
    // Deadlines advance from this first instant by whole periods, so time spent filling does not
    // add up. The period is read again each round.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      FillOnce();
      std::unique_lock<std::mutex> lock(mutex_);
      // Dividing 100 ns units by 10 gives microseconds: 400000 becomes 40 ms.
      next += std::chrono::microseconds(std::max<int64_t>(duration_, 1) / 10);
      // The wait returns true only when stop_ is set, and Stop wakes it early.
      if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
    }
  }

  std::mutex mutex_;
  std::mutex threadMutex_;  // Run and Stop
  std::condition_variable wake_;
  std::thread thread_;
  bool stop_ = false;
  int64_t duration_ = 2000000;  // 100 ns: 5 pictures a second until told
  std::vector<uint8_t> rgb_, planar_;
  int32_t pelsX_ = 4, pelsY_ = 3;
  // No size until one is set: pushes before that are refused rather than copied into a
  // buffer that does not exist.
  int32_t width_ = 0, height_ = 0, absHeight_ = 0;
  int32_t yLine_ = 0, chromaLine_ = 0;
  int64_t chromaBytes_ = 0;
  int64_t frameNumber_ = 0;
  // Set when planar_ holds a picture newer than rgb_. A size change or an RGB push clears it.
  bool pending_ = false;
  TQorFrameSink sink_ = nullptr;
  void* sinkUser_ = nullptr;
  TQorNotify notify_ = nullptr;
  void* notifyUser_ = nullptr;
};

}  // namespace
}  // namespace vidoria

extern "C" {
// Exported with C linkage so it can be found by name; it gives kQorVprevAbiVersion.
__attribute__((visibility("default"))) int32_t QorVprev_AbiVersion() { return vidoria::kQorVprevAbiVersion; }

__attribute__((visibility("default"))) vidoria::IQorPushPreviewControl* QorVprev_Create() {
  // Gives null instead of throwing when memory runs out. The caller frees the object with Release.
  return new (std::nothrow) vidoria::TQorPushPinPreview();
}
}
