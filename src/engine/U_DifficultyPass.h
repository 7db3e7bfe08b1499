#pragma once
// A quick look at how hard a title is to encode, for sharing a disc's bits among its
// titles: a few short runs of pictures from across the title, brought to a quarter of
// the disc's picture (its centre) and encoded at two constant quantisers.

#include "engine/U_DiscBitAllocation.h"

#include <atomic>
#include <filesystem>
#include <optional>

namespace vidoria {

// How much of a title the pass looks at: `runs` short runs of pictures from across it (0:
// the usual five), read by a decoder of `decoderThreads` threads. One thread suits titles
// measured side by side, one a core: a decoder's own threads would fill their pipeline
// anew after every seek.
struct TProbeExtent {
  int runs = 0;
  int decoderThreads = 1;
};

// Measures the video stream `stream` of `file` (duration in µs). nullopt when the file
// cannot be read or decoded, or `cancel` became true.
std::optional<TTitleDifficulty> MeasureDifficulty(const std::filesystem::path& file, int stream, int64_t durationUs,
                                                  bool pal, const std::atomic<bool>* cancel = nullptr,
                                                  TProbeExtent extent = {});

}  // namespace vidoria
