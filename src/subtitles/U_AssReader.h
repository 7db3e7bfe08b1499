#pragma once
// SubStation Alpha and Advanced SubStation Alpha files (".ssa", ".ass"): the dialogue
// lines of the [Events] section, their text turned into lines with SubRip markup.

#include "subtitles/U_SrtReader.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

class ISttReader;

// The text of an ASS dialogue event ("ReadOrder,Layer,Style,Name,MarginL,MarginR,
// MarginV,Effect,Text", as libavcodec's decoders give it) as lines with SubRip markup:
// italic, bold, underline and colour become tags, line breaks ("\N", "\n") split lines,
// "\h" is a space, and every other override block is dropped, never shown.
std::vector<std::u32string> AssTextToLines(std::string_view dialogue);

// The cues of an SSA/ASS file given as lines: the "Dialogue:" lines of the [Events]
// section, their fields named by its "Format:" line (the usual order when there is
// none). Lines whose times do not read are reported in `warnings`; dialogue without
// visible text is left out.
std::vector<TSrtCue> ParseAss(const std::vector<std::u32string>& lines, std::vector<std::string>* warnings = nullptr);

std::unique_ptr<ISttReader> MakeAssReader();

}  // namespace vidoria
