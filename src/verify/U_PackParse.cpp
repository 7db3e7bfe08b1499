/*
 * Reads one 2048-byte pack sector: it checks the header, decodes SCR and mux rate, then walks the
 * packets one after another, each start found from the previous packet's length. ReadNav takes
 * fixed fields from a navigation pack's PCI and DSI, and CheckSubPictureUnit follows a sub-picture
 * unit's chain of control sequences.
 */
#include "verify/U_PackParse.h"

#include "ifo/U_IfoLayout.h"
#include "platform/MessageFormat.h"

namespace vidoria {

namespace {

constexpr uint8_t kSystemHeader = 0xBB, kPrivate1 = 0xBD, kPadding = 0xBE, kPrivate2 = 0xBF;

// A 33-bit PTS or DTS spread over five bytes: three bits from the first byte, then fifteen from
// each following pair, with each group's low marker bit shifted away.
uint64_t TimeStamp(const TByteView& v, size_t at) {
  return (static_cast<uint64_t>(v.U8(at) & 0x0E) << 29) | (static_cast<uint64_t>(v.U16(at + 1) >> 1) << 15) |
         (v.U16(at + 3) >> 1);
}

}  // namespace

// A navigation pack has a system header and then two private stream 2 packets whose first payload
// bytes are 0 and 1.
bool TPack::IsNav() const {
  return SystemHeader && Packets.size() >= 2 && Packets[0].StreamId == kPrivate2 && Packets[0].SubStream == 0 &&
         Packets[1].StreamId == kPrivate2 && Packets[1].SubStream == 1;
}

bool ParsePack(std::span<const uint8_t> sector, TPack& pack) {
  // Reset first, so a pack that fails keeps nothing from an earlier call.
  pack = TPack{};
  const TByteView v(sector);
  auto bad = [&](std::string text) {
    pack.Problem = std::move(text);
    return false;
  };
  if (sector.size() != kPackSize) return bad("short sector");
  if (v.U32(0) != 0x000001BA) return bad("no pack start code");
  // Top bits 01 and a set bit 2 mark an MPEG-2 pack header.
  if ((v.U8(4) & 0xC4) != 0x44) return bad("not an MPEG-2 pack header");
  // The 33-bit SCR base lies around marker bits in bytes 4 to 8 and its 9-bit extension follows;
  // at 27 MHz the clock is base * 300 + ext, so base 1 with ext 2 gives 302.
  const uint64_t base = (static_cast<uint64_t>(v.U8(4) & 0x38) << 27) | (static_cast<uint64_t>(v.U8(4) & 0x03) << 28) |
                        (static_cast<uint64_t>(v.U8(5)) << 20) | (static_cast<uint64_t>(v.U8(6) & 0xF8) << 12) |
                        (static_cast<uint64_t>(v.U8(6) & 0x03) << 13) | (static_cast<uint64_t>(v.U8(7)) << 5) |
                        (v.U8(8) >> 3);
  const uint64_t ext = (static_cast<uint64_t>(v.U8(8) & 0x03) << 7) | (v.U8(9) >> 1);
  pack.Scr = base * 300 + ext;
  pack.MuxRate = static_cast<uint32_t>(v.U8(10)) << 14 | static_cast<uint32_t>(v.U8(11)) << 6 | v.U8(12) >> 2;
  // The low three bits of byte 13 count stuffing bytes. Each packet's length counts the bytes
  // after its 6-byte header, and a packet running past the sector is refused, so the loop ends
  // exactly at the sector's end.
  size_t at = 14 + (v.U8(13) & 0x07);
  while (at < kPackSize) {
    if (!v.Has(at, 6) || (v.U32(at) >> 8) != 1) return bad(SafeFormat("no packet start code at byte %d", at));
    const uint8_t id = v.U8(at + 3);
    const size_t length = v.U16(at + 4);
    if (!v.Has(at + 6, length)) return bad(SafeFormat("packet 0x%02X at byte %d runs past the sector", id, at));
    if (id == kSystemHeader) {
      pack.SystemHeader = true;
    } else if (id < 0xB9) {
      return bad(SafeFormat("stream id 0x%02X at byte %d", id, at));
    } else if (id != kPadding) {
      TPesInfo pes;
      pes.StreamId = id;
      size_t payload = at + 6;
      // Private stream 2 has no PES header extension, so its payload starts right after the length
      // field. Other streams need the MPEG-2 '10' marker and a header that fits in the packet; a
      // DTS is read only when both flag bits are set, from the 5 bytes after the PTS.
      if (id != kPrivate2) {
        if ((v.U8(at + 6) & 0xC0) != 0x80) return bad(SafeFormat("packet 0x%02X is not an MPEG-2 packet", id));
        const uint8_t flags = v.U8(at + 7);
        const size_t headerLength = v.U8(at + 8);
        if (headerLength + 3 > length) return bad(SafeFormat("packet 0x%02X: its header is longer than it", id));
        pes.HasPts = (flags & 0x80) != 0;
        pes.HasDts = (flags & 0xC0) == 0xC0;
        if (pes.HasPts) pes.Pts = TimeStamp(v, at + 9);
        if (pes.HasDts) pes.Dts = TimeStamp(v, at + 14);
        payload = at + 9 + headerLength;
      }
      pes.PayloadAt = payload;
      pes.PayloadSize = at + 6 + length - payload;
      if ((id == kPrivate1 || id == kPrivate2) && pes.PayloadSize > 0) pes.SubStream = v.U8(payload);
      pack.Packets.push_back(pes);
    }
    at += 6 + length;
  }
  return true;
}

TNavFields ReadNav(std::span<const uint8_t> sector) {
  namespace L = layout;
  const TByteView pci(sector.subspan(L::nav_pack::pci)), dsi(sector.subspan(L::nav_pack::dsi));
  TNavFields n;
  n.PciLbn = pci.U32(L::pci_gi::nv_pck_lbn);
  n.DsiLbn = dsi.U32(L::dsi_gi::nv_pck_lbn);
  n.VobuEnd = dsi.U32(L::dsi_gi::vobu_ea);
  n.VobId = dsi.U16(L::dsi_gi::vobu_vob_idn);
  n.CellId = dsi.U8(L::dsi_gi::vobu_c_idn);
  n.NextVobu = dsi.U32(L::vobu_sri::next_vobu);
  n.PrevVobu = dsi.U32(L::vobu_sri::prev_vobu);
  n.NextVideo = dsi.U32(L::vobu_sri::next_video);
  n.PrevVideo = dsi.U32(L::vobu_sri::prev_video);
  for (size_t i = 0; i < L::vobu_sri::nr_of_pointers; ++i) {
    n.Forward[i] = dsi.U32(L::vobu_sri::fwda + 4 * i);
    n.Backward[i] = dsi.U32(L::vobu_sri::bwda + 4 * i);
  }
  // Button commands are read only when the low two bits of hli_ss are non-zero, and the count is
  // capped at 36 to fit ButtonCommands.
  if ((pci.U16(L::hli::hli_ss) & 0x03) != 0) {
    n.Buttons = std::min<unsigned>(pci.U8(L::hli::btn_ns), 36);
    for (unsigned b = 0; b < n.Buttons; ++b)
      for (size_t k = 0; k < 8; ++k) n.ButtonCommands[b][k] = pci.U8(L::hli::btnit + b * L::hli::btni_size + L::hli::btni_cmd + k);
  }
  return n;
}

std::string CheckSubPictureUnit(std::span<const uint8_t> unit) {
  const TByteView v(unit);
  const size_t size = v.U16(0), control = v.U16(2);
  if (size != unit.size() || size < 4) return SafeFormat("unit of %d bytes says it has %d", unit.size(), size);
  if (control < 4 || control >= size) return SafeFormat("control sequences at byte %d of %d", control, size);
  size_t sequence = control;
  bool shown = false;
  // Each sequence starts with a 2-byte delay and the 2-byte offset of the next sequence, then
  // commands up to 0xFF. The last sequence points to itself; a pointer backwards or outside the
  // control area fails, and no more than 256 sequences are followed.
  for (unsigned guard = 0; guard < 256; ++guard) {
    const size_t next = v.U16(sequence + 2);
    size_t at = sequence + 4;
    for (bool end = false; !end;) {
      if (at >= size) return SafeFormat("control sequence at byte %d has no end", sequence);
      const uint8_t cmd = v.U8(at++);
      switch (cmd) {
        case 0x00: case 0x01: shown = true; break;
        case 0x02: break;
        case 0x03: case 0x04: at += 2; break;
        case 0x05: at += 6; break;
        case 0x06: {
          const size_t top = v.U16(at), bottom = v.U16(at + 2);
          if (top < 4 || bottom < 4 || top >= control || bottom >= control)
            return SafeFormat("pixel data at bytes %d and %d, outside the %d bytes before the control data", top,
                              bottom, control);
          at += 4;
          break;
        }
        case 0x07: {
          const size_t length = v.U16(at);
          // The block's length counts its own two length bytes, so less than 2 would not move past
          // it.
          if (length < 2) return "colour change block of no length";
          at += length;
          break;
        }
        case 0xFF: end = true; break;
        default: return SafeFormat("unknown control command 0x%02X at byte %d", cmd, at - 1);
      }
    }
    // At the self-pointing last sequence the unit passes only if some sequence had a start display
    // command, 0x00 or 0x01.
    if (next == sequence) return shown ? "" : "the unit never shows its picture";
    if (next < control || next >= size || next < sequence) return SafeFormat("next control sequence at byte %d", next);
    sequence = next;
  }
  return "control sequences loop";
}

}  // namespace vidoria
