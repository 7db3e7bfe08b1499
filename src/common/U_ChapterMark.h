#pragma once
// A chapter a container marks (Matroska, MP4, Ogg), as the input layer reads it and a
// front end lists it.

#include <cstdint>
#include <string>

namespace vidoria {

struct TChapterMark {
  int64_t start = 0;  // microseconds from the file's start
  std::string title;
};

}  // namespace vidoria
