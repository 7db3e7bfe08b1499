#pragma once
// Case folding for names the program compares itself (file extensions, format names):
// ASCII letters only, whatever locale the process runs in.

#include <string>

namespace vidoria {

inline std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace vidoria
