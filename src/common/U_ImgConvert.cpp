/*
 * Converts each pixel with integer fixed-point arithmetic; row/2 and col/2 pick the chroma pair
 * shared by its 2 x 2 block.
 */
#include "common/U_ImgConvert.h"

namespace vidoria {

namespace {
inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

void ConvertYuv420ToBgra(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
                         int width, int height, uint8_t* bgra, int bgraStride) {
  // 10 fractional bits: 1.164 x 1024 = 1193, and so on for the BT.601 studio-range terms.
  for (int row = 0; row < height; ++row) {
    const uint8_t* yr = y + static_cast<int64_t>(row) * yStride;
    const uint8_t* ur = u + static_cast<int64_t>(row / 2) * uStride;
    const uint8_t* vr = v + static_cast<int64_t>(row / 2) * vStride;
    uint8_t* out = bgra + static_cast<int64_t>(row) * bgraStride;
    for (int col = 0; col < width; ++col) {
      const int yy = 1193 * (yr[col] - 16);
      const int cb = ur[col / 2] - 128, cr = vr[col / 2] - 128;
      // Adding 512, half of 1024, rounds before the shift. Luma 235 with neutral chroma gives 1193
      // x 219 = 261267; adding 512 makes 261779, and shifting by 10 gives 255. Luma 16 gives 0.
      out[4 * col + 0] = Clamp((yy + 2066 * cb + 512) >> 10);
      out[4 * col + 1] = Clamp((yy - 402 * cb - 833 * cr + 512) >> 10);
      out[4 * col + 2] = Clamp((yy + 1635 * cr + 512) >> 10);
      out[4 * col + 3] = 255;
    }
  }
}

}  // namespace vidoria
