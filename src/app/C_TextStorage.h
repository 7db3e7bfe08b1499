#pragma once
// Every user-visible text built by code is looked up here before it is formatted, so a
// language pack can translate it. Without a pack the lookup returns the text itself.
//
// The designed texts are the program's text catalogue (U_TextCatalogue); a language pack
// supplies the translated items in the same order. Translations are held as an immutable
// snapshot that a switch of language replaces whole, because the worker thread formats
// messages while the user may switch.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

// Every text the program looks up, in a fixed order (the designed items of the store).
std::span<const char* const> TextCatalogue();

class TTextStorage {
 public:
  // Returns the translation of `text`, or `text` when there is none.
  using Translator = std::function<std::string(std::string_view)>;

  // The item of the current translations at the index of `text` in the catalogue (found
  // exactly, else ignoring case), else `text` itself.
  static std::string Lookup(std::string_view text);
  // Installs the active language pack's translator; an empty one restores identity.
  // Safe while other threads look texts up.
  static void SetTranslator(Translator translator);
  // Translations in catalogue order; lines past either end are ignored, so a pack made
  // for an older catalogue translates what it can. Empty: the designed texts.
  static void SetItems(const std::vector<std::string>& items);
  // The catalogue text that the current translations show as `shown`; `shown` itself
  // when it is no current translation. Lets a window that was built in one language be
  // switched to another.
  static std::string Designed(std::string_view shown);
};

}  // namespace vidoria
