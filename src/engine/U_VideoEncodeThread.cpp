/*
 * Runs one encoder context on a worker thread behind a bounded picture queue and a packet queue.
 * One mutex and one condition variable guard both queues, and every change of state is signalled
 * on it. Send blocks while `depth` pictures wait. Run takes one picture, encodes it with the lock
 * released and then posts its packets. Take collects those packets, and with `wait` only once the
 * queue is empty and no picture is in the encoder.
 */
#include "engine/U_VideoEncodeThread.h"

namespace vidoria {

TVideoEncodeThread::TVideoEncodeThread(AVCodecContext* encoder, size_t depth)
    : encoder_(encoder), depth_(depth < 1 ? 1 : depth), thread_([this] { Run(); }) {}

TVideoEncodeThread::~TVideoEncodeThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TVideoEncodeThread::Send(AvFramePtr picture) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pictures_.size() < depth_ || stop_; });
  pictures_.push_back(std::move(picture));
  changed_.notify_all();
}

void TVideoEncodeThread::Take(std::vector<AvPacketPtr>& out, bool wait) {
  std::unique_lock lock(mutex_);
  // busy_ matters because Run pops a picture before encoding it: an empty queue alone would let
  // Take return before that picture's packets are posted.
  if (wait) changed_.wait(lock, [this] { return (pictures_.empty() && !busy_) || stop_; });
  while (!packets_.empty()) {
    out.push_back(std::move(packets_.front()));
    packets_.pop_front();
  }
}

int64_t TVideoEncodeThread::Refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

TVideoEncodeThread::TError TVideoEncodeThread::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void TVideoEncodeThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !pictures_.empty() || stop_; });
    // Stop wins over queued pictures: any still waiting are left unencoded.
    if (stop_) return;
    AvFramePtr picture = std::move(pictures_.front());
    pictures_.pop_front();
    busy_ = true;
    changed_.notify_all();  // room in the queue
    // Encoding runs unlocked, so Send and Take go on meanwhile.
    lock.unlock();

    std::vector<AvPacketPtr> encoded;
    const int sent = avcodec_send_frame(encoder_, picture.get());
    TError failed;
    if (sent < 0 && sent != AVERROR_EOF) failed = {sent, "avcodec_send_frame"};
    // Until the encoder wants the next picture, or has given everything after the end.
    while (!failed.result) {
      AvPacketPtr p = MakePacket();
      if (!p) {
        failed = {AVERROR(ENOMEM), "av_packet_alloc"};
        break;
      }
      const int received = avcodec_receive_packet(encoder_, p.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
      if (received < 0) failed = {received, "avcodec_receive_packet"};
      else encoded.push_back(std::move(p));
    }

    lock.lock();
    // AVERROR_EOF from a send after the end is neither a refusal nor an error.
    if (sent < 0 && sent != AVERROR_EOF) ++refused_;
    // Only the first failure is kept.
    if (failed.result && !error_.result) error_ = failed;
    for (auto& p : encoded) packets_.push_back(std::move(p));
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace vidoria
