#include "CountTexts.h"

#include "C_LangApply.h"
#include "SegmentTexts.h"

namespace vidoria {

bool SingularCount(int count) {
  // French counts nothing as one (0 piste); English and German only one of one.
  if (InterfaceLocale().language() == QLocale::French) return count == 0 || count == 1;
  return count == 1;
}

std::string CountedGroupText(TCountedGroup group, int count) {
  const bool one = SingularCount(count);
  switch (group) {
    case TCountedGroup::Audio: return one ? Tr("Audio (%d stream)", count) : Tr("Audio (%d streams)", count);
    case TCountedGroup::Subtitle: return one ? Tr("Subtitle (%d stream)", count) : Tr("Subtitle (%d streams)", count);
    case TCountedGroup::Chapter: return one ? Tr("Chapter (%d entry)", count) : Tr("Chapter (%d entries)", count);
  }
  return {};
}

}  // namespace vidoria
