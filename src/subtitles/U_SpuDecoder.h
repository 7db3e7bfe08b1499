#pragma once
// Sub-picture units read back into pictures with libavcodec's DVD subtitle decoder, so
// that VobSub units drawn for another picture size can be scaled to the title's.

#include "input/U_AvUtils.h"
#include "subtitles/U_BitmapEvent.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vidoria {

class TSpuDecoder {
 public:
  // A decoder for units drawn on a width x height picture with `palette` (0x00RRGGBB;
  // none: the decoder's grey levels).
  bool Open(int width, int height, const std::array<uint32_t, 16>* palette, std::string& error);
  bool IsOpen() const { return decoder_ != nullptr; }
  // The unit's picture and how long it shows (ms; 0 when it has no stop time). False
  // with the reason when the unit does not decode or shows nothing.
  bool Decode(const std::vector<uint8_t>& unit, TBitmapEvent& event, int64_t& durationMs, std::string& error);

 private:
  AvCodecContextPtr decoder_;
  int width_ = 0, height_ = 0;
};

}  // namespace vidoria
