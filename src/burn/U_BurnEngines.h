#pragma once
// The one place that knows which burning engine serves a writer, so that front ends
// name a writer and never an engine.

#include "burn/U_EngineBase.h"
#include "platform/Dispatcher.h"

#include <memory>
#include <string>

namespace vidoria {

// An engine that finds the machine's writers and also offers `writer` when one is named
// (a device such as "/dev/sr1", or "stdio:/path/disc.iso" for a file).
std::unique_ptr<TBurningEngine> MakeBurningEngine(TMainThreadDispatcher& dispatcher, const std::string& writer = {});

}  // namespace vidoria
