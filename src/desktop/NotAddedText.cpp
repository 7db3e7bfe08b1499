/*
 * Turns the failed files of an add into a headline and a detail text: nothing when none failed,
 * the name with its reason and the full path for one, and for several a count with at most ten
 * lines of name and reason, plus a count of the rest.
 */
#include "NotAddedText.h"

#include "SegmentTexts.h"

namespace vidoria {

namespace {
// More lines than this make a box taller than the screen; the log keeps them all.
constexpr size_t kListedFiles = 10;
}  // namespace

TNotAddedText NotAddedText(const TAddSummary& summary) {
  const std::vector<const TAddedFile*> failed = summary.Failed();
  TNotAddedText out;
  if (failed.empty()) return out;
  if (failed.size() == 1) {
    const TAddedFile& f = *failed.front();
    out.text = Tr("\"%s\" can't be added: %s.", f.name.filename().string(), Tr(f.reason));
    out.detail = f.name.string();
    return out;
  }
  out.text = Tr("%d files can't be added:", static_cast<int>(failed.size()));
  for (size_t i = 0; i < failed.size() && i < kListedFiles; ++i) {
    if (!out.detail.empty()) out.detail += '\n';
    out.detail += Tr("%s: %s", failed[i]->name.filename().string(), Tr(failed[i]->reason));
  }
  // 13 failed files give 10 listed lines and "and 3 more".
  if (failed.size() > kListedFiles)
    out.detail += "\n" + Tr("and %d more (the log lists them all)", static_cast<int>(failed.size() - kListedFiles));
  return out;
}

}  // namespace vidoria
