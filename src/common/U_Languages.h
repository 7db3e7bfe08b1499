#pragma once
// The language table the front ends offer for audio, sub-picture and subtitle streams,
// by the two-letter codes the discs' attribute records store.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vidoria {

// The languages offered for audio and sub-picture streams, with the two-letter
// ISO 639-1 codes the attribute records store (including the old codes iw, in, ji, jw
// that older discs use). Row 0 is "Unspecified", without code.
struct TLanguage {
  const char* Code;
  const char* Name;
};

namespace languages {

std::span<const TLanguage> Table();
// Row of `code`, compared without regard to case; 0 when none or empty.
size_t FindByCode(std::string_view code);
// First row whose name, compared without regard to case, begins `text`.
std::optional<size_t> FindByName(std::string_view text);
// Row of the user's language (LC_ALL, LC_MESSAGES, LANG); 0 when it is not listed.
size_t DefaultLanguage();
// "Name (code)" for every row, with the row, in table order or sorted by text.
std::vector<std::pair<std::string, size_t>> Choices(bool sorted);
// The row a chooser shows for `row`: an old code (iw, in, ji, jw) stands for the same
// language as its current code, which a list offers once; a project that stored the old
// code still finds its language.
size_t Canonical(size_t row);
// Whether a chooser lists `row` (old codes are not listed: their language is, once).
bool Listed(size_t row);
// The row's name in English, the catalogue text a chooser translates: the table keeps a
// few languages by their own names ("Deutsch"), which a list of English names would sort
// and search apart from the rest.
const char* EnglishName(size_t row);

}  // namespace languages

// ISO 639-2 (bibliographic or terminology) or ISO 639-1 code to the two-letter code of
// the language table; empty when unknown. Case is ignored.
std::string TwoLetterLanguage(std::string_view code);

}  // namespace vidoria
