// ASS dialogue text comes from the files users hand us: any bytes must turn into lines
// without a crash, and no override block may reach the picture as text.
#include "platform/CodePages.h"
#include "subtitles/U_EmbeddedText.h"
#include "subtitles/U_SrtTagParser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidoria;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& line : AssTextToLines(text)) {
    if (line.empty()) std::abort();
    // A closed override block never survives: what is shown has no "{...}" with a
    // backslash inside that came from one.
    const std::u32string shown = StripTags(line);
    const size_t open = shown.find(U'{');
    if (open != std::u32string::npos && shown.find(U'}', open) != std::u32string::npos &&
        shown.find(U'\\', open) < shown.find(U'}', open))
      std::abort();
  }
  return 0;
}
