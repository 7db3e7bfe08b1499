/*
 * Dialog value logic. TChapterEdits pairs each chapter's exact start with the whole-second reading
 * the dialog shows, so ApplyTo keeps the exact start of every row whose seconds stayed the same.
 * ProposedSeconds places a new chapter inside the bounds ChapterSecondsRange gives. The rest
 * converts time text, scales scan progress and cuts a decoded subtitle file down to a few lines.
 */
#include "U_DialogValues.h"

#include "platform/CodePages.h"
#include "project/U_AuteurSettings.h"

#include <algorithm>

namespace vidoria {

std::string SecondsText(int64_t seconds) { return ChapterTimeToDialog(seconds * 1000); }

std::optional<int64_t> SecondsFromText(std::string_view text, int64_t minimumSeconds) {
  auto ms = ChapterTimeFromDialog(text, minimumSeconds);
  if (!ms) return std::nullopt;
  return *ms / 1000;
}

TChapterEdits::TChapterEdits(const TChapter_collection& chapters) {
  for (const Tchapter& c : chapters) {
    // The original is the exact start and the reading its whole seconds: 61750 ms gives 61750 and
    // 61000. The inherited constructor leaves ms at 0, so it is set to the reading, and an
    // untouched row reports 61750.
    Row& row = rows_.emplace_back(c.start, c.start / 1000 * 1000);
    row.ms = c.start / 1000 * 1000;
  }
}

void TChapterEdits::SetSeconds(size_t i, int64_t seconds) {
  // Entering the shown 61 again keeps 61750. After an edit to 62, entering 61 writes 61000, which
  // equals the reading, so the row falls back to 61750.
  if (seconds == Seconds(i)) return;
  rows_[i].ms = seconds * 1000;
}

size_t TChapterEdits::Add(int64_t seconds) {
  // A new row has no original: -1 never equals a reading, so its time is always taken.
  Row& row = rows_.emplace_back(seconds * 1000, -1);
  row.ms = seconds * 1000;
  removedOrAdded_ = true;
  return rows_.size() - 1;
}

void TChapterEdits::Remove(size_t i) {
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
  // Without this flag, Changed would stay false when only untouched rows remain.
  removedOrAdded_ = true;
}

int64_t TChapterEdits::ProposedSeconds(int64_t intervalMs) const {
  int64_t last = 0;
  for (size_t i = 0; i < rows_.size(); ++i) last = std::max(last, StartMs(i));
  return (last + intervalMs) / 1000;
}

int64_t TChapterEdits::ProposedSeconds(int64_t intervalMs, int64_t lengthMs, int64_t preferredMs) const {
  if (lengthMs <= 0) return ProposedSeconds(intervalMs);
  const TChapterSecondsRange range = ChapterSecondsRange(lengthMs);
  std::vector<int64_t> taken{0};
  for (size_t i = 0; i < rows_.size(); ++i) taken.push_back(Seconds(i));
  const auto free = [&](int64_t s) {
    return s >= range.minimum && s <= range.maximum && std::find(taken.begin(), taken.end(), s) == taken.end();
  };
  // The user's own choice of moment may be closer to the start than a proposal would go.
  const int64_t preferred = preferredMs / 1000;
  // This check skips range.minimum, so a preferred second below 15 is accepted as long as it is at
  // least 1.
  if (preferredMs >= 0 && preferred >= 1 && preferred <= range.maximum &&
      std::find(taken.begin(), taken.end(), preferred) == taken.end())
    return preferred;
  if (const int64_t next = ProposedSeconds(intervalMs); free(next)) return next;
  // The middle of the longest stretch between two chapters (or a chapter and the end).
  std::sort(taken.begin(), taken.end());
  // The sentinel closes the last stretch. Take a title of 600000 ms with chapters at 100 and 400,
  // and a next proposal of 700 that is out of range: the stretches 0-100, 100-400 and 400-600 give
  // middles 50, 250 and 500, and 250 wins as the longest. On equal lengths the earlier stretch is
  // kept.
  taken.push_back(range.maximum + 1);
  int64_t best = -1, bestLength = 0;
  for (size_t i = 0; i + 1 < taken.size(); ++i) {
    const int64_t from = taken[i], to = taken[i + 1];
    const int64_t middle = std::clamp<int64_t>(from + (to - from) / 2, range.minimum, range.maximum);
    if (to - from > bestLength && free(middle)) {
      best = middle;
      bestLength = to - from;
    }
  }
  return best;
}

TChapterSecondsRange ChapterSecondsRange(int64_t lengthMs) {
  TChapterSecondsRange r;
  if (lengthMs <= 0) return r;
  // This is the last second that starts before the end: 600000 ms gives 599, 600001 gives 600, and
  // 10000 gives 9, which then also lowers the minimum to 9.
  r.maximum = static_cast<int>(std::max<int64_t>(1, (lengthMs - 1) / 1000));
  r.minimum = std::min(r.minimum, r.maximum);
  return r;
}

bool TChapterEdits::Changed() const {
  return removedOrAdded_ || std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.Edited(r.ms); });
}

void TChapterEdits::ApplyTo(TChapter_collection& chapters) const {
  if (!Changed()) return;
  chapters.Clear();
  for (size_t i = 0; i < rows_.size(); ++i) chapters.AddChapter(StartMs(i));
}

int ScanPermille(int64_t bytesRead, int64_t totalBytes) {
  if (totalBytes <= 0 || bytesRead <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(1000, bytesRead * 1000 / totalBytes));
}

TCodePageExcerpt CodePageExcerpt(std::string_view fileBytes, uint32_t codePage, int maxLines) {
  TCodePageExcerpt out;
  // Only the start of the file is shown; decoding a few kilobytes is enough for it.
  std::string_view head = fileBytes.substr(0, 16384);
  std::u32string text;
  bool hadBom = false;
  std::string error;
  out.ok = DecodeText(head, codePage, text, &hadBom, &error);
  out.unicode = hadBom;
  out.title = hadBom ? "Excerpt from the Unicode subtitle file"
                     : "Excerpt from the subtitle file with the selected codepage:";
  if (!out.ok) {
    out.text = error;
    return out;
  }
  std::u32string shown;
  int lines = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(U'\n', pos);
    std::u32string_view line(text.data() + pos, (end == std::u32string::npos ? text.size() : end) - pos);
    if (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
    // The marker needs a further line. A text of exactly maxLines lines ending in a newline leaves
    // pos at the end, and the loop stops without the marker.
    if (lines == maxLines) {
      shown += U"\n...";
      break;
    }
    if (lines > 0) shown += U'\n';
    shown += line;
    ++lines;
    if (end == std::u32string::npos) break;
    pos = end + 1;
  }
  out.text = EncodeUtf8(shown);
  return out;
}

}  // namespace vidoria
