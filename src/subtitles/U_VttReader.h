#pragma once
// WebVTT files (".vtt"): a "WEBVTT" header, then cues of an optional identifier, a
// timing line ("start --> end", hours optional, settings after it ignored) and text.

#include "subtitles/U_SrtReader.h"

#include <memory>
#include <string>
#include <vector>

namespace vidoria {

class ISttReader;

// One WebVTT time, "hh:mm:ss.ttt" or "mm:ss.ttt"; false when it does not read.
bool ParseVttTime(std::u32string_view text, int64_t& ms);

// The text of one cue line with SubRip markup: bold, italic and underline stay, other
// tags (classes, voices, languages, ruby, time stamps) are dropped, and the character
// references &amp; &lt; &gt; &nbsp; &lrm; &rlm; become their characters.
std::u32string VttTextToSrt(std::u32string_view line);

// The cues of a WebVTT file given as lines. NOTE, STYLE and REGION blocks are skipped;
// cues whose timing line does not read are reported in `warnings`; cues without text
// are left out. A file that does not start with "WEBVTT" gives no cue.
std::vector<TSrtCue> ParseVtt(const std::vector<std::u32string>& lines, std::vector<std::string>* warnings = nullptr);

std::unique_ptr<ISttReader> MakeVttReader();

}  // namespace vidoria
