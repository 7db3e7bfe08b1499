#include "workflow/U_WaitLoop.h"

#include <chrono>

namespace vidoria {

bool WaitUntilEnded(TMainThreadDispatcher& dispatcher, const bool& ended, const std::atomic<bool>& interrupted,
                    const std::function<void()>& cancel, const std::function<void()>& tick) {
  bool cancelled = false;
  while (!ended) {
    // Short waits: an interrupt arrives as a flag, not through the dispatcher.
    dispatcher.WaitAndDrain(std::chrono::milliseconds(100));
    if (interrupted.load() && !cancelled) {
      cancelled = true;
      if (cancel) cancel();
    }
    if (!ended && tick) tick();
  }
  return cancelled;
}

}  // namespace vidoria
