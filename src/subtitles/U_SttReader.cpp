/*
 * Reads text subtitle files into cues and maps file kinds to their readers. TTextSttReader::Read
 * loads the bytes through ReadSmallSttFile, decodes them with the source's code page, splits them
 * into lines and passes these to the subclass's Parse, logging each warning under the file's name.
 * MakeSttReader and SttFileTypeOf both go through the format table, so kinds and readers agree.
 */
#include "subtitles/U_SttReader.h"

#include "platform/CodePages.h"
#include "platform/FileLock.h"
#include "subtitles/U_SubtitleFormats.h"

namespace vidoria {
namespace {

// Subtitle and index files are small; anything far larger is not one.
constexpr uintmax_t kMaxTextFileSize = 64u << 20;

}  // namespace

// A size error, the 64 MiB cap (67,108,864 bytes) and a read error all end in the one warning
// below, which gives the full path and the reason.
bool ReadSmallSttFile(const std::filesystem::path& file, const TLoggingObject& log, std::string& data) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(file, ec);
  std::string error;
  if (ec)
    error = ec.message();
  else if (size > kMaxTextFileSize)
    error = "file too large for a subtitle file";
  else if (ReadWholeFile(file, data, &error))
    return true;
  log.LogFmt(EVT_WARNING, "subtitle file loading error: [%s]", file.string() + ": " + error);
  return false;
}

bool TTextSttReader::Read(const TSttSource& source, const TLoggingObject& log, TSttContents& contents) {
  contents = TSttContents{};
  contents.StreamPresent[0] = true;
  std::string bytes;
  if (!ReadSmallSttFile(source.File, log, bytes)) return false;
  std::u32string text;
  std::string error;
  if (!DecodeText(bytes, source.CodePage, text, nullptr, &error)) {
    log.LogFmt(EVT_WARNING, "subtitle file loading error: [%s]", source.File.string() + ": " + error);
    return false;
  }
  std::vector<std::string> warnings;
  contents.Cues = Parse(SplitLines(text), warnings);
  for (const auto& w : warnings) log.LogFmt(EVT_WARNING, "%s: %s", source.File.filename().string(), w);
  return true;
}

// The first row of the kind is enough: the two SSA rows and the two VobSub rows give the same
// reader.
std::unique_ptr<ISttReader> MakeSttReader(E_Stt_File_Type type) {
  for (const TSubtitleFormat& f : SubtitleFormats())
    if (f.Kind == type) return f.MakeReader();
  return nullptr;  // no file format: a picture track, or none
}

E_Stt_File_Type SttFileTypeOf(const std::filesystem::path& name) {
  const TSubtitleFormat* f = SubtitleFormatOf(name);
  return f ? f->Kind : STTF_NONE;
}

}  // namespace vidoria
