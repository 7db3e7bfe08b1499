/*
 * Collects message-locale candidates from LC_ALL, LC_MESSAGES and LANG, skipping unset or empty
 * variables.
 */
#include "platform/UserLocale.h"

#include <cstdlib>

namespace vidoria {

std::vector<std::string> UserLocaleNames() {
  std::vector<std::string> names;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(variable); v && *v) names.emplace_back(v);
  return names;
}

}  // namespace vidoria
