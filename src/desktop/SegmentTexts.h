#pragma once
// The texts of the segment tree's nodes, built from the project (no Qt): what the user
// reads about each segment, its streams, subtitle files, chapters and source file.

#include "app/C_TextStorage.h"
#include "platform/MessageFormat.h"
#include "project/U_VTHelper.h"

#include <string>
#include <vector>

namespace vidoria {

// A Printf-style text looked up in the text store first.
template <typename... A>
std::string Tr(std::string_view format, const A&... args) {
  return FormatMessage(TTextStorage::Lookup(format), format, args...);
}

// The sum of the durations of all of a segment's file clusters, in microseconds.
int64_t SegmentDurationUs(const TVideoSegmentstorage& segment);
// The name and the whole segment's length: "%s - (%d:%.2d)" in minutes and seconds below
// ten minutes, "%s - (~ %d min.)" from there.
std::string SegmentText(const TVideoSegmentstorage& segment);
std::string AudioText(const Tsegment_stream& stream);
std::string SubtitleFileText(const Texternal_subt_collection& subtitles, int file);
std::string SubtitleStreamText(const Texternal_subt_collection& subtitles, int file, int stream);
// "#%.2d - %d:%.2d" for the chapter at index `chapter`.
std::string ChapterText(int chapter, int64_t startMs);
// The children of "Source Details" before the per-stream lines.
std::vector<std::string> SourceDetailLines(const TVideoSegmentstorage& segment);
std::string StreamDetailText(int index, const Tsegment_stream& stream);
// The menu node (item 0) and its children (items 1 to 7, in their order in the tree).
std::string MenuNodeText(const TMenuStorage& menu, int item);
// What a play option among the menu's children (items 3 to 5) does when the disc is
// inserted or a title ends, for the row's tooltip; empty for the other items.
std::string MenuNodeHint(int item);

// The nearest fraction of `value` whose terms are at most `limit` ("16:9" for 1.7778).
std::pair<int, int> NearestFraction(double value, int limit = 100);

}  // namespace vidoria
