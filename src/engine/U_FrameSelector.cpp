#include "engine/U_FrameSelector.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace vidoria {

TFrameSelector::TFrameSelector(AVRational outputRate) : rate_(outputRate) {
  if (rate_.num <= 0 || rate_.den <= 0) rate_ = {25, 1};
}

int64_t TFrameSelector::Moment(int64_t k) const {
  // (k + 1/2) x den / num seconds, exact to the microsecond for any rate.
  return av_rescale(2 * k + 1, int64_t{1000000} * rate_.den, int64_t{2} * rate_.num);
}

int64_t TFrameSelector::SlotsBefore(int64_t time_us) {
  // Moments grow by a frame each, so the count follows from the time directly; the
  // loop only settles the rounding.
  int64_t k = std::max<int64_t>(next_, av_rescale(time_us, rate_.num, int64_t{1000000} * rate_.den) - 1);
  while (k > next_ && Moment(k - 1) >= time_us) --k;
  while (Moment(k) < time_us) ++k;
  const int64_t n = k - next_;
  next_ = k;
  return n;
}

int64_t TFrameSelector::Next(int64_t time_us) {
  if (!started_) {
    started_ = true;
    last_ = time_us;
    return SlotsBefore(time_us);
  }
  time_us = std::max(time_us, last_);
  last_ = time_us;
  return SlotsBefore(time_us);
}

int64_t TFrameSelector::Finish(int64_t duration_us) {
  if (!started_) return 0;
  return SlotsBefore(last_ + std::max<int64_t>(duration_us, 0));
}

}  // namespace vidoria
