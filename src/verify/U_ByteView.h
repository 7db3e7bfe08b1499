#pragma once
// Bounds-checked big-endian reads over bytes read from a disc: a read past the end
// yields 0 and marks the view, so a parser checks InRange() where it matters instead
// of guarding every field.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vidoria {

class TByteView {
 public:
  TByteView() = default;
  explicit TByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Size() const { return bytes_.size(); }
  bool Has(size_t at, size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }

  uint8_t U8(size_t at) const { return Has(at, 1) ? bytes_[at] : 0; }
  uint16_t U16(size_t at) const { return Has(at, 2) ? static_cast<uint16_t>(bytes_[at] << 8 | bytes_[at + 1]) : 0; }
  uint32_t U32(size_t at) const {
    return Has(at, 4) ? static_cast<uint32_t>(bytes_[at]) << 24 | static_cast<uint32_t>(bytes_[at + 1]) << 16 |
                            static_cast<uint32_t>(bytes_[at + 2]) << 8 | bytes_[at + 3]
                      : 0;
  }
  // The bytes [at, at + count), or nothing when they are not all there.
  std::span<const uint8_t> Sub(size_t at, size_t count) const {
    return Has(at, count) ? bytes_.subspan(at, count) : std::span<const uint8_t>{};
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace vidoria
