/*
 * Reads and rewrites the chain of control sequences in a sub-picture unit. ReadSequences walks the
 * chain from the offset in the unit's header and records each sequence's offset, date and whether
 * it stops the display. SpuStopTicks and RetimeSpu both give up when that walk fails. RetimeSpu
 * patches the dates in a copy and appends a stopping sequence when none stops, so a failure leaves
 * the caller's unit as it was.
 */
#include "subtitles/U_SpuTiming.h"

#include "subtitles/U_SubPictureUnit.h"

#include <algorithm>

namespace vidoria {

namespace {

// Field positions of a unit and of each control sequence.
constexpr size_t kUnitSizeAt = 0;
constexpr size_t kControlTableAt = 2;
constexpr size_t kSequenceDateAt = 0;
constexpr size_t kSequenceNextAt = 2;
constexpr size_t kSequenceCommandsAt = 4;

enum : uint8_t {
  kCmdForcedStart = 0x00,
  kCmdStart = 0x01,
  kCmdStop = 0x02,
  kCmdPalette = 0x03,
  kCmdContrast = 0x04,
  kCmdArea = 0x05,
  kCmdFieldOffsets = 0x06,
  kCmdChangeColours = 0x07,
  kCmdEnd = 0xFF,
};

// Big-endian 16-bit read; the caller must make sure at + 1 lies inside d.
uint16_t Be16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }
void PutBe16(std::vector<uint8_t>& d, size_t at, int64_t v) {
  d[at] = static_cast<uint8_t>(v >> 8);
  d[at + 1] = static_cast<uint8_t>(v);
}

struct TSequence {
  size_t offset = 0;
  int64_t date = 0;  // in date steps
  bool stops = false;
};

// The control sequences in chain order; false when the chain leaves the unit, loops, or
// holds a command of unknown length.
bool ReadSequences(std::span<const uint8_t> unit, std::vector<TSequence>& out) {
  out.clear();
  if (unit.size() < 4) return false;
  const size_t size = Be16(unit, kUnitSizeAt);
  if (size < 4 || size > unit.size()) return false;
  size_t at = Be16(unit, kControlTableAt);
  for (;;) {
    // Rejects a sequence that points into the header or past the unit, and caps the count at size
    // / 4 so that a long chain cannot run on.
    if (at < 4 || at + kSequenceCommandsAt > size || out.size() > size / 4) return false;
    TSequence s;
    s.offset = at;
    s.date = Be16(unit, at + kSequenceDateAt);
    const size_t next = Be16(unit, at + kSequenceNextAt);
    size_t p = at + kSequenceCommandsAt;
    for (;;) {
      if (p >= size) return false;
      const uint8_t cmd = unit[p++];
      if (cmd == kCmdEnd) break;
      switch (cmd) {
        case kCmdForcedStart:
        case kCmdStart: break;
        case kCmdStop: s.stops = true; break;
        case kCmdPalette:
        // Arguments are skipped by their fixed sizes; the change-colours command carries its own
        // length, counted from its length field.
        case kCmdContrast: p += 2; break;
        case kCmdArea: p += 6; break;
        case kCmdFieldOffsets: p += 4; break;
        case kCmdChangeColours:
          if (p + 2 > size) return false;
          p += Be16(unit, p);
          break;
        default: return false;
      }
    }
    out.push_back(s);
    // A sequence that points to itself ends the chain.
    if (next == at) return true;
    if (next <= at) return false;  // sequences follow one another
    at = next;
  }
}

}  // namespace

std::optional<int64_t> SpuStopTicks(std::span<const uint8_t> unit) {
  std::vector<TSequence> sequences;
  if (!ReadSequences(unit, sequences)) return std::nullopt;
  for (const TSequence& s : sequences)
    if (s.stops) return s.date * kSpuDateTicks;
  return std::nullopt;
}

bool RetimeSpu(std::vector<uint8_t>& unit, int64_t skip90, int64_t length90) {
  std::vector<TSequence> sequences;
  if (skip90 < 0 || length90 <= 0 || !ReadSequences(unit, sequences)) return false;
  // Rounded down: the display ends at or before the asked end, never after it.
  const int64_t skip = skip90 / kSpuDateTicks;
  // E.g. length90 = 450000 (5 s) gives 439 steps, about 4.995 s; a length under one step still
  // stops after one.
  const int64_t stop = std::clamp<int64_t>(length90 / kSpuDateTicks, 1, 0xFFFF);
  std::vector<uint8_t> out = unit;
  bool stops = false;
  for (const TSequence& s : sequences) {
    // Sequences already past the skip move to date 0 and take effect at once.
    int64_t date = std::max<int64_t>(0, s.date - skip);
    if (s.stops) {
      date = std::min(date, stop);
      stops = true;
    }
    PutBe16(out, s.offset + kSequenceDateAt, date);
  }
  if (!stops) {
    // A last sequence that only stops the display, chained after the others.
    size_t at = Be16(out, kUnitSizeAt);
    out.resize(at);
    const size_t total = at + kSequenceCommandsAt + 2;
    // The unit is kept at even length, and growth past kMaxSubPictureUnitSize fails before the
    // chain is patched.
    if (total + total % 2 > kMaxSubPictureUnitSize) return false;
    PutBe16(out, sequences.back().offset + kSequenceNextAt, static_cast<int64_t>(at));
    out.resize(total, kCmdEnd);
    PutBe16(out, at + kSequenceDateAt, stop);
    PutBe16(out, at + kSequenceNextAt, static_cast<int64_t>(at));
    out[at + kSequenceCommandsAt] = kCmdStop;
    out[at + kSequenceCommandsAt + 1] = kCmdEnd;
    if (out.size() % 2) out.push_back(kCmdEnd);
    PutBe16(out, kUnitSizeAt, static_cast<int64_t>(out.size()));
  }
  unit = std::move(out);
  return true;
}

}  // namespace vidoria
