#pragma once
// How much encoding time the user trades for picture quality per byte. The encoder
// profile turns a preset into encoder options; the settings, the options dialog and the
// command line only name it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vidoria {

enum e_enc_quality : uint8_t { eq_fast, eq_normal, eq_best };

// The command line's words for the presets, in enumeration order.
inline constexpr std::array<std::string_view, 3> kEncQualityNames{"fast", "normal", "best"};

inline std::optional<e_enc_quality> EncQualityFromName(std::string_view name) {
  for (size_t i = 0; i < kEncQualityNames.size(); ++i)
    if (kEncQualityNames[i] == name) return static_cast<e_enc_quality>(i);
  return std::nullopt;
}

}  // namespace vidoria
