#pragma once
// The one reader of MPEG-1/2 video picture headers (start code 00 00 01 00), for the
// multiplexer's picture descriptors and for pulldown.

#include "mux/U_MuxPacket.h"

#include <cstddef>
#include <cstdint>

namespace vidoria {

struct TMpeg2PictureHeader {
  uint16_t TemporalReference = 0;  // 10 bits
  int CodingType = 0;              // 3 bits: 1 I, 2 P, 3 B, anything else invalid
};

// The fields of a picture header from the (at least two) bytes after its start code.
TMpeg2PictureHeader DecodePictureHeader(const uint8_t* afterStartCode);

// Coding type and temporal reference of the first picture header in an MPEG-1/2 video
// packet; false when there is none or its coding type is not I, P or B.
bool ReadPictureHeader(const uint8_t* data, size_t size, TPictureType& type, uint16_t& temporalReference);

}  // namespace vidoria
