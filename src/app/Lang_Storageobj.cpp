/*
 * Reads and writes the record file laid out in the header. ParseStoreFile walks the records after
 * the signature and count, checking each head and tail against the bytes left, and the declared
 * count last; SerializeStoreFile writes the same layout back. TStorefile keeps every record in
 * memory with a cursor: Open loads and parses, Read and Append move the cursor, and Close writes a
 * temporary file and renames it over the original only when something changed. Read and Append do
 * nothing until Open has succeeded.
 */
#include "app/Lang_Storageobj.h"

#include <fstream>
#include <limits>
#include <system_error>
#include <unistd.h>

namespace vidoria {
namespace fs = std::filesystem;

namespace {

// Little-endian; the caller must have checked that four bytes remain at `at`.
uint32_t GetU32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

}  // namespace

bool ParseStoreFile(std::string_view bytes, std::string_view signature, std::vector<TStoreRecord>& out,
                    std::string* error) {
  out.clear();
  if (bytes.size() > kMaxStoreFileSize) return Fail(error, "file too large");
  // Needs at least the signature plus the four-byte record count.
  if (bytes.size() < signature.size() + 4 || bytes.substr(0, signature.size()) != signature)
    return Fail(error, "wrong signature");
  size_t at = signature.size();
  const uint32_t declared = GetU32(bytes, at);
  at += 4;
  while (at < bytes.size()) {
    const size_t left = bytes.size() - at;
    // Twelve bytes is the smallest record: head, tag and tail around an empty payload.
    if (left < TStoreRecordLayout::kOverhead)
      return Fail(error, "record " + std::to_string(out.size()) + " is cut short");
    // Read as unsigned: a "negative" length is a huge one and fails the same check.
    const uint32_t head = GetU32(bytes, at);
    // The first test keeps the subtraction from wrapping. With 20 bytes left, head 16 gives
    // payload 8, which fits in 20 - 12; head 17 gives 9 and is refused.
    if (head < TStoreRecordLayout::kHeadSize || head - TStoreRecordLayout::kHeadSize > left - TStoreRecordLayout::kOverhead)
      return Fail(error, "record " + std::to_string(out.size()) + " has a length past the end of the file");
    const size_t payload = head - TStoreRecordLayout::kHeadSize;
    const uint32_t tail = GetU32(bytes, at + TStoreRecordLayout::kHeadSize + payload);
    // Head 16 (payload 8) needs tail 20.
    if (tail != head + TStoreRecordLayout::kTailSize)
      return Fail(error, "record " + std::to_string(out.size()) + " disagrees with its trailing length");
    TStoreRecord r;
    r.Tag = GetU32(bytes, at + 4);
    r.Payload.assign(bytes.substr(at + TStoreRecordLayout::kHeadSize, payload));
    out.push_back(std::move(r));
    // Steps over head, tag, payload and tail to the next record.
    at += TStoreRecordLayout::kOverhead + payload;
  }
  // Checked only after the walk, so bytes past the declared count are still parsed and counted.
  if (declared != out.size())
    return Fail(error, "record count " + std::to_string(declared) + " but " + std::to_string(out.size()) + " records");
  return true;
}

std::string SerializeStoreFile(std::string_view signature, const std::vector<TStoreRecord>& records) {
  std::string out(signature);
  // The count is cast to 32 bits, as the format stores it.
  PutU32(out, static_cast<uint32_t>(records.size()));
  for (const TStoreRecord& r : records) {
    const auto payload = static_cast<uint32_t>(r.Payload.size());
    PutU32(out, payload + TStoreRecordLayout::kHeadSize);
    PutU32(out, r.Tag);
    out += r.Payload;
    PutU32(out, payload + TStoreRecordLayout::kOverhead);
  }
  return out;
}

TStorefile::~TStorefile() { Close(); }

bool TStorefile::Open(std::string* error) {
  Close();
  records_.clear();
  index_ = 0;
  dirty_ = false;
  std::error_code ec;
  // A failing current_path leaves ec set and is not checked here; the exists call that follows
  // reports through the same ec.
  const fs::path file = Filename.is_absolute() ? Filename : fs::current_path(ec) / Filename;
  if (!fs::exists(file, ec)) {
    if (ReadOnly) return Fail(error, "no such file: " + file.string());
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    Filename = file;
    open_ = true;
    // The cursor is at 0, which is already the end of no records, so Append works at once.
    dirty_ = true;  // the empty file is written on close
    return true;
  }
  const auto size = fs::file_size(file, ec);
  if (ec) return Fail(error, ec.message());
  if (size > kMaxStoreFileSize) return Fail(error, "file too large: " + file.string());
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    return Fail(error, "cannot read " + file.string());
  if (!ParseStoreFile(bytes, Signature, records_, error)) {
    // Parsing pushes records as it goes, so a damaged file would otherwise leave the first good
    // records behind; open_ stays false.
    records_.clear();
    return false;
  }
  Filename = file;
  open_ = true;
  return true;
}

bool TStorefile::Close(std::string* error) {
  if (!open_) return true;
  // Cleared before writing, so a failed write still leaves the file closed.
  open_ = false;
  if (!dirty_ || ReadOnly) return true;
  dirty_ = false;
  // The temporary file sits next to the target and is named with the process id, so the rename
  // stays within one folder.
  const fs::path temp = Filename.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const std::string bytes = SerializeStoreFile(Signature, records_);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      std::error_code ec;
      fs::remove(temp, ec);
      return Fail(error, "cannot write " + Filename.string());
    }
  }
  std::error_code ec;
  // Replaces the old file in one step; on failure the old file is left as it was and the temporary
  // one removed.
  fs::rename(temp, Filename, ec);
  if (ec) {
    fs::remove(temp, ec);
    return Fail(error, "cannot write " + Filename.string() + ": " + ec.message());
  }
  return true;
}

bool TStorefile::Erase(std::string* error) {
  // Opens a closed file first.
  if (!open_ && !Open(error)) return false;
  if (ReadOnly) return Fail(error, "Attempt to write a data while in ReadOnly mode");
  records_.clear();
  index_ = 0;
  dirty_ = true;
  return true;
}

bool TStorefile::GoTo(int index) {
  // Index equal to Count is allowed: the end position, where Append works.
  if (index < 0 || index > Count()) return false;
  index_ = index;
  return true;
}

int64_t TStorefile::PayloadLength() const {
  return AtEnd() ? -1 : static_cast<int64_t>(records_[static_cast<size_t>(index_)].Payload.size());
}

bool TStorefile::Read(uint32_t& tag, std::string& payload, bool advance) {
  if (!open_ || AtEnd()) return false;
  const TStoreRecord& r = records_[static_cast<size_t>(index_)];
  tag = r.Tag;
  payload = r.Payload;
  if (advance) ++index_;
  return true;
}

bool TStorefile::ReadInteger(uint32_t& tag, int32_t& value, bool advance) {
  // The size is checked before Read, so a record of another size leaves the cursor where it was.
  if (!open_ || AtEnd() || records_[static_cast<size_t>(index_)].Payload.size() != 4) return false;
  std::string payload;
  Read(tag, payload, advance);
  // The bits are taken as signed: FF FF FF FF reads as -1.
  value = static_cast<int32_t>(GetU32(payload, 0));
  return true;
}

int TStorefile::Append(uint32_t tag, std::string_view payload) {
  // Success always returns at least 1, so 0 means refused.
  if (!open_ || ReadOnly || !AtEnd() || payload.size() > kMaxStoreFileSize) return 0;
  records_.push_back({tag, std::string(payload)});
  // The cursor stays past the last record, so Appends can follow one another.
  index_ = Count();
  dirty_ = true;
  return Count();
}

int TStorefile::AppendInteger(uint32_t tag, int32_t value) {
  std::string payload;
  // Stored as the value's two's-complement bits, little-endian: -1 becomes FF FF FF FF.
  PutU32(payload, static_cast<uint32_t>(value));
  return Append(tag, payload);
}

}  // namespace vidoria
