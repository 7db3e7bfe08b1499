#pragma once
// Start codes of MPEG-2 video that more than one stage writes.

#include <array>
#include <cstdint>

namespace vidoria {

// Ends a video sequence. The encoders never write it themselves: whoever ends a
// stream sends it as a packet of its own, which the multiplexer tells from a picture
// by its size.
inline constexpr std::array<uint8_t, 4> kMpeg2SequenceEndCode{0x00, 0x00, 0x01, 0xB7};

}  // namespace vidoria
