#pragma once
// A DVD-Video folder or disc image opened through libdvdread: the files' sizes, the IFO
// and BUP bytes, and the sectors of each VOB set. libdvdread finds VIDEO_TS inside a
// folder and reads image files directly, so every check works the same on both.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
struct dvd_reader_s;
struct dvd_file_s;
}

namespace vidoria {

enum class TDiscFile { Ifo, Bup, MenuVobs, TitleVobs };

class TDiscReader {
 public:
  TDiscReader() = default;
  ~TDiscReader();
  TDiscReader(const TDiscReader&) = delete;
  TDiscReader& operator=(const TDiscReader&) = delete;

  bool Open(const std::filesystem::path& where, std::string& error);

  // The file's name on the disc, e.g. "VTS_01_0.BUP"; title VOBs: "VTS_01_1.VOB".
  static std::string Name(unsigned titleSet, TDiscFile file);
  // Size in bytes (all parts of a title VOB set together), or -1 when it is missing.
  int64_t Size(unsigned titleSet, TDiscFile file, std::vector<int64_t>* parts = nullptr) const;
  // The whole IFO or BUP; false when it cannot be read.
  bool ReadWhole(unsigned titleSet, TDiscFile file, std::vector<uint8_t>& bytes) const;
  // Opens and closes the IFO the way players built on libdvdread do; false when
  // libdvdread refuses it. What libdvdread says meanwhile (its own consistency checks)
  // goes to `said`. libdvdread can crash or loop on a damaged IFO: call this only in a
  // child process (see U_ReaderCrossCheck.h).
  bool OpensIfo(unsigned titleSet, const std::function<void(std::string_view)>& said);

  // Sectors of a VOB set, read in order.
  class TVobs {
   public:
    ~TVobs();
    bool Ok() const { return file_ != nullptr; }
    uint32_t Sectors() const { return sectors_; }
    // Reads `count` sectors from `first` into `out`; false when they are not there.
    bool Read(uint32_t first, uint32_t count, uint8_t* out);

   private:
    friend class TDiscReader;
    dvd_file_s* file_ = nullptr;
    uint32_t sectors_ = 0;
  };
  std::unique_ptr<TVobs> OpenVobs(unsigned titleSet, TDiscFile file) const;

 private:
  dvd_reader_s* dvd_ = nullptr;
  // Where libdvdread's warnings go (libdvdread keeps its address); empty outside
  // OpensIfo, which drops them.
  std::function<void(std::string_view)> logSink_;
};

}  // namespace vidoria
