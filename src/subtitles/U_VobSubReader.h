#pragma once
// VobSub pairs: an index (".idx": picture size, palette, streams with their languages,
// and the time and position of each unit) and the ".sub" file of 2048-byte MPEG packs
// holding sub-picture units that are copied to the disc as they are.

#include "subtitles/U_SttFormats.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

class ISttReader;

// ---- VobSub index --------------------------------------------------------------------

struct TIdxEntry {
  int64_t Start = 0;    // ms
  int64_t FilePos = 0;  // offset in the .sub of the unit's first pack
  uint8_t StreamIndex = 0;
};

struct TIdxContents {
  int32_t Width = 0, Height = 0;  // "size"; 0 when absent
  bool HasPalette = false;
  std::array<uint32_t, 16> Palette{};  // 0x00RRGGBB
  std::array<bool, kMaxSttStreams> StreamPresent{};
  std::array<std::string, kMaxSttStreams> Language;  // two lower-case letters, or empty
  std::vector<TIdxEntry> Entries;                    // in file order
};

// A picture size of DVD-Video; units of other sizes are scaled to the title's picture.
bool IsDvdPictureSize(int64_t width, int64_t height);

// Reads an .idx file. Lines it cannot use are reported in `warnings` and skipped. False
// (with the reason) only when the file as a whole is unusable: a "size" line that does
// not read as a picture size.
bool ParseIdx(std::string_view text, TIdxContents& idx, std::vector<std::string>& warnings, std::string& error);

// ---- VobSub sub-picture packs ---------------------------------------------------------

// Random access to the bytes of a .sub file.
class TPackSource {
 public:
  virtual ~TPackSource() = default;
  virtual int64_t Size() const = 0;
  // Reads exactly `n` bytes at `pos`; false on a short read or an error.
  virtual bool ReadAt(int64_t pos, uint8_t* data, size_t n) = 0;
};

class TMemoryPackSource : public TPackSource {
 public:
  TMemoryPackSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t Size() const override { return static_cast<int64_t>(size_); }
  bool ReadAt(int64_t pos, uint8_t* data, size_t n) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

class TFilePackSource : public TPackSource {
 public:
  ~TFilePackSource() override { Close(); }
  bool Open(const std::filesystem::path& file, std::string* error);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int64_t Size() const override { return size_; }
  bool ReadAt(int64_t pos, uint8_t* data, size_t n) override;

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

// Packs looked at for one unit before giving up; a unit is at most 64 KiB, so even with
// other streams' packs between its own this is generous.
constexpr int kMaxPacksPerUnit = 512;

// Gathers the sub-picture unit of sub-stream `subStreamId` (0x20..0x3F) whose first pack
// is at `filePos`, checking pack and packet start codes and lengths, skipping packs of
// other streams, stopping at the end of the file. False (with the reason) for a bad unit.
bool ReadSubPictureUnit(TPackSource& source, int64_t filePos, uint8_t subStreamId, std::vector<uint8_t>& unit,
                        std::string& error);

std::unique_ptr<ISttReader> MakeVobSubReader();

}  // namespace vidoria
