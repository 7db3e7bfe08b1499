// The files themselves: present, whole sectors, each BUP a copy of its IFO.
#include "platform/MessageFormat.h"
#include "verify/U_VerifyParts.h"

namespace vidoria {

// Title sets 0 to titleSets are walked, where 0 is the manager, which has no title VOBs. Only a
// missing IFO, BUP or title VOB set is reported: a missing menu VOB set is allowed.
void CheckFiles(const TDiscReader& disc, unsigned titleSets, TVerifyReport& report) {
  constexpr int64_t kSector = 2048;
  for (unsigned ts = 0; ts <= titleSets; ++ts) {
    for (TDiscFile f : {TDiscFile::Ifo, TDiscFile::Bup, TDiscFile::MenuVobs, TDiscFile::TitleVobs}) {
      if (ts == 0 && f == TDiscFile::TitleVobs) continue;
      const std::string name = TDiscReader::Name(ts, f);
      std::vector<int64_t> parts;
      // A negative size means the file is absent. Otherwise `parts` receives each part's own byte
      // count.
      const int64_t size = disc.Size(ts, f, &parts);
      if (size < 0) {
        if (f == TDiscFile::Bup) report.Error("bup-missing", name, "the backup of the IFO is missing");
        else if (f == TDiscFile::Ifo) report.Error("file-missing", name, "missing");
        else if (f == TDiscFile::TitleVobs) report.Error("file-missing", name, "the title set has no title VOB");
        continue;
      }
      for (size_t p = 0; p < parts.size(); ++p)
        if (parts[p] % kSector != 0) {
          std::string part = name;
          // Character 7 becomes the part's digit: p = 0 gives '1', p = 2 gives '3'.
          if (f == TDiscFile::TitleVobs) part[7] = static_cast<char>('1' + p);
          report.Error("file-alignment", part,
                       SafeFormat("%d bytes: not a whole number of 2048-byte sectors (%d bytes over)", parts[p],
                                  parts[p] % kSector));
        }
      // The last part is exempt: only parts followed by another must stay within 1 << 30 =
      // 1073741824 bytes.
      if (f == TDiscFile::TitleVobs)
        for (size_t p = 0; p + 1 < parts.size(); ++p)
          if (parts[p] > (int64_t{1} << 30)) {
            std::string part = name;
            part[7] = static_cast<char>('1' + p);
            report.Error("file-size", part, SafeFormat("%d bytes: a VOB part may hold at most 1 GiB", parts[p]));
          }
    }
    std::vector<uint8_t> ifo, bup;
    const bool haveIfo = disc.ReadWhole(ts, TDiscFile::Ifo, ifo), haveBup = disc.ReadWhole(ts, TDiscFile::Bup, bup);
    // `at` stops at the first differing byte. If one file is a prefix of the other, it is the
    // shorter file's length.
    if (haveIfo && haveBup && ifo != bup) {
      size_t at = 0;
      while (at < ifo.size() && at < bup.size() && ifo[at] == bup[at]) ++at;
      report.Error("bup-differs", TDiscReader::Name(ts, TDiscFile::Bup),
                   SafeFormat("differs from the IFO from byte %d on", at));
    }
  }
}

}  // namespace vidoria
