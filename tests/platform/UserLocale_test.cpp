#include "platform/UserLocale.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace vidoria {
namespace {

// The variables in the order that binds: LC_ALL over LC_MESSAGES over LANG; unset and
// empty ones are left out, so a caller's first choice is the one that governs messages.
TEST(UserLocale, NamesTheSetVariablesMostBindingFirst) {
  struct {
    std::optional<const char*> all, messages, lang;
    std::vector<std::string> names;
  } const cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, {}},
      {std::nullopt, std::nullopt, "de_DE.UTF-8", {"de_DE.UTF-8"}},
      {"", "", "de_DE.UTF-8", {"de_DE.UTF-8"}},
      {std::nullopt, "fr_FR.UTF-8", "de_DE.UTF-8", {"fr_FR.UTF-8", "de_DE.UTF-8"}},
      {"C", "fr_FR.UTF-8", "de_DE.UTF-8", {"C", "fr_FR.UTF-8", "de_DE.UTF-8"}},
      {"tlh_US.UTF-8", std::nullopt, "", {"tlh_US.UTF-8"}},
  };
  for (const auto& c : cases) {
    // Set each variable (the guard restores it), then unset those the case leaves out.
    test::ScopedEnv all("LC_ALL", c.all.value_or(""));
    test::ScopedEnv messages("LC_MESSAGES", c.messages.value_or(""));
    test::ScopedEnv lang("LANG", c.lang.value_or(""));
    if (!c.all) ::unsetenv("LC_ALL");
    if (!c.messages) ::unsetenv("LC_MESSAGES");
    if (!c.lang) ::unsetenv("LANG");
    EXPECT_EQ(UserLocaleNames(), c.names)
        << c.all.value_or("-") << " " << c.messages.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace vidoria
