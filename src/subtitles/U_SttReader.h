#pragma once
// One reader per subtitle file format, behind one interface. A reader knows the files of
// its format and nothing of titles: it hands back what it found, and TSttFile files it
// into the title's events.

#include "app/U_LogConsts.h"
#include "subtitles/U_SrtReader.h"
#include "subtitles/U_SttFormats.h"
#include "subtitles/U_VobSubReader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vidoria {

// The files to read.
struct TSttSource {
  std::filesystem::path File;     // the text file, or the ".sub" of a VobSub pair
  std::filesystem::path IdxFile;  // the ".idx" of a VobSub pair
  uint32_t CodePage = 0;          // text files without a byte-order mark; 0 = UTF-8 or Windows-1252
};

// What a reader found.
struct TSttContents {
  std::array<bool, kMaxSttStreams> StreamPresent{};
  std::array<std::string, kMaxSttStreams> Language;  // two lower-case letters, or empty
  int32_t Width = 0, Height = 0;                     // picture size of VobSub units; 0 when unknown
  bool HasPalette = false;
  std::array<uint32_t, 16> Palette{};  // 0x00RRGGBB
  std::vector<TSrtCue> Cues;           // text formats: the events of stream 0
  std::vector<TIdxEntry> Units;        // VobSub: units whose packs lie inside the ".sub"
};

class ISttReader {
 public:
  virtual ~ISttReader() = default;
  // Reads the files; false (logged through `log`) when they cannot be used at all.
  virtual bool Read(const TSttSource& source, const TLoggingObject& log, TSttContents& contents) = 0;
};

// Text formats: the file is read whole and decoded (by its byte-order mark, else with
// the code page), and the format parses the lines.
class TTextSttReader : public ISttReader {
 public:
  bool Read(const TSttSource& source, const TLoggingObject& log, TSttContents& contents) override;

 protected:
  virtual std::vector<TSrtCue> Parse(const std::vector<std::u32string>& lines, std::vector<std::string>& warnings) = 0;
};

// The reader of files of `type`; none for types that are no files.
std::unique_ptr<ISttReader> MakeSttReader(E_Stt_File_Type type);

// The type of a subtitle file by its extension (".srt", ".ass", ".ssa", ".vtt", ".sub",
// ".idx", in any letter case); STTF_NONE for any other.
E_Stt_File_Type SttFileTypeOf(const std::filesystem::path& name);

// Reads a subtitle or index file whole; false (logged) when it cannot be read or is far
// too large to be one.
bool ReadSmallSttFile(const std::filesystem::path& file, const TLoggingObject& log, std::string& data);

}  // namespace vidoria
