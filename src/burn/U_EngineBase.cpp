/*
 * Holds the parts every burning engine shares: readable names for media profiles and speeds, lists
 * built from the backend's per-index getters, and Dispatch, which every backend event passes
 * through. Dispatch updates MediaWritable and WriteInProgress before it hands an event on, so a
 * handler already sees the new state. BE_MESSAGE goes to OnLog with a severity taken from its
 * prefix, and every other event goes to OnEvent.
 */
#include "burn/U_EngineBase.h"

#include <cstdio>
#include <string_view>

namespace vidoria {

std::string MediaTypeName(int32_t code) {
  switch (code) {
    case 1: return "HDD";
    case 2: return "Removable HDD";
    case 3: return "MO Erasable";
    case 4: return "Optical WORM";
    case 5: return "AS-MO";
    case 8: return "CD-ROM";
    case 9: return "CD-R";
    case 10: return "CD-RW";
    case 16: return "DVD-ROM";
    case 17: return "DVD-R";
    case 18: return "DVD-RAM";
    case 19: return "DVD-RW";
    case 20: return "DVD-RW Sequential";
    case 21: return "Dual Layer DVD-R Sequential";
    case 22: return "Dual Layer DVD-R Jump recording";
    case 26: return "DVD+RW";
    case 27: return "DVD+R";
    case 32: return "DD CD-ROM";
    case 33: return "DD CD-R";
    case 34: return "DD CD-RW";
    case 42: return "Dual Layer DVD+RW";
    case 43: return "Dual Layer DVD+R";
    case 64: return "BD-ROM";
    case 65: return "BD-R Sequential";
    case 66: return "BD-R Random";
    case 67: return "BD-RE";
    case 80: return "HD DVD-ROM";
    case 81: return "HD DVD-R";
    case 82: return "HD DVD-RAM";
    case 128: return "HD-BURN CD-ROM";
    case 129: return "HD-BURN CD-R";
    case 130: return "HD-BURN CD-RW";
    default: return {};
  }
}

std::string SpeedLabel(float factor) {
  // "%f" in the C locale, whatever the user's decimal separator.
  char buffer[64];
  // Example: 2.4 prints "x2.400000" and is trimmed to "x2.4"; 8 prints "x8.000000", which becomes
  // "x8." and then "x8".
  std::snprintf(buffer, sizeof buffer, "x%f", static_cast<double>(factor));
  std::string label = buffer;
  while (!label.empty() && label.back() == '0') label.pop_back();
  // The separator is dropped only when all the decimals were zeros.
  if (!label.empty() && (label.back() == '.' || label.back() == ',')) label.pop_back();
  return label;
}

std::vector<TWriterEntry> TBurningEngine::ListWriters() {
  std::vector<TWriterEntry> list;
  const int32_t count = GetWritersCount();
  for (int32_t i = 0; i < count; ++i) list.push_back({GetWriterName(i), GetWriterDevice(i)});
  return list;
}

std::vector<TSpeedEntry> TBurningEngine::ListWriteSpeeds() {
  std::vector<TSpeedEntry> list;
  for (const TWriteSpeed& s : GetMediaWriteSpeeds()) {
    // The list ends at the first speed whose factor is not positive, including NaN, so no later
    // entry is listed.
    if (!(s.factor > 0)) break;
    list.push_back({SpeedLabel(s.factor), s.value});
  }
  return list;
}

void TBurningEngine::SetWriteSpeed(const std::vector<TSpeedEntry>& list, size_t index) {
  // An index past the list changes nothing.
  if (index < list.size()) SetWriteSpeed(list[index].value);
}

int32_t TBurningEngine::FindWriter(const std::string& device) {
  const int32_t count = GetWritersCount();
  // The first writer with a matching device wins.
  for (int32_t i = 0; i < count; ++i)
    if (GetWriterDevice(i) == device) return i;
  return -1;
}

void TBurningEngine::Dispatch(int32_t event, int64_t value, const std::string& text) {
  try {
    // Every event clears the flag and only BE_WRITING sets it again, so it holds only until the
    // next event of any kind.
    WriteInProgress = false;
    if (event == BE_MEDIA_CHANGED) {
      const int32_t status = GetMediaStatus();
      // A status outside 0..4 leaves MediaWritable as it was.
      if (status == MS_BLANK || status == MS_APPENDABLE) MediaWritable = true;
      else if (status >= MS_NO_MEDIA && status <= MS_UNSUITABLE) MediaWritable = false;
    } else if (event == BE_MEDIA_REMOVED) {
      MediaWritable = false;
    } else if (event == BE_WRITING) {
      WriteInProgress = true;
    }
    if (event == BE_MESSAGE && OnLog) {
      static constexpr struct {
        std::string_view prefix;
        TSeverity severity;
      } kPrefixes[] = {{"Critical error: ", EVT_CRITICAL}, {"Error: ", EVT_ERROR}, {"Warning: ", EVT_WARNING},
                       {"Info: ", EVT_INFO}};
      std::string_view message = text;
      TSeverity severity = EVT_INFO;
      for (const auto& p : kPrefixes) {
        // substr stops at the text's end, so a message shorter than a prefix simply fails to
        // match. A message with no known prefix keeps its whole text and logs as info.
        if (message.substr(0, p.prefix.size()) == p.prefix) {
          severity = p.severity;
          message.remove_prefix(p.prefix.size());
          break;
        }
      }
      // The text is the engine's, not a format: a "%" in a file name stays as it is.
      OnLog(this, severity, SafeFormat("%s", std::string(message)));
      // A message never reaches OnEvent as well.
      return;
    }
    if (OnEvent) OnEvent(*this, event, value);
  } catch (...) {
  }
}

}  // namespace vidoria
