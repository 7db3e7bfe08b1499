#pragma once
// One 2048-byte pack of a VOB read back: its header (SCR, mux rate) and the packets in
// it, and the navigation pack's fields. Nothing here trusts a length it has not checked
// against the sector.

#include "verify/U_ByteView.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vidoria {

constexpr size_t kPackSize = 2048;

struct TPesInfo {
  uint8_t StreamId = 0;
  uint8_t SubStream = 0;  // private stream 1 and 2: the first payload byte
  bool HasPts = false, HasDts = false;
  uint64_t Pts = 0, Dts = 0;
  size_t PayloadAt = 0, PayloadSize = 0;  // from the pack start; private streams include their sub-stream byte
};

struct TPack {
  std::string Problem;  // empty when the pack is well formed
  uint64_t Scr = 0;     // 27 MHz
  uint32_t MuxRate = 0;  // units of 50 bytes per second
  bool SystemHeader = false;
  std::vector<TPesInfo> Packets;
  bool IsNav() const;
};

// Reads the pack; false (with Problem set) when its header or a packet is malformed.
bool ParsePack(std::span<const uint8_t> sector, TPack& pack);

// The navigation pack's fields the checker compares with the IFO.
struct TNavFields {
  uint32_t PciLbn = 0, DsiLbn = 0;
  uint32_t VobuEnd = 0;  // vobu_ea: last sector of the VOBU, relative to its first
  uint16_t VobId = 0;
  uint8_t CellId = 0;
  uint32_t NextVobu = 0, PrevVobu = 0, NextVideo = 0, PrevVideo = 0;
  uint32_t Forward[19]{}, Backward[19]{};
  unsigned Buttons = 0;
  uint8_t ButtonCommands[36][8]{};
};
TNavFields ReadNav(std::span<const uint8_t> sector);

// Whether a complete sub-picture unit's control sequences and pixel data offsets hold
// together; empty when they do, else what is wrong.
std::string CheckSubPictureUnit(std::span<const uint8_t> unit);

}  // namespace vidoria
