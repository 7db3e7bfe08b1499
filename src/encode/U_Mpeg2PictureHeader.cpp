/*
 * Finds the first MPEG picture start code in a packet and unpacks the 10-bit temporal reference
 * and 3-bit coding type from the two bytes after it.
 */
#include "encode/U_Mpeg2PictureHeader.h"

namespace vidoria {

TMpeg2PictureHeader DecodePictureHeader(const uint8_t* p) {
  TMpeg2PictureHeader h;
  h.TemporalReference = static_cast<uint16_t>((p[0] << 2) | (p[1] >> 6));
  h.CodingType = (p[1] >> 3) & 7;
  return h;
}

bool ReadPictureHeader(const uint8_t* data, size_t size, TPictureType& type, uint16_t& temporalReference) {
  for (size_t i = 0; i + 5 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0) continue;
    const TMpeg2PictureHeader h = DecodePictureHeader(data + i + 4);
    if (h.CodingType < PICT_I || h.CodingType > PICT_B) return false;
    temporalReference = h.TemporalReference;
    type = static_cast<TPictureType>(h.CodingType);
    return true;
  }
  return false;
}

}  // namespace vidoria
