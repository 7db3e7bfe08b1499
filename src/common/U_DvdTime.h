#pragma once
// The time code DVD-Video stores for program chains, cells and navigation packs: BCD
// hours, minutes and seconds, then the BCD frame number with the frame rate in its top
// two bits (01 for 25 frames/s, 11 for 30). The IFO tables and the navigation packs
// both write it, so it is encoded in one place.

#include <cstdint>

namespace vidoria {

// Two decimal digits (0-99) in one byte, the tens in the high nibble.
constexpr uint8_t Bcd(unsigned v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// The most frames a time code holds at `rate` (25 or 30): 99:59:59 and the last frame
// of that second.
constexpr int64_t MaxDvdTimeFrames(unsigned rate) { return (int64_t{99} * 3600 + 59 * 60 + 59) * rate + (rate - 1); }

// `frames` (0 .. MaxDvdTimeFrames(rate)) at `rate` (25 or 30) as the four bytes of the
// time code, the hours in the most significant byte. Callers check the range and the
// rate: what they do beyond it (refuse, or hold at the largest value) is theirs.
constexpr uint32_t DvdTimeBcd(int64_t frames, unsigned rate) {
  const int64_t seconds = frames / rate;
  const uint32_t rateCode = rate == 25 ? 0x40 : 0xC0;
  return uint32_t{Bcd(static_cast<unsigned>(seconds / 3600))} << 24 |
         uint32_t{Bcd(static_cast<unsigned>(seconds / 60 % 60))} << 16 |
         uint32_t{Bcd(static_cast<unsigned>(seconds % 60))} << 8 |
         (rateCode | Bcd(static_cast<unsigned>(frames % rate)));
}

}  // namespace vidoria
