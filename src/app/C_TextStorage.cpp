/*
 * Keeps the active translator and a reverse map from shown text back to catalogue text, each as a
 * shared pointer to an immutable object swapped under one mutex. SetItems pairs a language pack's
 * items with the catalogue by index, publishes the reverse map, then installs a translator closure
 * over an exact and a lower-cased table. Lookup and Designed work only on the snapshot they copied
 * out, so a concurrent switch replaces the pointer and leaves what a reader holds alive.
 */
#include "app/C_TextStorage.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_map>

namespace vidoria {

namespace {
// Readers take a copy of the pointer, so a switch of language while the worker formats
// a message never frees the translator under it.
std::mutex gMutex;
std::shared_ptr<const TTextStorage::Translator> gActive;
// Translation -> catalogue text of the current items; replaced whole like gActive.
std::shared_ptr<const std::unordered_map<std::string, std::string>> gReverse;

std::shared_ptr<const TTextStorage::Translator> Active() {
  std::lock_guard lock(gMutex);
  return gActive;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct TTranslations {
  std::unordered_map<std::string_view, std::string> exact;
  std::unordered_map<std::string, std::string> folded;
};
}  // namespace

std::string TTextStorage::Lookup(std::string_view text) {
  auto t = Active();
  // SetTranslator never stores an empty function, but both are checked; either way the text comes
  // back unchanged.
  if (!t || !*t) return std::string(text);
  try {
    return (*t)(text);
  } catch (...) {
    return std::string(text);
  }
}

void TTextStorage::SetTranslator(Translator translator) {
  std::shared_ptr<const Translator> next;
  if (translator) next = std::make_shared<const Translator>(std::move(translator));
  std::lock_guard lock(gMutex);
  gActive = std::move(next);
}

std::string TTextStorage::Designed(std::string_view shown) {
  std::shared_ptr<const std::unordered_map<std::string, std::string>> reverse;
  {
    std::lock_guard lock(gMutex);
    reverse = gReverse;
  }
  if (reverse)
    if (auto it = reverse->find(std::string(shown)); it != reverse->end()) return it->second;
  return std::string(shown);
}

void TTextStorage::SetItems(const std::vector<std::string>& items) {
  auto reverse = std::make_shared<std::unordered_map<std::string, std::string>>();
  const auto catalogue = TextCatalogue();
  // Pairs by index up to the shorter list; an item equal to its catalogue text is left out, since
  // Designed returns it unchanged anyway.
  for (size_t i = 0; i < std::min(items.size(), catalogue.size()); ++i)
    if (items[i] != catalogue[i]) reverse->emplace(items[i], catalogue[i]);
  {
    std::lock_guard lock(gMutex);
    gReverse = std::move(reverse);
  }
  // The reverse map has already been replaced with an empty one before the translator is cleared.
  if (items.empty()) {
    SetTranslator({});
    return;
  }
  auto table = std::make_shared<TTranslations>();
  const size_t n = std::min(items.size(), catalogue.size());
  for (size_t i = 0; i < n; ++i) {
    // Keys view the catalogue's own strings; emplace keeps the first item when catalogue texts
    // repeat.
    table->exact.emplace(catalogue[i], items[i]);
    table->folded.emplace(Lower(catalogue[i]), items[i]);
  }
  std::shared_ptr<const TTranslations> snapshot = std::move(table);
  SetTranslator([snapshot](std::string_view text) {
    if (auto it = snapshot->exact.find(text); it != snapshot->exact.end()) return it->second;
    // Lowered byte by byte, so "Cannot Read" finds the entry stored for "cannot read".
    if (auto it = snapshot->folded.find(Lower(text)); it != snapshot->folded.end()) return it->second;
    return std::string(text);
  });
}

}  // namespace vidoria
