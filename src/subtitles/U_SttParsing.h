#pragma once
// Small pieces of text parsing the subtitle readers share.

#include <cstdint>
#include <string>
#include <string_view>

namespace vidoria::stt {

template <typename Char>
std::basic_string_view<Char> TrimView(std::basic_string_view<Char> s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= Char(' ')) ++b;
  while (e > b && s[e - 1] <= Char(' ')) --e;
  return s.substr(b, e - b);
}

inline bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Reads 1 to maxDigits decimal digits at `pos`.
template <typename Char>
bool ReadNumber(std::basic_string_view<Char> s, size_t& pos, int maxDigits, int64_t& value) {
  int digits = 0;
  value = 0;
  while (pos < s.size() && digits < maxDigits && s[pos] >= Char('0') && s[pos] <= Char('9')) {
    value = value * 10 + (s[pos] - Char('0'));
    ++pos;
    ++digits;
  }
  return digits > 0;
}

// Reads "sep" followed by a number of 1 to maxDigits digits.
template <typename Char>
bool ReadField(std::basic_string_view<Char> s, size_t& pos, Char sep, int maxDigits, int64_t& value) {
  return pos < s.size() && s[pos++] == sep && ReadNumber(s, pos, maxDigits, value);
}

}  // namespace vidoria::stt
