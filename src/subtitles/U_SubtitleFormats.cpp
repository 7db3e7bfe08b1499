/*
 * Serves the subtitle format table to the rest of the program: the row for a file name, the file
 * dialog's filter and a list of extensions for messages, each walking the rows in table order.
 */
#include "subtitles/U_SubtitleFormats.h"

#include "app/C_TextStorage.h"
#include "common/U_Ascii.h"
#include "subtitles/U_AssReader.h"
#include "subtitles/U_SrtReader.h"
#include "subtitles/U_VobSubReader.h"
#include "subtitles/U_VttReader.h"

namespace vidoria {

namespace {

// A VobSub pair is found by either of its files; ".idx" comes first beside a video, so
// that a pair is attached by its index.
constexpr TSubtitleFormat kFormats[] = {
    {"srt", STTF_SRT, MakeSrtReader, true, "SubRip"},
    {"ass", STTF_SSA, MakeAssReader, true, "Advanced SubStation Alpha"},
    {"ssa", STTF_SSA, MakeAssReader, true, "SubStation Alpha"},
    {"vtt", STTF_VTT, MakeVttReader, true, "WebVTT"},
    {"idx", STTF_SUBIDX, MakeVobSubReader, false, "DVD Subtitle"},
    {"sub", STTF_SUBIDX, MakeVobSubReader, false, "DVD Subtitle"},
};

}  // namespace

std::span<const TSubtitleFormat> SubtitleFormats() { return kFormats; }

const TSubtitleFormat* SubtitleFormatOf(const std::filesystem::path& name) {
  // extension() keeps the dot, so "Film.SRT" gives ".srt"; anything shorter than two characters is
  // no extension, and the whole rest is compared from index 1, so ".srtx" matches no row.
  const std::string ext = LowerAscii(name.extension().string());
  if (ext.size() < 2) return nullptr;
  for (const TSubtitleFormat& f : kFormats)
    if (ext.compare(1, std::string::npos, f.Extension) == 0) return &f;
  return nullptr;
}

void FillSubtitleFilter(TExtensionFilter& filter) {
  filter.Clear();
  filter.AllSupportedCaption = TTextStorage::Lookup("All supported files");
  filter.AnyFileCaption = TTextStorage::Lookup("Any file");
  for (const TSubtitleFormat& f : kFormats) {
    // Groups are made on first use, so their order follows the first text row and the first
    // picture row of the table.
    auto& group = filter.FindOrAddGroup(TTextStorage::Lookup(f.Text ? "Text-based subtitles" : "Image-based subtitles"));
    filter.AddEntry(f.Extension, TTextStorage::Lookup(f.Label), false, &group);
  }
}

std::string SubtitleExtensionsText() {
  std::string text;
  // Gives ".srt, .ass, .ssa, .vtt, .idx, .sub".
  for (const TSubtitleFormat& f : kFormats) text += (text.empty() ? "." : ", .") + std::string(f.Extension);
  return text;
}

}  // namespace vidoria
