// The program stream of one VOB set, pack by pack: headers, clock, rate, decoder
// buffer, the navigation chain against the IFO, AC-3 pointers and sub-picture units.
#include "platform/MessageFormat.h"
#include "verify/U_PackParse.h"
#include "verify/U_VerifyParts.h"

#include <algorithm>
#include <deque>
#include <set>

namespace vidoria {

namespace {

// The pack header's mux rate counts units of 50 bytes per second: 25200 units are 1,260,000
// bytes/s. The report multiplies by 400 to give bits per second.
constexpr uint32_t kMaxMuxRate = 25200;         // 10.08 Mbit/s in units of 50 bytes/s
constexpr int64_t kVideoBufferBytes = 237568;   // the video decoder's input buffer (232 KiB)
// In a search pointer the top bit marks it as usable and the low 30 bits hold the distance in
// sectors. A pointer without the top bit is skipped, and so is an offset with all 30 bits set.
constexpr uint32_t kSriValid = 0x80000000, kSriOffset = 0x3FFFFFFF;
// A menu cell's VOBUs may change their buttons, but not into thousands of different
// commands; a damaged VOB can, and each one is followed through the whole navigation.
constexpr size_t kMaxButtonCommands = 1000;

// A navigation pack's decoded fields with the sector it was found at. These are gathered in stream
// order for the checks that run after the walk.
struct TNavAt {
  uint32_t Sector;
  TNavFields Nav;
};

// The video decoder's input buffer: bytes arrive with their pack's SCR and leave with
// their picture at its decoding time. A picture's bytes are those from the packet that
// carries its time stamp up to the next such packet.
class TVideoBuffer {
 public:
  // `report` is held by reference and must outlive the buffer. `where` prefixes the position of
  // every finding.
  TVideoBuffer(TVerifyReport& report, std::string where) : report_(report), where_(std::move(where)) {}

  // Called at each change of VOB id, so the pictures of one VOB never drain against the clock of
  // another.
  void Reset() {
    frames_.clear();
    held_ = 0;
  }

  // Each video packet first drains the pictures whose decoding time has passed by this pack's SCR
  // (90 kHz), always keeping the newest, which may still be gathering bytes. A packet with a PTS
  // closes the previous picture and opens a new one, timed by its DTS or by its PTS when it has
  // none. Packets before the first time stamp are not counted.
  void Packet(const TPesInfo& pes, int64_t scr90k, uint32_t sector) {
    while (frames_.size() > 1 && frames_.front().Dts <= scr90k) {
      held_ -= frames_.front().Bytes;
      frames_.pop_front();
    }
    if (pes.HasPts) {
      if (!frames_.empty()) Close(frames_.back());
      frames_.push_back({static_cast<int64_t>(pes.HasDts ? pes.Dts : pes.Pts), 0, scr90k, sector});
    }
    if (frames_.empty()) return;
    frames_.back().Bytes += static_cast<int64_t>(pes.PayloadSize);
    frames_.back().LastArrival = scr90k;
    held_ += static_cast<int64_t>(pes.PayloadSize);
    // The overflow warning is given once per stretch of overflow. It fires when the held bytes
    // pass 237568 and re-arms only after they fall back to the limit or below.
    if (held_ > kVideoBufferBytes && !overflowing_) {
      overflowing_ = true;
      report_.Warning("buffer", where_ + SafeFormat(" sector %d", sector),
                      SafeFormat("the video buffer holds %d bytes, more than its %d", held_, kVideoBufferBytes));
    } else if (held_ <= kVideoBufferBytes) {
      overflowing_ = false;
    }
  }

 private:
  // Dts and LastArrival are on the 90 kHz clock. Sector is where the picture's first packet lies
  // and gives the finding its position.
  struct TFrame {
    int64_t Dts, Bytes, LastArrival;
    uint32_t Sector;
  };
  // A closed picture whose last byte arrived after its decoding time is late. The lateness in 90
  // kHz ticks divided by 90 gives milliseconds, so 4500 ticks report as 50 ms.
  void Close(const TFrame& f) {
    if (f.LastArrival > f.Dts)
      report_.Error("buffer", where_ + SafeFormat(" sector %d", f.Sector),
                    SafeFormat("a picture's data arrives %d ms after its decoding time", (f.LastArrival - f.Dts) / 90));
  }

  TVerifyReport& report_;
  std::string where_;
  std::deque<TFrame> frames_;
  int64_t held_ = 0;
  bool overflowing_ = false;
};

// The VOB sectors the IFO accounts for.
int64_t ExpectedSectors(const TReadIfo& ifo, bool menu) {
  // Both end values are a last-sector number plus one. Title VOBs count from TitleVobs up to
  // LastSector, less a span as long as the IFO: LastSector 9999, IfoLastSector 19 and TitleVobs
  // 1000 give 10000 - 20 - 1000 = 8980. Menus count from MenuVobs up to TitleVobs, or for the
  // manager up to that same span, and a MenuVobs of 0 gives none.
  const int64_t ifoSectors = static_cast<int64_t>(ifo.IfoLastSector) + 1, end = static_cast<int64_t>(ifo.LastSector) + 1;
  if (menu) {
    if (ifo.MenuVobs == 0) return 0;
    return (ifo.Manager ? end - ifoSectors : static_cast<int64_t>(ifo.TitleVobs)) - ifo.MenuVobs;
  }
  return end - ifoSectors - ifo.TitleVobs;
}

// The cell address table ordered for look-ups by sector: a damaged IFO can hold
// millions of entries, and every VOBU asks for its cell.
class TCellIndex {
 public:
  // Holds pointers into `cells`, so that vector must outlive the index and must not be resized.
  // The stable sort keeps cells that share a start in table order. reach_ is a running maximum of
  // Last, so cells ending at 50, 30 and 80 give reach 50, 50 and 80.
  explicit TCellIndex(const std::vector<TReadCellAddress>& cells) {
    for (const TReadCellAddress& c : cells) byStart_.push_back(&c);
    std::stable_sort(byStart_.begin(), byStart_.end(),
                     [](const TReadCellAddress* a, const TReadCellAddress* b) { return a->Start < b->Start; });
    for (const TReadCellAddress* c : byStart_) reach_.push_back(std::max(reach_.empty() ? 0 : reach_.back(), c->Last));
  }

  // The cell holding `sector` that starts last (cells of a sound table do not overlap).
  const TReadCellAddress* At(uint32_t sector) const {
    // upper_bound finds the first cell that starts after `sector`; only cells before it can hold
    // the sector. reach_ never decreases, so once it falls below the sector no earlier cell can
    // reach it and the walk stops. Example: starts 0, 40 and 100 with ends 39, 99 and 150. Sector
    // 120 tries index 2 first, whose cell holds it. For sector 160, reach_ at index 2 is 150, so
    // no cell is tried and null comes back.
    auto it = std::upper_bound(byStart_.begin(), byStart_.end(), sector,
                               [](uint32_t s, const TReadCellAddress* c) { return s < c->Start; });
    // Walk back only while some cell this far back still reaches the sector.
    for (size_t i = static_cast<size_t>(it - byStart_.begin()); i > 0 && reach_[i - 1] >= sector; --i)
      if (byStart_[i - 1]->Last >= sector) return byStart_[i - 1];
    return nullptr;
  }

 private:
  std::vector<const TReadCellAddress*> byStart_;
  std::vector<uint32_t> reach_;  // the furthest last sector of the cells up to each
};

// Checks each navigation pack's pointers against the VOBU starts actually found, which are held in
// a set for look-ups. The next- and previous-VOBU pointers must equal the distance to the adjacent
// navigation pack in `navs`. Every other pointer only has to land on some VOBU start.
void CheckSearchPointers(const std::vector<TNavAt>& navs, const std::string& where, TVerifyReport& report) {
  std::set<uint32_t> starts;
  for (const TNavAt& n : navs) starts.insert(n.Sector);
  for (size_t i = 0; i < navs.size(); ++i) {
    const TNavAt& n = navs[i];
    const std::string at = where + SafeFormat(" sector %d", n.Sector);
    auto target = [&](uint32_t value, bool forward, const char* name) {
      const uint32_t offset = value & kSriOffset;
      if (!(value & kSriValid) || offset == kSriOffset) return;
      // Backward offsets are subtracted in 64 bits, so a pointer reaching before sector 0 shows as
      // a negative sector rather than wrapping.
      const int64_t t = static_cast<int64_t>(n.Sector) + (forward ? offset : -static_cast<int64_t>(offset));
      if (t < 0 || !starts.count(static_cast<uint32_t>(t)))
        report.Error("search-pointer", at, SafeFormat("%s points to sector %d, where no VOBU starts", name, t));
    };
    auto neighbour = [&](uint32_t value, bool forward, const char* name) {
      const uint32_t offset = value & kSriOffset;
      if (!(value & kSriValid) || offset == kSriOffset) return;
      // With no neighbour in that direction, any usable pointer is wrong, and the message names 0
      // as the expected distance. Example: with packs at 100 and 160, a next-VOBU offset of 60 at
      // sector 100 passes and 59 is reported.
      const bool exists = forward ? i + 1 < navs.size() : i > 0;
      const uint32_t expected = exists ? (forward ? navs[i + 1].Sector - n.Sector : n.Sector - navs[i - 1].Sector) : 0;
      if (!exists || offset != expected)
        report.Error("search-pointer", at,
                     SafeFormat("%s is %d sectors away; the neighbouring VOBU is %d away", name, offset, expected));
    };
    neighbour(n.Nav.NextVobu, true, "the next-VOBU pointer");
    neighbour(n.Nav.PrevVobu, false, "the previous-VOBU pointer");
    target(n.Nav.NextVideo, true, "the next-video pointer");
    target(n.Nav.PrevVideo, false, "the previous-video pointer");
    // The loop reads 19 forward and 19 backward entries, and each is checked only for landing on a
    // VOBU start.
    for (size_t k = 0; k < 19; ++k) {
      target(n.Nav.Forward[k], true, "a forward search pointer");
      target(n.Nav.Backward[k], false, "a backward search pointer");
    }
  }
}

}  // namespace

// Opens the VOB set and checks its size against the IFO before handing the sectors to WalkVobSet.
// A set that cannot be opened is reported only for menus to which the IFO gives sectors, and no
// further check runs on it.
void CheckVobSet(const TDiscReader& reader, unsigned titleSet, bool menu, TDiscModel& disc, TVerifyReport& report) {
  const TReadIfo& ifo = disc.Ifos[titleSet];
  const std::string where = TDiscReader::Name(titleSet, menu ? TDiscFile::MenuVobs : TDiscFile::TitleVobs);
  const std::vector<TReadCellAddress>& cells = menu ? ifo.MenuCells : ifo.TitleCells;
  auto vobs = reader.OpenVobs(titleSet, menu ? TDiscFile::MenuVobs : TDiscFile::TitleVobs);
  const int64_t expected = ExpectedSectors(ifo, menu);
  if (!vobs->Ok()) {
    if (menu && expected > 0) report.Error("vob-truncated", where, "missing, though the IFO gives it sectors");
    return;
  }
  const uint32_t sectors = vobs->Sectors();
  // Compared only when the IFO was read as valid. Fewer sectors than expected count as truncation,
  // more as a size fault.
  if (ifo.Valid && expected != sectors)
    report.Error(expected > sectors ? "vob-truncated" : "vob-size", where,
                 SafeFormat("%d sectors where the IFO accounts for %d", sectors, expected));
  // Each cell ending past the last sector is reported, yet the walk still runs over the sectors
  // that exist.
  for (const TReadCellAddress& c : cells)
    if (c.Last >= sectors)
      report.Error("vob-truncated", where,
                   SafeFormat("cell %d/%d ends at sector %d, beyond the VOBs' %d sectors", c.VobId, c.CellId, c.Last,
                              sectors));
  // The read function captures `vobs` by reference and is used only while WalkVobSet runs.
  WalkVobSet([&](uint32_t first, uint32_t count, uint8_t* out) { return vobs->Read(first, count, out); }, sectors,
             titleSet, menu, disc, report);
}

// Walks every pack once in sector order, checking each as it comes, and collects the navigation
// packs for the checks after the walk. `read` fills `count` whole packs starting at `first` and
// returns false when it cannot.
void WalkVobSet(const TSectorRead& read, uint32_t sectors, unsigned titleSet, bool menu, TDiscModel& disc,
                TVerifyReport& report) {
  const TReadIfo& ifo = disc.Ifos[titleSet];
  const std::string where = TDiscReader::Name(titleSet, menu ? TDiscFile::MenuVobs : TDiscFile::TitleVobs);
  const std::vector<TReadCellAddress>& cells = menu ? ifo.MenuCells : ifo.TitleCells;
  const TCellIndex cellIndex(cells);
  const std::vector<uint32_t>& map = menu ? ifo.MenuVobus : ifo.TitleVobus;
  const bool haveMap = menu ? ifo.HasMenuVobus : ifo.HasTitleVobus;
  std::vector<TNavAt> navs;
  TVideoBuffer video(report, where);
  std::map<uint8_t, std::vector<uint8_t>> units;  // sub-picture units being gathered, per stream
  // Distinct button commands per title set, VOB and cell, across all of the cell's VOBUs. This
  // lets disc.Buttons receive each command once, in first-seen order.
  std::map<std::tuple<unsigned, uint16_t, uint8_t>, std::set<TRawCommand>> buttonsSeen;
  uint64_t lastScr = 0;
  bool haveScr = false, rateReported = false;
  uint16_t vob = 0;
  std::vector<uint8_t> chunk;
  constexpr uint32_t kChunk = 256;
  // Sectors are read 256 at a time and the last chunk takes what is left: 600 sectors are read as
  // 256, 256 and 88. A failed read ends the whole walk, so the VOBU-end, search-pointer and map
  // checks do not run.
  for (uint32_t first = 0; first < sectors; first += kChunk) {
    const uint32_t count = std::min(kChunk, sectors - first);
    chunk.resize(static_cast<size_t>(count) * kPackSize);
    if (!read(first, count, chunk.data())) {
      report.Error("vob-truncated", where, SafeFormat("sectors %d to %d cannot be read", first, first + count - 1));
      return;
    }
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t sector = first + k;
      const std::span<const uint8_t> bytes(chunk.data() + static_cast<size_t>(k) * kPackSize, kPackSize);
      const std::string at = where + SafeFormat(" sector %d", sector);
      TPack pack;
      // A pack that does not parse is reported and skipped; it neither takes part in the SCR
      // checks nor adds packets.
      if (!ParsePack(bytes, pack)) {
        report.Error("pack-header", at, pack.Problem);
        continue;
      }
      // The rate is reported once per walk, at the first pack out of range, however many follow.
      if ((pack.MuxRate == 0 || pack.MuxRate > kMaxMuxRate) && !rateReported) {
        rateReported = true;
        report.Error("mux-rate", at, SafeFormat("mux rate %d bit/s, outside 1 to 10080000", pack.MuxRate * 400));
      }
      if (pack.IsNav()) {
        const TNavFields nav = ReadNav(bytes);
        // A new VOB id drops the last VOB's SCR, video buffer and half-gathered sub-picture units,
        // so nothing is compared across the join.
        if (nav.VobId != vob) {
          vob = nav.VobId;
          haveScr = false;
          video.Reset();
          units.clear();
        }
        // Both the PCI and the DSI part must name the sector they lie in.
        if (nav.PciLbn != sector || nav.DsiLbn != sector)
          report.Error("nav-lbn", at, SafeFormat("the navigation pack says it lies at sectors %d (PCI) and %d (DSI)",
                                                 nav.PciLbn, nav.DsiLbn));
        // A VOBU outside every cell is an error only when the table has cells; an empty table
        // raises nothing here.
        if (const TReadCellAddress* c = cellIndex.At(sector)) {
          if (c->VobId != nav.VobId || c->CellId != nav.CellId)
            report.Error("nav-cell", at, SafeFormat("the navigation pack names VOB %d cell %d; the cell address "
                                                    "table has VOB %d cell %d here", nav.VobId, nav.CellId, c->VobId,
                                                    c->CellId));
        } else if (!cells.empty()) {
          report.Error("nav-cell", at, "no cell of the cell address table holds this VOBU");
        }
        if (nav.Buttons > 0 && menu) {
          const auto key = std::make_tuple(titleSet, nav.VobId, nav.CellId);
          auto& list = disc.Buttons[key];
          auto& seen = buttonsSeen[key];
          // Commands already seen for this cell are skipped first, so the cap counts only distinct
          // commands. The 1001st distinct command is the only time seen.size() is 1001 while the
          // list is full, so the cap is reported once per cell.
          for (unsigned b = 0; b < nav.Buttons; ++b) {
            TRawCommand cmd;
            std::copy(nav.ButtonCommands[b], nav.ButtonCommands[b] + 8, cmd.begin());
            if (!seen.insert(cmd).second) continue;
            if (list.size() < kMaxButtonCommands) list.push_back(cmd);
            else if (list.size() == kMaxButtonCommands && seen.size() == kMaxButtonCommands + 1)
              report.Error("buttons", at, SafeFormat("cell %d/%d has more than %d different button commands; the rest "
                                                     "are not followed", nav.VobId, nav.CellId, kMaxButtonCommands));
          }
          // Fewest keeps the smallest button count of any VOBU in the cell. The numbered commands
          // are taken only from the first VOBU seen for the cell, in button order.
          auto [numbered, first] = disc.NumberedButtons.try_emplace({titleSet, nav.VobId, nav.CellId});
          numbered->second.Fewest = first ? nav.Buttons : std::min(numbered->second.Fewest, nav.Buttons);
          for (unsigned b = 0; first && b < nav.Buttons; ++b) {
            TRawCommand cmd;
            std::copy(nav.ButtonCommands[b], nav.ButtonCommands[b] + 8, cmd.begin());
            numbered->second.Commands.push_back(cmd);
          }
        }
        navs.push_back({sector, nav});
      } else if (sector == 0) {
        // Only sector 0 must be a navigation pack; other packs may be of any kind.
        report.Error("nav-lbn", at, "the VOBs do not begin with a navigation pack");
      }
      // The SCR runs at 27 MHz. A backwards step is an error. Otherwise the gap is compared with
      // the arrival time of one pack, and a zero rate skips that comparison so nothing is divided
      // by zero.
      if (haveScr && pack.Scr < lastScr)
        report.Error("scr", at, SafeFormat("the SCR goes backwards: %d after %d (27 MHz)", pack.Scr, lastScr));
      else if (haveScr && pack.MuxRate > 0) {
        // A pack takes 2048 bytes at the mux rate to arrive; one that starts sooner
        // after the last one asks for more than the stated rate.
        const uint64_t transfer = kPackSize * 27000000ull / (pack.MuxRate * 50ull);
        // The 300 ticks of slack are one 90 kHz tick. At rate 25200 a pack takes 2048 x 27000000 /
        // 1260000, about 43885 ticks, so a gap under 43585 is warned about.
        if (pack.Scr - lastScr + 300 < transfer)
          report.Warning("mux-rate", at, SafeFormat("packs follow %d ticks apart, faster than the mux rate allows (%d)",
                                                    pack.Scr - lastScr, transfer));
      }
      // Taken from every parsed pack, so the first pack after a VOB change starts the comparison
      // afresh.
      lastScr = pack.Scr;
      haveScr = true;

      for (const TPesInfo& pes : pack.Packets) {
        const TByteView payload(bytes.subspan(pes.PayloadAt, pes.PayloadSize));
        if (pes.StreamId == 0xE0) {
          // Dividing the SCR by 300 puts it on the 90 kHz clock of the time stamps.
          video.Packet(pes, static_cast<int64_t>(pack.Scr / 300), sector);
        } else if (pes.StreamId == 0xBD && pes.SubStream >= 0x80 && pes.SubStream <= 0x87) {
          // Byte 1 holds the frame count and bytes 2 and 3 the pointer, counted from byte 3: a
          // pointer of 1 puts the sync word at byte 4. Packets with no frames or a zero pointer
          // are not checked.
          const unsigned frames = payload.U8(1), pointer = payload.U16(2);
          if (frames == 0 || pointer == 0) continue;
          const size_t sync = 3 + static_cast<size_t>(pointer);
          // Has() catches a pointer running past the payload, which is reported in the same way.
          if (!payload.Has(sync, 2) || payload.U16(sync) != 0x0B77)
            report.Error("ac3-pointer", at,
                         SafeFormat("AC-3 stream %d: the first access unit pointer %d does not land on a sync word",
                                    pes.SubStream - 0x80 + 1, pointer));
        } else if (pes.StreamId == 0xBD && pes.SubStream >= 0x20 && pes.SubStream <= 0x3F) {
          // Sub-picture units span packets. The payload after its first byte is appended, per
          // stream, until the unit's own 16-bit size at its start is reached.
          auto& unit = units[pes.SubStream];
          auto data = bytes.subspan(pes.PayloadAt + 1, pes.PayloadSize - 1);
          // A time stamp marks a unit's first packet. If one arrives while bytes are still
          // gathered, the earlier unit never completed, so it is reported and discarded.
          if (pes.HasPts && !unit.empty()) {
            report.Error("subpicture", at, SafeFormat("sub-picture stream %d: a unit starts before the last one ended",
                                                      pes.SubStream - 0x20 + 1));
            unit.clear();
          }
          unit.insert(unit.end(), data.begin(), data.end());
          const size_t size = TByteView(unit).U16(0);
          // The unit is checked once the buffer holds at least the size it states: a size of
          // 0x0400 gathers until 1024 bytes are held. Then the first `size` bytes, and at least 2,
          // go to the check.
          if (unit.size() >= 2 && unit.size() >= size) {
            const std::string problem =
                CheckSubPictureUnit(std::span<const uint8_t>(unit.data(), std::max<size_t>(size, 2)));
            if (!problem.empty())
              report.Error("subpicture", at, SafeFormat("sub-picture stream %d: %s", pes.SubStream - 0x20 + 1, problem));
            unit.clear();
          }
        }
      }
    }
  }

  // Each VOBU ends where the next one begins.
  for (size_t i = 0; i < navs.size(); ++i) {
    // A VOBU's end address counts sectors from its navigation pack to its last sector, and the
    // last VOBU runs to the end of the set. Example: packs at 100 and 150 give an end of 149 and
    // an expected value of 49.
    const uint32_t end = i + 1 < navs.size() ? navs[i + 1].Sector - 1 : sectors - 1;
    if (navs[i].Nav.VobuEnd != end - navs[i].Sector)
      report.Error("vobu-end-address", where + SafeFormat(" sector %d", navs[i].Sector),
                   SafeFormat("the VOBU end address is %d; the VOBU ends %d sectors on", navs[i].Nav.VobuEnd,
                              end - navs[i].Sector));
  }
  CheckSearchPointers(navs, where, report);
  // Only a set whose IFO has a VOBU address map is compared. The map must list each navigation
  // pack's sector, in the same order.
  if (haveMap) {
    std::vector<uint32_t> found;
    for (const TNavAt& n : navs) found.push_back(n.Sector);
    if (found != map) {
      // The first index where the two lists differ is reported one-based, with "end" for a list
      // that ran out. Example: map 0, 40, 90 against found 0, 40, 95 parts at VOBU 3.
      size_t i = 0;
      while (i < found.size() && i < map.size() && found[i] == map[i]) ++i;
      report.Error("vobu-map", where,
                   SafeFormat("the VOBU address map lists %d VOBUs, the VOBs hold %d; they part at VOBU %d (map: %s, "
                              "VOBs: %s)", map.size(), found.size(), i + 1,
                              i < map.size() ? std::to_string(map[i]) : "end",
                              i < found.size() ? std::to_string(found[i]) : "end"));
    }
  }
}

}  // namespace vidoria
