// Text subtitle files (SubRip, SSA/ASS, WebVTT) come from anywhere, in any encoding:
// decoding and each format's parsing must never fail on them, and the cues they give
// must be usable as they are.
#include "platform/CodePages.h"
#include "subtitles/U_AssReader.h"
#include "subtitles/U_SrtReader.h"
#include "subtitles/U_VttReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidoria;
  static const uint32_t kCodePages[] = {0, 1252, 1251, 932, 936, 65001, 1200, 50220};
  uint32_t codePage = size ? kCodePages[data[0] % std::size(kCodePages)] : 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u32string text;
  std::string error;
  if (!DecodeText(bytes, codePage, text, nullptr, &error)) return 0;
  const std::vector<std::u32string> lines = SplitLines(text);
  std::vector<std::string> warnings;
  for (const auto& cues : {ParseSrt(lines, &warnings), ParseAss(lines, &warnings), ParseVtt(lines, &warnings)})
    for (const auto& cue : cues) {
      if (cue.Lines.empty()) std::abort();
      for (const auto& line : cue.Lines)
        if (line.empty() || line.size() > kMaxSttLine) std::abort();
    }
  return 0;
}
