#pragma once
// Planar 4:2:0 (studio range, BT.601) to 32-bit B, G, R, 255 pixels in integers, one
// chroma pair per 2 x 2 block. Shared by the preview library and its tests.

#include <cstdint>

namespace vidoria {

void ConvertYuv420ToBgra(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
                         int width, int height, uint8_t* bgra, int bgraStride);

}  // namespace vidoria
