#pragma once

#include "engine/U_Session.h"

#include <string>

namespace vidoria {

// What the user is told when files they chose stay out of the project: each file by
// name with the reason in words, in the program's language.
struct TNotAddedText {
  std::string text;    // the headline
  std::string detail;  // one line per file when there are several
};
TNotAddedText NotAddedText(const TAddSummary& summary);

}  // namespace vidoria
