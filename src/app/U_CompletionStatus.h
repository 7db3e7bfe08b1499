#pragma once
// How the last run ended, where other programs (scripts that start a build and wait)
// read it: "Completion_Status" under the settings' root. The build, the burn and the
// command line all publish through here.

#include "platform/KeyValueStore.h"

namespace vidoria {

inline constexpr const char* kSettingsRootKey = "Software\\Qor\\Vidoria";

// "idle", "converting", "burning", "ok" or "failed"; stored at once.
inline void PublishCompletionStatus(TKeyValueStore& store, const char* status) {
  store.WriteString(kSettingsRootKey, "Completion_Status", status);
  store.Save();
}

}  // namespace vidoria
