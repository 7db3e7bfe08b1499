#pragma once
// Waiting on the main thread for work that ends through the dispatcher (a build, a
// burn), with one cancel when the user interrupts: the loop a program without windows
// runs where the desktop has its event loop.

#include "platform/Dispatcher.h"

#include <atomic>
#include <functional>

namespace vidoria {

// Runs the dispatcher until `ended` is set. The first time `interrupted` is seen set,
// `cancel` is called (once); `tick` runs after each wait while the work goes on. True
// when a cancel was asked.
bool WaitUntilEnded(TMainThreadDispatcher& dispatcher, const bool& ended, const std::atomic<bool>& interrupted,
                    const std::function<void()>& cancel, const std::function<void()>& tick = {});

}  // namespace vidoria
