/*
 * Builds the strings shown for segments, audio streams, subtitle files and tracks, chapters,
 * source details and menu nodes, each through Tr so that the text store's translation of the
 * format is used. Durations are summed in microseconds over a segment's file clusters, subtitle
 * language lists are split on commas, and aspect ratios are reduced to a small fraction by trying
 * each denominator.
 */
#include "SegmentTexts.h"

#include "common/U_Languages.h"
#include "common/U_TimeText.h"

#include <cmath>
#include <filesystem>

namespace vidoria {
namespace {

std::string Stem(const std::string& file) { return std::filesystem::path(file).stem().string(); }

// A subtitle file's stream languages; VobSub files list one code per stream.
std::vector<std::string> Codes(const std::string& languages) {
  std::vector<std::string> out;
  size_t start = 0;
  // The `<=` reaches the piece after a trailing comma too; pieces left empty after their leading
  // spaces are cut are dropped, so "en, fr,," gives "en" and "fr".
  while (start <= languages.size()) {
    const size_t comma = languages.find(',', start);
    std::string code = languages.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!code.empty() && code.front() == ' ') code.erase(code.begin());
    if (!code.empty()) out.push_back(code);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string AutoTarget(double f) {
  // Rates from 24.9 to 29.9 target PAL, and only 24.97 to 25.03 needs no pulldown; any other rate
  // targets NTSC: below 19.5 by duplicating frames, 29.94 to 30.03 as it is, else with pulldown
  // (23.976 gives NTSC with pulldown).
  if (f > 24.9 && f < 29.9)
    return Tr("Auto target: Pal 25 Fps, ") +
           Tr(f > 24.97 && f < 25.03 ? "no pulldown required" : "pulldown required");
  return Tr("Auto target: Ntsc 29.97 Fps, ") +
         Tr(f < 19.5 ? "by Frame duplication" : (f > 29.94 && f < 30.03) ? "no pulldown required" : "pulldown required");
}

}  // namespace

int64_t SegmentDurationUs(const TVideoSegmentstorage& segment) {
  int64_t total = 0;
  for (const TAvFileCluster& c : segment.FileSet) total += c.duration_from_user;
  return total;
}

std::string SegmentText(const TVideoSegmentstorage& segment) {
  const int64_t us = SegmentDurationUs(segment);
  // A phone clip of 12 s rounded up to a minute tells nothing; below ten minutes the
  // seconds count.
  if (us < 600'000'000) {
    // A negative total counts as zero; 125,600,000 us rounds to 126 s and shows as 2:06.
    const int seconds = static_cast<int>(std::lround(static_cast<double>(std::max<int64_t>(us, 0)) / 1e6));
    return Tr("%s - (%d:%.2d)", segment.friendly_name, seconds / 60, seconds % 60);
  }
  const int minutes = static_cast<int>(std::lround(static_cast<double>(us) / 60e6));
  return Tr("%s - (~ %d min.)", segment.friendly_name, minutes);
}

std::string AudioText(const Tsegment_stream& stream) {
  // The first six characters of the description are dropped; a description of six or fewer shows
  // nothing after the language.
  return Tr("[%s] - %s", stream.language, stream.description.size() > 6 ? stream.description.substr(6) : std::string());
}

std::string SubtitleFileText(const Texternal_subt_collection& subtitles, int file) {
  const TExternal_Subt& f = subtitles[static_cast<size_t>(file)];
  std::string codes;
  for (const std::string& c : Codes(f.language)) codes += (codes.empty() ? "" : ", ") + c;
  std::string text = Tr("%s %s", "[" + codes + "]", Stem(f.filename));
  const bool isDefault = subtitles.Default_Stt_Enabled && subtitles.Default_Stt_file == file;
  // The star marks the default only on a file with at most one stream; with more, each stream's
  // row carries its own mark.
  return f.StreamCount() <= 1 && isDefault ? "* " + text : text;
}

std::string SubtitleStreamText(const Texternal_subt_collection& subtitles, int file, int stream) {
  const std::vector<std::string> codes = Codes(subtitles[static_cast<size_t>(file)].language);
  // A stream past the listed codes gets an empty code.
  const std::string code = stream < static_cast<int>(codes.size()) ? codes[static_cast<size_t>(stream)] : std::string();
  const std::string name = Tr(languages::EnglishName(languages::FindByCode(code)));
  std::string text = Tr("[%s] %s subtitle track", code, name);
  const bool isDefault = subtitles.Default_Stt_Enabled && subtitles.Default_Stt_file == file &&
                         subtitles.Default_Stt_Index == stream;
  return isDefault ? "* " + text : text;
}

std::string ChapterText(int chapter, int64_t startMs) {
  // Chapter 0 at 125,400 ms gives "#01 - 2:05"; minutes go past 59 uncapped.
  return Tr("#%.2d - %d:%.2d", chapter + 1, static_cast<int>(startMs / 60000), static_cast<int>(startMs % 60000 / 1000));
}

std::pair<int, int> NearestFraction(double value, int limit) {
  std::pair<int, int> best{1, 1};
  double bestError = 1e9;
  // For each denominator the numerator is the nearest whole number, skipped outside 1 to limit; a
  // later pair must be better by over 1e-9, so the smallest denominator wins a tie (16:9 over
  // 32:18). With no pair in range the result stays 1:1.
  for (int den = 1; den <= limit; ++den) {
    const int num = static_cast<int>(std::lround(value * den));
    if (num < 1 || num > limit) continue;
    const double error = std::fabs(value - static_cast<double>(num) / den);
    if (error < bestError - 1e-9) {
      bestError = error;
      best = {num, den};
    }
  }
  return best;
}

std::vector<std::string> SourceDetailLines(const TVideoSegmentstorage& segment) {
  // Only the first file cluster describes the source; a segment without files gives no lines.
  if (segment.FileSet.Empty()) return {};
  const TAvFileCluster& c = segment.FileSet[0];
  const double f = c.estimated_frame_rate;
  const auto [num, den] = NearestFraction(c.display_aspect);
  return {
      Tr("Input file type: %s", c.format_name),
      Tr("Estimated Frame rate: %.2f", f),
      AutoTarget(f),
      Tr("Duration: %s", FormatHms(SegmentDurationUs(segment))),
      Tr("Aspect ratio: %1.4f (%d:%d)", static_cast<double>(c.display_aspect), num, den),
      Tr("Automatic size: %s", Tr(c.display_aspect > 1.5 ? "WideScreen (16:9)" : "FullScreen (4:3)")),
      Tr("Stream count: %d", static_cast<int>(segment.Streams.Count())) + " " +
          Tr("(click once on a selected stream to change its Offset)"),
  };
}

std::string StreamDetailText(int index, const Tsegment_stream& stream) {
  // The offset is Pts_Offset plus delay over 1000, cut toward zero.
  return Tr("#%d - %s, Offset %d ms", index + 1, stream.description,
            static_cast<int>((stream.Pts_Offset + stream.delay) / 1000));
}

std::string MenuNodeText(const TMenuStorage& menu, int item) {
  // Item numbers follow the tree's order; any other gives an empty text.
  switch (item) {
    case 0: return Tr("Menu - \"%s\"", menu.title);
    case 1: return Tr("Title : \"%s\"", menu.title);
    case 2: return Tr("Background : \"%s\"", std::filesystem::path(menu.background).filename().string());
    case 3: return Tr("Auto start playback");
    case 4: return Tr("Loop Playback");
    case 5: return Tr("Sequential playback");
    case 6: return Tr("Title Font : %s, size %d", menu.Title_Font.Name, menu.Title_Font.Size);
    case 7: return Tr("Items Font : %s, size %d", menu.Items_Font.Name, menu.Items_Font.Size);
    default: return {};
  }
}

std::string MenuNodeHint(int item) {
  switch (item) {
    case 3: return Tr("Start playing the first title when the disc is inserted (otherwise show the menu)");
    case 4: return Tr("After the last title, start again with the first");
    case 5: return Tr("After a title, play the next one (otherwise go back to the menu)");
    default: return {};
  }
}

}  // namespace vidoria
