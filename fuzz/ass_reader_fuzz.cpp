// SSA/ASS files come from anywhere, in any encoding: section, format and dialogue
// parsing must never fail on them, and what they give must be usable as it is.
#include "platform/CodePages.h"
#include "subtitles/U_AssReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidoria;
  std::u32string text;
  std::string error;
  if (!DecodeText(std::string_view(reinterpret_cast<const char*>(data), size), 0, text, nullptr, &error)) return 0;
  std::vector<std::string> warnings;
  for (const auto& cue : ParseAss(SplitLines(text), &warnings)) {
    if (cue.Lines.empty() || cue.Start < 0) std::abort();
    for (const auto& line : cue.Lines)
      if (line.empty() || line.size() > kMaxSttLine) std::abort();
  }
  return 0;
}
