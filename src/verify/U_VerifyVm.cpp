// The player's walk: from first play along every command and button, whatever the
// registers hold. Titles it never reaches cannot be watched; a loop of chains without
// cells and without a way out keeps the player busy without ever showing a picture.
#include "platform/MessageFormat.h"
#include "verify/U_NavGraph.h"

#include <algorithm>
#include <map>
#include <set>

namespace vidoria {

namespace {

using TGraph = std::map<TPlace, std::set<TPlace>>;

// Whether the player can leave the chain other than by a jump: a command stops or
// resumes the title, or the last command may not jump (a condition, or no jump at all)
// and the chain ends.
bool CanStop(const TReadPgc& pgc) {
  for (const auto* list : {&pgc.Pre, &pgc.Post, &pgc.CellCommands})
    for (const TRawCommand& raw : *list) {
      const TDecodedCommand cmd = DecodeCommand(raw);
      if (cmd.Valid && (cmd.Jump == TJump::Exit || cmd.Jump == TJump::Resume)) return true;
    }
  const auto& last = !pgc.Post.empty() ? pgc.Post : pgc.Pre;
  if (last.empty()) return true;
  const TRawCommand& raw = last.back();
  const TDecodedCommand cmd = DecodeCommand(raw);
  const bool conditional = (raw[1] & 0x70) != 0 || (raw[0] >> 5) >= 4;
  return !cmd.Valid || cmd.Jump == TJump::None || conditional;
}

TGraph Edges(const TDiscModel& disc, std::set<TPlace>& stops) {
  TGraph g;
  for (const TPlace& p : AllPlaces(disc)) {
    auto& out = g[p];
    ForEachCommand(disc, p, [&](const TRawCommand& raw, const std::string&, size_t listSize) {
      const TDecodedCommand cmd = DecodeCommand(raw);
      if (!cmd.Valid) return;
      if (auto t = Resolve(disc, p, cmd, listSize); t.Place && PgcAt(disc, *t.Place)) out.insert(*t.Place);
    });
    // A title chain that ends without commands goes on to its next chain.
    const TReadPgc* pgc = PgcAt(disc, p);
    if (pgc && CanStop(*pgc)) stops.insert(p);
    if (p.Domain == TDomain::Title && pgc && pgc->Post.empty() && pgc->Next) {
      const TPlace next{p.Domain, p.TitleSet, pgc->Next};
      if (PgcAt(disc, next)) out.insert(next);
    }
  }
  return g;
}

bool PlaysVideo(const TDiscModel& disc, const TPlace& p) {
  const TReadPgc* pgc = PgcAt(disc, p);
  return pgc && !pgc->Cells.empty();
}

// Strongly connected parts of the reached graph (Tarjan's, with an explicit stack: a
// damaged IFO can hold tens of thousands of chains).
std::vector<std::vector<TPlace>> Components(const TGraph& g, const std::set<TPlace>& reached) {
  std::map<TPlace, int> index, low;
  std::set<TPlace> onStack;
  std::vector<TPlace> stack;
  std::vector<std::vector<TPlace>> out;
  int next = 0;
  struct TFrame {
    TPlace Node;
    std::set<TPlace>::const_iterator Edge;
  };
  for (const TPlace& root : reached) {
    if (index.count(root)) continue;
    std::vector<TFrame> calls;
    auto enter = [&](const TPlace& v) {
      index[v] = low[v] = next++;
      stack.push_back(v);
      onStack.insert(v);
      calls.push_back({v, g.at(v).begin()});
    };
    enter(root);
    while (!calls.empty()) {
      TFrame& f = calls.back();
      const TPlace v = f.Node;
      if (f.Edge != g.at(v).end()) {
        const TPlace w = *f.Edge++;
        if (!index.count(w)) enter(w);
        else if (onStack.count(w)) low[v] = std::min(low[v], index[w]);
        continue;
      }
      if (low[v] == index[v]) {
        std::vector<TPlace> part;
        TPlace w;
        do {
          w = stack.back();
          stack.pop_back();
          onStack.erase(w);
          part.push_back(w);
        } while (w != v);
        out.push_back(std::move(part));
      }
      calls.pop_back();
      if (!calls.empty()) low[calls.back().Node] = std::min(low[calls.back().Node], low[v]);
    }
  }
  return out;
}

}  // namespace

void CheckNavigation(const TDiscModel& disc, TVerifyReport& report) {
  if (disc.Ifos.empty() || !disc.Ifos[0].Valid) return;
  std::set<TPlace> stops;
  const TGraph g = Edges(disc, stops);
  // A first-play chain that does nothing leaves the player to start the first title.
  std::vector<TPlace> start;
  const TReadPgc* fp = PgcAt(disc, {TDomain::FirstPlay, 0, 0});
  if (fp && (!fp->Cells.empty() || !fp->Pre.empty() || !fp->Post.empty())) start.push_back({TDomain::FirstPlay, 0, 0});
  else if (auto t = TitlePlace(disc, 1); t && PgcAt(disc, *t)) start.push_back(*t);

  std::set<TPlace> reached(start.begin(), start.end());
  for (std::vector<TPlace> todo = start; !todo.empty();) {
    const TPlace p = todo.back();
    todo.pop_back();
    for (const TPlace& q : g.at(p))
      if (reached.insert(q).second) todo.push_back(q);
  }

  for (unsigned t = 1; t <= disc.Ifos[0].Titles.size(); ++t) {
    auto p = TitlePlace(disc, t);
    if (!p || !PgcAt(disc, *p)) continue;  // reported with the tables
    if (!reached.count(*p))
      report.Warning("title-unreachable", disc.Ifos[0].Name,
                     SafeFormat("title %d (%s) is not reached from first play by any command or button", t,
                                PlaceName(*p)));
  }

  for (const auto& part : Components(g, reached)) {
    const std::set<TPlace> members(part.begin(), part.end());
    bool video = false, exits = false, cycle = part.size() > 1;
    for (const TPlace& p : part) {
      video = video || PlaysVideo(disc, p);
      exits = exits || stops.count(p);
      for (const TPlace& q : g.at(p)) {
        if (!members.count(q)) exits = true;
        if (q == p) cycle = true;
      }
    }
    if (cycle && !video && !exits) {
      std::string names;
      for (const TPlace& p : part) names += (names.empty() ? "" : ", ") + PlaceName(p);
      report.Error("loop-without-video", disc.Ifos[0].Name,
                   "the player can loop for ever through " + names + " without playing a cell");
    }
  }
}

}  // namespace vidoria
