#pragma once
// The IFO files read back into plain values, with every table and chain checked to lie
// inside its file and to be well formed. A fault becomes a finding and the part it
// spoils is left out, so the later checks work on whatever was sound.

#include "verify/U_ByteView.h"
#include "verify/U_VerifyReport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vidoria {

using TRawCommand = std::array<uint8_t, 8>;

struct TReadCell {
  uint8_t Category = 0;
  uint8_t StillTime = 0;
  uint8_t CellCommand = 0;
  uint32_t FirstSector = 0, LastVobuSector = 0, LastSector = 0;
  uint16_t VobId = 0;
  uint8_t CellId = 0;
};

struct TReadPgc {
  std::string Where;  // "VTS_01_0.IFO title PGC 2"
  uint16_t Next = 0, Prev = 0, GoUp = 0;
  std::vector<uint8_t> ProgramEntryCells;
  std::vector<TReadCell> Cells;
  std::vector<TRawCommand> Pre, Post, CellCommands;
};

struct TReadPgcEntry {
  uint8_t EntryId = 0;  // title table: category's top byte; menus: entry byte (0x80 | menu id)
  std::optional<TReadPgc> Pgc;  // empty when the chain is unreadable
};

struct TReadCellAddress {
  uint16_t VobId = 0;
  uint8_t CellId = 0;
  uint32_t Start = 0, Last = 0;
};

struct TReadTitle {
  uint16_t Chapters = 0;
  uint8_t TitleSet = 0, TitleInSet = 0;
  uint32_t TitleSetSector = 0;
};

struct TPtt {
  uint16_t Pgc = 0, Program = 0;
};

struct TReadIfo {
  std::string Name;  // file name, for findings
  bool Manager = false;
  bool Valid = false;  // the identifier and the management table are sound
  uint32_t LastSector = 0;     // vmg_last_sector / vts_last_sector
  uint32_t IfoLastSector = 0;  // vmgi_last_sector / vtsi_last_sector
  uint32_t MenuVobs = 0, TitleVobs = 0;
  uint16_t TitleSetCount = 0;  // manager only
  std::optional<TReadPgc> FirstPlay;
  std::vector<TReadTitle> Titles;                        // manager
  std::vector<std::vector<uint8_t>> TitleSetAttributes;  // manager: each record's copy of bytes 256..
  std::vector<uint32_t> TitleSetCategories;              // manager
  std::vector<TReadPgcEntry> MenuPgcs;                   // the first language unit
  std::vector<TReadPgcEntry> TitlePgcs;                  // title set
  std::vector<std::vector<TPtt>> PartsOfTitle;           // title set
  std::vector<TReadCellAddress> MenuCells, TitleCells;
  std::vector<uint32_t> MenuVobus, TitleVobus;
  bool HasMenuVobus = false, HasTitleVobus = false;
  std::vector<uint8_t> Header;  // the first sector
};

// Reads and checks one IFO file. `name` is its file name (VIDEO_TS.IFO or VTS_nn_0.IFO).
TReadIfo ParseIfo(std::span<const uint8_t> bytes, const std::string& name, TVerifyReport& report);

}  // namespace vidoria
