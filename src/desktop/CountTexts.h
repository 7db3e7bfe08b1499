#pragma once
// The tree's group rows that count what they hold (Audio, 2 streams), with the noun in
// the number the program's language asks for: English and German put nothing in the
// plural, French in the singular (0 piste). Each form is a whole catalogue text, so that
// a translator writes the phrase rather than a noun glued into it.

#include <string>

namespace vidoria {

enum class TCountedGroup { Audio, Subtitle, Chapter };

std::string CountedGroupText(TCountedGroup group, int count);
// Whether `count` takes the singular in the language the program shows.
bool SingularCount(int count);

}  // namespace vidoria
