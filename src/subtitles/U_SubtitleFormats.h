#pragma once
// The subtitle file formats, in one table: each row says which files it takes, what kind
// they are, which reader reads them, whether they hold text or pictures, and how a file
// dialog names them. The reader switch, the file test, the companion-file lookup and the
// dialog filters are all made from it, so a new format is one new row and its reader.

#include "app/U_ExtensionFilter.h"
#include "subtitles/U_SttFormats.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace vidoria {

class ISttReader;

struct TSubtitleFormat {
  const char* Extension;  // without the dot, lower case
  E_Stt_File_Type Kind;
  std::unique_ptr<ISttReader> (*MakeReader)();
  bool Text;              // typeset text, or pictures
  const char* Label;      // the file dialog's name for it (a catalogue text)
};

// In the order companion files are looked for beside a video.
std::span<const TSubtitleFormat> SubtitleFormats();

// The row for a file name's extension, in any letter case; nullptr for any other file.
const TSubtitleFormat* SubtitleFormatOf(const std::filesystem::path& name);

// The dialog filter for subtitle files: text and picture formats in groups of their own.
void FillSubtitleFilter(TExtensionFilter& filter);

// ".srt, .ass, ...": the extensions the readers take, for messages.
std::string SubtitleExtensionsText();

}  // namespace vidoria
