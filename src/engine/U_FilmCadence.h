#pragma once
// Whether an interlaced 29.97 fps source is film that was telecined 3:2 (hard pulldown:
// every four film pictures spread over ten fields, two of them repeats). Such a source
// is 23.976 pictures a second in disguise; undone, it goes onto a PAL disc as film
// instead of as interlaced video squeezed from 59.94 to 50 fields, which would judder.
// The answer comes from libavfilter's idet over the first pictures: in telecined film
// the repeated fields come back in two fixed places of every cycle of five pictures.

#include "common/U_FileFog.h"

namespace vidoria {

struct TCadenceCount {
  int pictures = 0;   // analysed
  int repeats = 0;    // pictures idet found a repeated field in
  int inCadence = 0;  // of those, the ones in the two places of the cycle that hold most
};

// Film when repeats come back in two places of the five-picture cycle: in at least
// half of the cycles seen, and hardly ever elsewhere.
bool IsFilmCadence(const TCadenceCount& count);

// Counts the first pictures (up to `maxPictures`) of stream `streamIndex` of the file;
// it stops early once the answer is clear. A file that cannot be read counts nothing.
TCadenceCount ProbeFilmCadence(const TFileCluster& file, int streamIndex, int maxPictures = 300);

}  // namespace vidoria
