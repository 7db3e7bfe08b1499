// The highlighted button is a player register that a change of program chain does not
// reset: a menu page entered without choosing a button shows whatever number was
// highlighted before, and a number beyond the page's buttons leaves the remote with
// nothing to move from or press. The walk follows that number from first play along
// every command and button into every chain, as the navigation run follows jumps
// (conditions are not evaluated: every branch is taken), and holds each menu page's
// highlights against its buttons.
#include "platform/MessageFormat.h"
#include "verify/U_NavGraph.h"

#include <algorithm>
#include <map>
#include <set>

namespace vidoria {

namespace {

constexpr unsigned kStartButton = 1;   // a player starts with button 1 highlighted
constexpr unsigned kFromRegister = 0;  // a number a register supplies while the disc plays

// The command that brought a highlight number: one that chose it, or a jump that carried
// it along without choosing.
struct TOrigin {
  std::string Where, Label;
  bool Chosen = false;
};
using THighlights = std::map<unsigned, TOrigin>;  // number -> the first way it came

struct TArrival {
  TPlace To;
  unsigned Button = 0;
  TOrigin Origin;
};
using TArrive = std::function<void(const TArrival&)>;

// Whether the command runs only under a condition: its link or set may not happen.
bool Conditional(const TRawCommand& raw) { return (raw[1] & 0x70) != 0 || (raw[0] >> 5) >= 4; }

// Buttons of the menu chain at `p`: the fewest over its cells that have any; none for a
// chain that shows no buttons.
std::optional<unsigned> PageButtons(const TDiscModel& disc, const TPlace& p) {
  if (p.Domain != TDomain::ManagerMenu && p.Domain != TDomain::TitleSetMenu) return std::nullopt;
  const TReadPgc* pgc = PgcAt(disc, p);
  std::optional<unsigned> fewest;
  for (const TReadCell& c : pgc ? pgc->Cells : std::vector<TReadCell>{}) {
    auto it = disc.NumberedButtons.find({p.TitleSet, c.VobId, c.CellId});
    if (it != disc.NumberedButtons.end() && it->second.Fewest > 0)
      fewest = std::min(fewest.value_or(it->second.Fewest), it->second.Fewest);
  }
  return fewest;
}

// Runs the chain at `p` entered with the numbers `entered`: `arrive` hears every jump
// with each number it carries; `shown` (when given) collects the numbers the chain's
// cells are shown with and those its buttons set without leaving.
void RunChain(const TDiscModel& disc, const TPlace& p, THighlights entered, const TArrive& arrive, THighlights* shown) {
  const TReadPgc* pgc = PgcAt(disc, p);
  if (!pgc) return;
  const std::string where = disc.Ifos[p.TitleSet].Name + " " + PlaceName(p);
  // Runs one command holding `held`; `straight` stays true while every command before
  // it ran in order and unconditionally, so that a set replaces the number held.
  auto step = [&](const TRawCommand& raw, const std::string& label, size_t listSize, THighlights& held,
                  bool& straight) {
    const TDecodedCommand cmd = DecodeCommand(raw);
    if (!cmd.Valid) return;
    const bool conditional = Conditional(raw);
    const bool sets = cmd.Button != 0 || cmd.ButtonFromRegister;
    const TTarget t = Resolve(disc, p, cmd, listSize);
    if (t.Place && PgcAt(disc, *t.Place)) {
      if (sets) arrive({*t.Place, cmd.Button, {where, label, true}});
      else
        for (const auto& h : held) arrive({*t.Place, h.first, {where, label, false}});
    } else if (sets) {
      const TOrigin origin{where, label, true};
      if (straight && !conditional) held.clear();
      held.emplace(cmd.Button, origin);
    }
    if (conditional || cmd.GotoLine) straight = false;
  };
  bool straight = true;
  for (size_t i = 0; i < pgc->Pre.size(); ++i)
    step(pgc->Pre[i], SafeFormat("pre command %d", i + 1), pgc->Pre.size(), entered, straight);
  if (!pgc->Cells.empty() && shown) shown->insert(entered.begin(), entered.end());

  // A button runs with its own number highlighted: the viewer chose it.
  std::set<std::pair<uint16_t, uint8_t>> seen;
  for (const TReadCell& c : pgc->Cells) {
    if (!seen.insert({c.VobId, c.CellId}).second) continue;
    auto it = disc.NumberedButtons.find({p.TitleSet, c.VobId, c.CellId});
    if (it == disc.NumberedButtons.end()) continue;
    for (size_t b = 0; b < it->second.Commands.size(); ++b) {
      const std::string label = SafeFormat("button command %d of cell %d/%d", b + 1, c.VobId, c.CellId);
      THighlights held{{static_cast<unsigned>(b + 1), {where, label, true}}};
      bool fresh = true;
      step(it->second.Commands[b], label, 1, held, fresh);
      if (shown && !held.count(static_cast<unsigned>(b + 1))) shown->insert(held.begin(), held.end());
    }
  }
  for (size_t i = 0; i < pgc->CellCommands.size(); ++i)
    step(pgc->CellCommands[i], SafeFormat("cell command %d", i + 1), pgc->CellCommands.size(), entered, straight);
  for (size_t i = 0; i < pgc->Post.size(); ++i)
    step(pgc->Post[i], SafeFormat("post command %d", i + 1), pgc->Post.size(), entered, straight);
  // A title chain that ends without commands goes on to its next chain.
  if (p.Domain == TDomain::Title && pgc->Post.empty() && pgc->Next) {
    const TPlace next{p.Domain, p.TitleSet, pgc->Next};
    if (PgcAt(disc, next))
      for (const auto& h : entered) arrive({next, h.first, h.second});
  }
}

}  // namespace

void CheckHighlights(const TDiscModel& disc, TVerifyReport& report) {
  if (disc.Ifos.empty() || !disc.Ifos[0].Valid) return;
  std::optional<TPlace> start;
  if (PgcAt(disc, {TDomain::FirstPlay, 0, 0})) start = TPlace{TDomain::FirstPlay, 0, 0};
  else start = TitlePlace(disc, 1);
  if (!start || !PgcAt(disc, *start)) return;

  // The numbers each chain can be entered with, grown until no jump brings a new one.
  // Each chain holds at most 64 numbers, so the walk ends.
  std::map<TPlace, THighlights> entered;
  entered[*start].emplace(kStartButton, TOrigin{disc.Ifos[0].Name, "the player's start", true});
  std::vector<TPlace> todo{*start};
  while (!todo.empty()) {
    const TPlace p = todo.back();
    todo.pop_back();
    RunChain(disc, p, entered[p],
             [&](const TArrival& a) {
               if (entered[a.To].emplace(a.Button, a.Origin).second) todo.push_back(a.To);
             },
             nullptr);
  }

  std::set<std::string> said;
  for (const auto& [place, highlights] : entered) {
    const std::optional<unsigned> buttons = PageButtons(disc, place);
    if (!buttons) continue;
    THighlights shown;
    RunChain(disc, place, highlights, [](const TArrival&) {}, &shown);
    for (const auto& [button, origin] : shown) {
      if (button == kFromRegister || button <= *buttons) continue;
      const std::string text =
          origin.Chosen
              ? SafeFormat("%s highlights button %d of %s, which has %d buttons", origin.Label, button,
                           PlaceName(place), *buttons)
              : SafeFormat("%s opens %s without choosing a button: button %d stays highlighted, and the page has "
                           "%d buttons",
                           origin.Label, PlaceName(place), button, *buttons);
      if (said.insert(origin.Where + text).second) report.Error("menu-highlight", origin.Where, text);
    }
  }
}

}  // namespace vidoria
