#pragma once
// A quick look at how hard a title is to encode, for sharing a disc's bits among its
// titles: a few short runs of pictures from across the title, brought to a quarter of
// the disc's picture (its centre) and encoded at two constant quantisers.

#include "engine/U_DiscBitAllocation.h"

#include <atomic>
#include <filesystem>
#include <optional>

namespace vidoria {

// Measures the video stream `stream` of `file` (duration in µs). nullopt when the file
// cannot be read or decoded, or `cancel` became true. `runs` (0: the pass's usual five)
// short runs of pictures are taken from across the title; `threads` > 1 shares them out
// among that many threads, each reading the file on its own.
std::optional<TTitleDifficulty> MeasureDifficulty(const std::filesystem::path& file, int stream, int64_t durationUs,
                                                  bool pal, const std::atomic<bool>* cancel = nullptr,
                                                  int threads = 1, int runs = 0);

}  // namespace vidoria
