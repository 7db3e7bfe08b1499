#pragma once
// The keyed record file that language packs are stored in. All integers are 32-bit
// little-endian:
//
//   signature bytes (no terminator) | record count | record, record, ...
//   record: head (payload length + 8) | tag | payload | tail (payload length + 12)
//
// The tail repeats the record's total size so the file can be walked backwards. Files
// come from users and the net: every length is checked against the file before it is
// used, and a record whose head and tail disagree makes the whole file unreadable.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

struct TStoreRecordLayout {
  static constexpr uint32_t kHeadSize = 8;   // head length field + tag
  static constexpr uint32_t kTailSize = 4;   // trailing total size
  static constexpr uint32_t kOverhead = kHeadSize + kTailSize;
};

struct TStoreRecord {
  uint32_t Tag = 0;
  std::string Payload;
};

// Packs are small; a bigger file is refused before it is read.
constexpr uint64_t kMaxStoreFileSize = 64ull << 20;

// Splits a whole record file. False (with the reason) on a wrong signature, a record
// count that does not match the records, or any record that does not fit.
bool ParseStoreFile(std::string_view bytes, std::string_view signature, std::vector<TStoreRecord>& out,
                    std::string* error);
std::string SerializeStoreFile(std::string_view signature, const std::vector<TStoreRecord>& records);

// The record file as an object with a current record. The file is read whole when
// opened and written whole (temporary file, then rename) when closed after changes.
class TStorefile {
 public:
  std::filesystem::path Filename;  // relative names are taken from the current directory
  std::string Signature;
  bool ReadOnly = false;

  ~TStorefile();

  // Opens an existing file, or creates it (folders included) with no record. A wrong
  // signature or a damaged file leaves the record file closed.
  bool Open(std::string* error = nullptr);
  // Writes the records back when they changed.
  bool Close(std::string* error = nullptr);
  // Forgets every record; the file is rewritten empty on close.
  bool Erase(std::string* error = nullptr);
  bool IsOpen() const { return open_; }

  int Count() const { return static_cast<int>(records_.size()); }
  int Index() const { return index_; }
  bool AtEnd() const { return index_ >= Count(); }
  void First() { index_ = 0; }
  void Last() { index_ = Count() > 0 ? Count() - 1 : 0; }
  void Next() { if (index_ < Count()) ++index_; }
  void Previous() { if (index_ > 0) --index_; }
  bool GoTo(int index);
  // Moves past the last record, where records can be appended.
  void End() { index_ = Count(); }

  // Length of the current record's payload; -1 at the end.
  int64_t PayloadLength() const;
  // The current record; false at the end. Advances when `advance`.
  bool Read(uint32_t& tag, std::string& payload, bool advance = true);
  // A 4-byte integer record; false at the end or for another payload size.
  bool ReadInteger(uint32_t& tag, int32_t& value, bool advance = true);

  // Appends at the end only; returns the new record count, 0 when not at the end, not
  // open or read-only.
  int Append(uint32_t tag, std::string_view payload);
  int AppendInteger(uint32_t tag, int32_t value);

  const std::vector<TStoreRecord>& Records() const { return records_; }

 private:
  std::vector<TStoreRecord> records_;
  int index_ = 0;
  bool open_ = false;
  bool dirty_ = false;
};

}  // namespace vidoria
