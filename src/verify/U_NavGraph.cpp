/*
 * Gives every program chain of the disc a place (domain, title set and 1-based chain number) and
 * turns a decoded command into the place it sends the player to, or into text naming a target that
 * does not exist. Places index disc.Ifos, where entry 0 is the video manager and later entries are
 * title sets. Resolve looks chains up through PgcAt and the same tables that AllPlaces walks.
 * ForEachCommand hands each command a chain can run to a callback, together with the size of its
 * list, which is the size Resolve checks goto lines against.
 */
#include "verify/U_NavGraph.h"

#include "platform/MessageFormat.h"

#include <set>

namespace vidoria {

namespace {

// The table a place's chain number indexes: the manager's menus for the manager menu domain, else
// the menu or title table of the place's own title set. First play has no table, and a title set
// number past the loaded files gives null.
const std::vector<TReadPgcEntry>* TableOf(const TDiscModel& disc, const TPlace& p) {
  if (p.TitleSet >= disc.Ifos.size()) return nullptr;
  const TReadIfo& ifo = disc.Ifos[p.TitleSet];
  switch (p.Domain) {
    case TDomain::ManagerMenu: return disc.Ifos.empty() ? nullptr : &disc.Ifos[0].MenuPgcs;
    case TDomain::TitleSetMenu: return &ifo.MenuPgcs;
    case TDomain::Title: return &ifo.TitlePgcs;
    case TDomain::FirstPlay: break;
  }
  return nullptr;
}

// The menu chain with entry byte 0x80 | id in `table`, as a 1-based number.
std::optional<unsigned> MenuWithId(const std::vector<TReadPgcEntry>& table, unsigned id) {
  // Only entries with the top bit set are menus, and the low four bits hold the id, so entry byte
  // 0x83 matches id 3 and an id above 15 matches nothing; the first match wins.
  for (size_t i = 0; i < table.size(); ++i)
    if ((table[i].EntryId & 0x80) && (table[i].EntryId & 0x0F) == id) return static_cast<unsigned>(i + 1);
  return std::nullopt;
}

TTarget Missing(std::string text) { return {std::nullopt, std::move(text)}; }
TTarget At(TPlace p) { return {p, {}}; }

}  // namespace

std::string PlaceName(const TPlace& p) {
  switch (p.Domain) {
    case TDomain::FirstPlay: return "first play";
    case TDomain::ManagerMenu: return SafeFormat("menu PGC %d", p.Pgc);
    case TDomain::TitleSetMenu: return SafeFormat("VTS %d menu PGC %d", p.TitleSet, p.Pgc);
    case TDomain::Title: break;
  }
  return SafeFormat("VTS %d title PGC %d", p.TitleSet, p.Pgc);
}

// First play lives only in the manager file. Other places go through their 1-based table, and an
// entry whose chain could not be read gives null, not a chain.
const TReadPgc* PgcAt(const TDiscModel& disc, const TPlace& p) {
  if (disc.Ifos.empty()) return nullptr;
  if (p.Domain == TDomain::FirstPlay) return disc.Ifos[0].FirstPlay ? &*disc.Ifos[0].FirstPlay : nullptr;
  const auto* table = TableOf(disc, p);
  if (!table || p.Pgc < 1 || p.Pgc > table->size()) return nullptr;
  const auto& entry = (*table)[p.Pgc - 1];
  return entry.Pgc ? &*entry.Pgc : nullptr;
}

std::vector<TPlace> AllPlaces(const TDiscModel& disc) {
  std::vector<TPlace> out;
  if (disc.Ifos.empty()) return out;
  if (disc.Ifos[0].FirstPlay) out.push_back({TDomain::FirstPlay, 0, 0});
  // Order is first play, the manager menus, then each title set's menus before its titles. Numbers
  // keep their table positions, so a table whose second chain was unreadable gives PGC 1 and PGC
  // 3.
  auto add = [&](TDomain d, unsigned ts, const std::vector<TReadPgcEntry>& table) {
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].Pgc) out.push_back({d, ts, static_cast<unsigned>(i + 1)});
  };
  add(TDomain::ManagerMenu, 0, disc.Ifos[0].MenuPgcs);
  for (unsigned ts = 1; ts < disc.Ifos.size(); ++ts) {
    add(TDomain::TitleSetMenu, ts, disc.Ifos[ts].MenuPgcs);
    add(TDomain::Title, ts, disc.Ifos[ts].TitlePgcs);
  }
  return out;
}

// A title enters at the chain of its first part: title 2 recorded as title 3 of title set 1 leads
// to Ifos[1].PartsOfTitle[2][0].Pgc. Any number out of range, or a title with no parts, gives
// nothing.
std::optional<TPlace> TitlePlace(const TDiscModel& disc, unsigned title) {
  if (disc.Ifos.empty() || title < 1 || title > disc.Ifos[0].Titles.size()) return std::nullopt;
  const TReadTitle& t = disc.Ifos[0].Titles[title - 1];
  if (t.TitleSet < 1 || t.TitleSet >= disc.Ifos.size()) return std::nullopt;
  const auto& ptt = disc.Ifos[t.TitleSet].PartsOfTitle;
  if (t.TitleInSet < 1 || t.TitleInSet > ptt.size() || ptt[t.TitleInSet - 1].empty()) return std::nullopt;
  return TPlace{TDomain::Title, t.TitleSet, ptt[t.TitleInSet - 1][0].Pgc};
}

TTarget Resolve(const TDiscModel& disc, const TPlace& from, const TDecodedCommand& cmd, size_t commandsInList) {
  if (disc.Ifos.empty()) return {};
  const TReadIfo& vmg = disc.Ifos[0];
  const TReadPgc* here = PgcAt(disc, from);
  const auto* table = TableOf(disc, from);
  const size_t pgcs = table ? table->size() : 0;
  // The goto line is checked before the jump, against the length of the list the command came
  // from.
  if (cmd.GotoLine > commandsInList)
    return Missing(SafeFormat("goes to command %d of %d", cmd.GotoLine, commandsInList));
  // Links stay in the domain they run from. The count includes entries whose chain was unreadable,
  // so a link to one of them gives a place where PgcAt returns null.
  auto sameDomain = [&](unsigned pgc, const char* what) -> TTarget {
    if (from.Domain == TDomain::FirstPlay) return Missing(SafeFormat("%s in first play, which has no other chain", what));
    if (pgc < 1 || pgc > pgcs) return Missing(SafeFormat("%s %d; the domain has %d", what, pgc, pgcs));
    return At({from.Domain, from.TitleSet, pgc});
  };
  const bool inTitleSet = from.Domain == TDomain::Title || from.Domain == TDomain::TitleSetMenu;
  const std::vector<std::vector<TPtt>>* ptt = inTitleSet ? &disc.Ifos[from.TitleSet].PartsOfTitle : nullptr;
  switch (cmd.Jump) {
    case TJump::None:
    case TJump::Exit:
    case TJump::Resume: return {};
    case TJump::LinkPgc: return sameDomain(cmd.Target, "links to PGC");
    // A next, previous or go-up number of zero means no such link, which is no target rather than
    // an error; so does an unreadable current chain.
    case TJump::LinkNextPgc: return here && here->Next ? sameDomain(here->Next, "links to the next PGC") : TTarget{};
    case TJump::LinkPrevPgc: return here && here->Prev ? sameDomain(here->Prev, "links to the previous PGC") : TTarget{};
    case TJump::LinkGoUpPgc: return here && here->GoUp ? sameDomain(here->GoUp, "links to the go-up PGC") : TTarget{};
    // Program and cell links stay in the current chain, so only their numbers are checked, and
    // only when that chain was read.
    case TJump::LinkProgram:
      if (here && (cmd.Target < 1 || cmd.Target > here->ProgramEntryCells.size()))
        return Missing(SafeFormat("links to program %d of %d", cmd.Target, here->ProgramEntryCells.size()));
      return {};
    case TJump::LinkCell:
      if (here && (cmd.Target < 1 || cmd.Target > here->Cells.size()))
        return Missing(SafeFormat("links to cell %d of %d", cmd.Target, here->Cells.size()));
      return {};
    // The target is in the first title whose parts include the current chain and which has part
    // Target; from a chain used by no such title the link is reported missing.
    case TJump::LinkPtt: {
      if (from.Domain != TDomain::Title) return Missing("links to a part of title outside a title");
      for (const auto& chapters : *ptt)
        for (const TPtt& c : chapters)
          if (c.Pgc == from.Pgc && cmd.Target >= 1 && cmd.Target <= chapters.size())
            return At({TDomain::Title, from.TitleSet, chapters[cmd.Target - 1].Pgc});
      return Missing(SafeFormat("links to part %d, which its title does not have", cmd.Target));
    }
    case TJump::JumpTitle: {
      if (cmd.Target < 1 || cmd.Target > vmg.Titles.size())
        return Missing(SafeFormat("jumps to title %d; the disc has %d", cmd.Target, vmg.Titles.size()));
      auto p = TitlePlace(disc, cmd.Target);
      if (!p) return Missing(SafeFormat("jumps to title %d, whose title set entry is broken", cmd.Target));
      return At(*p);
    }
    case TJump::JumpVtsTitle:
    case TJump::JumpVtsPtt: {
      if (!inTitleSet) return Missing("jumps to a title of the title set from outside one");
      if (cmd.Target < 1 || cmd.Target > ptt->size())
        return Missing(SafeFormat("jumps to title %d of its title set, which has %d", cmd.Target, ptt->size()));
      const auto& chapters = (*ptt)[cmd.Target - 1];
      // Only the part-of-title form uses cmd.Part; a plain title-set title jump goes to part 1.
      const unsigned part = cmd.Jump == TJump::JumpVtsPtt ? cmd.Part : 1;
      if (part < 1 || part > chapters.size())
        return Missing(SafeFormat("jumps to part %d of title %d, which has %d", part, cmd.Target, chapters.size()));
      return At({TDomain::Title, from.TitleSet, chapters[part - 1].Pgc});
    }
    case TJump::FirstPlay:
      if (!vmg.FirstPlay) return Missing("jumps to first play, which the disc lacks");
      return At({TDomain::FirstPlay, 0, 0});
    case TJump::ManagerMenu: {
      auto pgc = MenuWithId(vmg.MenuPgcs, cmd.Target);
      if (!pgc) return Missing(SafeFormat("jumps to video manager menu %d, which does not exist", cmd.Target));
      return At({TDomain::ManagerMenu, 0, *pgc});
    }
    case TJump::ManagerPgc:
      if (cmd.Target < 1 || cmd.Target > vmg.MenuPgcs.size())
        return Missing(SafeFormat("jumps to video manager menu PGC %d; there are %d", cmd.Target, vmg.MenuPgcs.size()));
      return At({TDomain::ManagerMenu, 0, cmd.Target});
    case TJump::TitleSetMenu: {
      // Title set 0 means the set the command runs in, so from a manager menu place, whose title
      // set is 0, such a jump is reported missing.
      const unsigned ts = cmd.TitleSet ? cmd.TitleSet : from.TitleSet;
      if (ts < 1 || ts >= disc.Ifos.size())
        return Missing(SafeFormat("jumps to a menu of title set %d; the disc has %d", ts, disc.Ifos.size() - 1));
      auto pgc = MenuWithId(disc.Ifos[ts].MenuPgcs, cmd.Target);
      if (!pgc) return Missing(SafeFormat("jumps to menu %d of title set %d, which does not exist", cmd.Target, ts));
      return At({TDomain::TitleSetMenu, ts, *pgc});
    }
  }
  return {};
}

void ForEachCommand(const TDiscModel& disc, const TPlace& p,
                    const std::function<void(const TRawCommand&, const std::string&, size_t)>& fn) {
  const TReadPgc* pgc = PgcAt(disc, p);
  if (!pgc) return;
  for (size_t i = 0; i < pgc->Pre.size(); ++i) fn(pgc->Pre[i], SafeFormat("pre command %d", i + 1), pgc->Pre.size());
  for (size_t i = 0; i < pgc->Post.size(); ++i)
    fn(pgc->Post[i], SafeFormat("post command %d", i + 1), pgc->Post.size());
  for (size_t i = 0; i < pgc->CellCommands.size(); ++i)
    fn(pgc->CellCommands[i], SafeFormat("cell command %d", i + 1), pgc->CellCommands.size());
  if (p.Domain != TDomain::ManagerMenu && p.Domain != TDomain::TitleSetMenu) return;
  std::set<std::pair<uint16_t, uint8_t>> seen;
  for (const TReadCell& c : pgc->Cells) {
    if (!seen.insert({c.VobId, c.CellId}).second) continue;
    auto it = disc.Buttons.find({p.TitleSet, c.VobId, c.CellId});
    if (it == disc.Buttons.end()) continue;
    for (size_t b = 0; b < it->second.size(); ++b)
      fn(it->second[b], SafeFormat("button command %d of cell %d/%d", b + 1, c.VobId, c.CellId), 1);
  }
}

}  // namespace vidoria
