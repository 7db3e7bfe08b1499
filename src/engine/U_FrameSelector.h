#pragma once
// Which source picture fills each picture of the disc. The disc shows pictures at a
// constant rate; a source shows each of its pictures from its presentation time until the
// next one starts, at whatever rate it has (steady, halved, variable, with holes). Output
// picture k stands for the moment (k + 1/2) / rate, the middle of its own period, and
// shows the source picture on screen at that moment. Drops and repeats follow from that
// choice alone, so the picture never drifts from the sound and a source whose time stamps
// jitter by a millisecond is neither dropped nor repeated.

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace vidoria {

class TFrameSelector {
 public:
  explicit TFrameSelector(AVRational outputRate);

  // A source picture that starts at `time_us` (the title's time line). Returns how many
  // output pictures the picture before it fills: 0 when it was on screen at no output
  // moment (it is dropped). Before the first picture there is nothing to show, so the
  // output moments that come before it are the first picture's own: for the first call
  // the count is of copies of that picture ahead of its own slot. A time that does not
  // move on (a stray or missing stamp) counts as the previous picture's time.
  int64_t Next(int64_t time_us);
  // At the end: how many output pictures the last picture fills when it lasts
  // `duration_us`.
  int64_t Finish(int64_t duration_us);

  bool Started() const { return started_; }
  int64_t LastTime() const { return last_; }
  // Output pictures handed out so far.
  int64_t Emitted() const { return next_; }

 private:
  // The moment output picture k stands for, in microseconds.
  int64_t Moment(int64_t k) const;
  // Output pictures whose moments come before `time_us`, from the next one on.
  int64_t SlotsBefore(int64_t time_us);

  AVRational rate_;
  int64_t next_ = 0;  // the next output picture to fill
  int64_t last_ = 0;  // start of the picture held
  bool started_ = false;
};

}  // namespace vidoria
