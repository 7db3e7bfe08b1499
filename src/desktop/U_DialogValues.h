#pragma once
// What the dialogs do with values apart from showing them: minutes:seconds time text,
// values that a control can show only approximately, the chapter list being edited, and
// the code-page excerpt of a subtitle file. No Qt here, so all of it is tested without
// widgets.

#include "project/U_VTHelper.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

// Whole seconds shown as "%.2d:%.2d" (total minutes, seconds).
std::string SecondsText(int64_t seconds);
// "m:ss" or a plain number of minutes, in seconds; nullopt for other text or a time
// below `minimumSeconds`.
std::optional<int64_t> SecondsFromText(std::string_view text, int64_t minimumSeconds = 0);

// A value shown in a control that may not hold it exactly: milliseconds in a field of
// whole seconds, a size the choices clamp, an empty text a list shows as its first item.
// As long as the control still reads what it read right after showing the value, the
// original comes back untouched; only an edit replaces it.
template <typename T>
class TKeptValue {
 public:
  TKeptValue() = default;
  TKeptValue(T original, T reading) : original_(std::move(original)), reading_(std::move(reading)) {}
  const T& Original() const { return original_; }
  bool Edited(const T& reading) const { return !(reading == reading_); }
  T Result(const T& reading) const { return Edited(reading) ? reading : original_; }

 private:
  T original_{};
  T reading_{};
};

// The chapters of a segment while the chapter dialog edits them. Times are shown in
// whole seconds; a chapter whose seconds were not changed keeps its exact start.
class TChapterEdits {
 public:
  explicit TChapterEdits(const TChapter_collection& chapters);

  size_t Count() const { return rows_.size(); }
  int64_t StartMs(size_t i) const { return rows_[i].Result(rows_[i].ms); }
  int64_t Seconds(size_t i) const { return StartMs(i) / 1000; }
  // Sets chapter i to whole seconds; the same seconds as shown change nothing.
  void SetSeconds(size_t i, int64_t seconds);
  // Adds a chapter and returns its row; rows stay in the order they were made.
  size_t Add(int64_t seconds);
  void Remove(size_t i);
  // Where a new chapter goes: the last start plus the interval, or the interval alone.
  int64_t ProposedSeconds(int64_t intervalMs) const;
  // The same inside a title of `lengthMs` (0: unknown, as above): `preferredMs` (the
  // preview's position) when it falls inside the title on a second no chapter starts in,
  // even before the usual 15 s minimum;
  // else the last start plus the interval when that is still inside; else the middle of
  // the longest stretch without a chapter. -1 when no second is free.
  int64_t ProposedSeconds(int64_t intervalMs, int64_t lengthMs, int64_t preferredMs = -1) const;
  bool Changed() const;
  // Writes the list back when anything changed; untouched starts keep their
  // milliseconds. Chapters at 0 or before are not kept (the title starts with one).
  void ApplyTo(TChapter_collection& chapters) const;

 private:
  struct Row : TKeptValue<int64_t> {
    using TKeptValue::TKeptValue;
    int64_t ms = 0;  // what the row reads now, in whole seconds × 1000
  };
  std::vector<Row> rows_;
  bool removedOrAdded_ = false;
};

// The whole seconds a chapter of a title of `lengthMs` may start at: from 15 (closer
// to the start is no chapter worth a button) up to the title's last second. A title
// shorter than that still takes chapters from its first second on. Without a known
// length (0) only the minimum holds.
struct TChapterSecondsRange {
  int minimum = 15;
  int maximum = 0;  // 0: none
};
TChapterSecondsRange ChapterSecondsRange(int64_t lengthMs);

// Progress of a duration scan on a 0..1000 scale.
int ScanPermille(int64_t bytesRead, int64_t totalBytes);

// The first lines of a subtitle file as a code page decodes them.
struct TCodePageExcerpt {
  bool unicode = false;  // the file has a byte-order mark: the code page plays no part
  std::string title;     // the balloon's title
  std::string text;      // up to `maxLines` lines, then "..." when there are more
  bool ok = true;        // false when the code page cannot be decoded here
};
TCodePageExcerpt CodePageExcerpt(std::string_view fileBytes, uint32_t codePage, int maxLines = 15);

}  // namespace vidoria
