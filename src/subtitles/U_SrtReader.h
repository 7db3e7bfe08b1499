#pragma once
// SubRip files (".srt"): numbered cues of a timing line ("start --> end") and text lines.

#include "subtitles/U_SttFormats.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

class ISttReader;

// One text event as the text formats give it, with SubRip markup in its lines.
struct TSrtCue {
  int64_t Start = 0;     // ms
  int64_t Duration = 0;  // ms; end - start, may be 0 or negative in a bad file
  std::vector<std::u32string> Lines;
};

// Splits at CR, LF and CRLF.
std::vector<std::u32string> SplitLines(std::u32string_view text);

// One time of a timing line, "hh:mm:ss,zzz" (or with "." before the milliseconds);
// false when it does not read.
bool ParseSrtTime(std::u32string_view text, int64_t& ms);

// The cues of a SubRip file given as lines. A cue starts with a timing line ("start -->
// end"), optionally preceded by its number; either must stand at the start of the file
// or after a blank line, so a text line that is only a number stays text. Cues without
// text, and cues whose timing line does not read (reported in `warnings`), are left out.
std::vector<TSrtCue> ParseSrt(const std::vector<std::u32string>& lines, std::vector<std::string>* warnings = nullptr);

std::unique_ptr<ISttReader> MakeSrtReader();

}  // namespace vidoria
