// A disc's IFOs from any bytes, checked the way `vidoria-cli verify` checks a folder:
// every table walk, the cross-checks between the IFOs, the navigation run, and
// libdvdread's reading of the same files. Nothing in there may crash or hang the
// checker, whatever libdvdread does with them.
//
// The input is the IFOs one after another, VIDEO_TS.IFO first. Each one is as long as
// its own last-sector field says (whole sectors, at most what is left), so mutations
// move the borders between the files too. Each is written with its backup into a
// scratch VIDEO_TS folder.
#include "ifo/U_IfoLayout.h"
#include "verify/U_Verify.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace fs = std::filesystem;

constexpr size_t kSector = 2048;
constexpr unsigned kMaxFiles = 100;  // the manager and 99 title sets

// The scratch folder for the whole run, removed at the end.
class TScratch {
 public:
  TScratch() {
    std::string pattern = (fs::temp_directory_path() / "verify_disc_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data())) root_ = pattern;
  }
  ~TScratch() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

void WriteFile(const fs::path& file, const uint8_t* data, size_t size) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
}

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TScratch scratch;
  if (scratch.Root().empty()) return 0;
  const fs::path videoTs = scratch.Root() / "VIDEO_TS";
  std::error_code ec;
  fs::remove_all(videoTs, ec);
  fs::create_directories(videoTs, ec);

  size_t at = 0;
  for (unsigned n = 0; n < kMaxFiles && at < size; ++n) {
    const size_t left = size - at;
    // vmgi_last_sector and vtsi_last_sector lie at the same place.
    size_t length = left;
    if (left >= vidoria::layout::vtsi_mat::vtsi_last_sector + 4)
      length = std::min(left, (static_cast<size_t>(U32(data + at + vidoria::layout::vtsi_mat::vtsi_last_sector)) + 1) *
                                  kSector);
    char name[16];
    if (n == 0) std::snprintf(name, sizeof name, "VIDEO_TS");
    else std::snprintf(name, sizeof name, "VTS_%02u_0", n);
    WriteFile(videoTs / (std::string(name) + ".IFO"), data + at, length);
    WriteFile(videoTs / (std::string(name) + ".BUP"), data + at, length);
    at += length;
  }
  if (size == 0) WriteFile(videoTs / "VIDEO_TS.IFO", data, 0);

  vidoria::TVerifyReport report;
  std::string error;
  vidoria::VerifyDvd(scratch.Root(), report, error);
  return 0;
}
