/*
 * Keeps a title's chapter starts sorted in 90 kHz ticks, with one current chapter, and works out
 * how many automatic chapters a segment gets. Add merges a time into a chapter or inserts a new
 * one while the current index keeps following the same chapter. Renumber resets the numbers and
 * the current chapter before the build walks forward with Advance or Reach, one step a call.
 */
#include "engine/U_UserChapters.h"

#include <algorithm>

namespace vidoria {

TUserChapter& TUserChapterList::Add(int64_t ticks) {
  for (auto& c : chapters_)
    if (c.start <= ticks && ticks < c.start + kMinimumGap) return c;
  auto at = std::lower_bound(chapters_.begin(), chapters_.end(), ticks,
                             [](const TUserChapter& c, int64_t t) { return c.start < t; });
  size_t keep = current_;
  auto it = chapters_.insert(at, TUserChapter{ticks, std::nullopt, 0});
  // An insert at or before the current index shifts that chapter right, so the index follows it.
  // For example, with starts 0 and 900000 and current 1, Add(450000) lands at index 1 and current
  // becomes 2. The size test keeps index 0 for the constructor's first chapter.
  if (static_cast<size_t>(it - chapters_.begin()) <= keep && chapters_.size() > 1) ++keep;
  current_ = std::min(keep, chapters_.size() - 1);
  return *it;
}

void TUserChapterList::Renumber() {
  for (size_t i = 0; i < chapters_.size(); ++i) {
    chapters_[i].number = static_cast<int32_t>(i) + 1;
    chapters_[i].actual_time.reset();
  }
  current_ = 0;
  if (!chapters_.empty()) chapters_[0].actual_time = 0;
}

bool TUserChapterList::Advance(int64_t ticks) {
  if (current_ + 1 >= chapters_.size()) return false;
  if (chapters_[current_ + 1].start - kEarlyStart >= ticks) return false;
  ++current_;
  return true;
}

bool TUserChapterList::Reach(int64_t ticks) {
  if (current_ + 1 >= chapters_.size() || chapters_[current_ + 1].start > ticks) return false;
  ++current_;
  return true;
}

int AddAutomaticChapters(TChapter_collection& chapters, const TAuteurSettings& settings, int64_t durationUs) {
  const int64_t interval = settings.Chap_Duration_Ms();
  if (!settings.Chap_AutoInsertChapter() || interval <= 0) return 0;
  if (settings.Chap_dont_insert_in_small_segments() && durationUs / 1000 < settings.Chap_Minimum_Segment_Duration_Ms())
    return 0;
  // Whole intervals only: a 600 s segment (600000000 us) with a 300000 ms interval gives 2.
  int64_t n = std::min<int64_t>(durationUs / (interval * 1000), 255);
  if (n <= 0) return 0;
  chapters.AddRun(static_cast<int>(n), interval);
  return static_cast<int>(n);
}

}  // namespace vidoria
