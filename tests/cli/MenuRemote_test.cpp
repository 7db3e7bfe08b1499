// A viewer with nothing but a remote: from first play, the arrow keys and Enter reach
// every title, on every shape of menu a build makes (one to three pages, PAL and NTSC),
// as libdvdnav (the navigation of VLC and others) plays the folder.
#include "cli/U_Cli.h"

#include "CliRun.h"

#include "support/DvdRead.h"
#include "support/TestSupport.h"
#include "verify/U_Verify.h"

extern "C" {
#include <dvdnav/dvdnav.h>
}

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <sstream>

namespace vidoria {
namespace {
namespace fs = std::filesystem;

enum class TKey { Up, Down, Left, Right, Enter };
constexpr TKey kKeys[] = {TKey::Up, TKey::Down, TKey::Left, TKey::Right, TKey::Enter};
const char* Name(TKey k) {
  switch (k) {
    case TKey::Up: return "up";
    case TKey::Down: return "down";
    case TKey::Left: return "left";
    case TKey::Right: return "right";
    case TKey::Enter: return "enter";
  }
  return "?";
}

// What the viewer has in front of them: a menu page (told apart by its buttons'
// commands) with a button highlighted, the start of a title, the end, or a fault.
struct TScreen {
  enum TKind { Menu, Title, Stop, Fault } Kind = Fault;
  std::string Page;
  int Button = 0, Buttons = 0, TitleNumber = 0;
  std::string Why;

  static TScreen Of(TKind kind) {
    TScreen s;
    s.Kind = kind;
    return s;
  }
};

// One libdvdnav player from first play; waits are skipped, stills are not (a menu
// waits for the viewer).
class TPlayer {
 public:
  explicit TPlayer(const fs::path& root) {
    // The walk opens the folder once per path of keys; the library's notes on each
    // opening (no decryption, no device name) would bury the test's own output.
    static const dvdnav_logger_cb quiet = {[](void*, dvdnav_logger_level_t, const char*, va_list) {}};
    if (dvdnav_open2(&nav_, nullptr, &quiet, root.c_str()) == DVDNAV_STATUS_OK)
      dvdnav_set_PGC_positioning_flag(nav_, 1);
    else
      nav_ = nullptr;
  }
  ~TPlayer() {
    if (nav_) dvdnav_close(nav_);
  }
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  // Plays until the viewer is needed or a title begins.
  TScreen Watch() {
    if (!nav_) return Failed("the folder does not open");
    std::vector<uint8_t> block(DVD_VIDEO_LB_LEN);
    for (int i = 0; i < 100000; ++i) {
      int event = 0, len = 0;
      if (dvdnav_get_next_block(nav_, block.data(), &event, &len) != DVDNAV_STATUS_OK)
        return Failed(dvdnav_err_to_string(nav_));
      if (event == DVDNAV_STOP) return TScreen::Of(TScreen::Stop);
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav_);
      if (event == DVDNAV_STILL_FRAME) {
        if (!dvdnav_is_domain_vmgm(nav_)) {
          dvdnav_still_skip(nav_);
          continue;
        }
        return Menu();
      }
      if (event == DVDNAV_CELL_CHANGE && dvdnav_is_domain_vts(nav_)) {
        int32_t title = 0, part = 0;
        if (dvdnav_current_title_info(nav_, &title, &part) != DVDNAV_STATUS_OK) return Failed("no title");
        TScreen s = TScreen::Of(TScreen::Title);
        s.TitleNumber = title;
        return s;
      }
    }
    return Failed("nothing happens");
  }

  // A key on the remote, at a menu.
  TScreen Press(TKey key) {
    pci_t* pci = dvdnav_get_current_nav_pci(nav_);
    dvdnav_status_t status = DVDNAV_STATUS_ERR;
    switch (key) {
      case TKey::Up: status = dvdnav_upper_button_select(nav_, pci); break;
      case TKey::Down: status = dvdnav_lower_button_select(nav_, pci); break;
      case TKey::Left: status = dvdnav_left_button_select(nav_, pci); break;
      case TKey::Right: status = dvdnav_right_button_select(nav_, pci); break;
      case TKey::Enter: status = dvdnav_button_activate(nav_, pci); break;
    }
    if (status != DVDNAV_STATUS_OK) return Failed(std::string(Name(key)) + " does nothing: " + dvdnav_err_to_string(nav_));
    return key == TKey::Enter ? Watch() : Menu();
  }

 private:
  TScreen Failed(std::string why) {
    TScreen s = TScreen::Of(TScreen::Fault);
    s.Why = std::move(why);
    return s;
  }
  TScreen Menu() {
    TScreen s = TScreen::Of(TScreen::Menu);
    const pci_t* pci = dvdnav_get_current_nav_pci(nav_);
    dvdnav_get_current_highlight(nav_, &s.Button);
    s.Buttons = pci->hli.hl_gi.btn_ns;
    std::ostringstream page;
    for (int b = 0; b < s.Buttons && b < 36; ++b)
      for (uint8_t byte : pci->hli.btnit[b].cmd.bytes) page << int(byte) << ' ';
    s.Page = page.str();
    return s;
  }

  dvdnav_t* nav_ = nullptr;
};

// Everything a viewer reaches from first play by keys alone: every key is tried at
// every menu page and highlight met, each path of keys played afresh from first play.
struct TWalk {
  std::set<int> Titles;
  std::set<std::string> Pages;
  std::vector<std::string> Faults;  // "keys: what went wrong"
};

TWalk WalkByRemote(const fs::path& root) {
  TWalk walk;
  auto play = [&](const std::vector<TKey>& keys) {
    TPlayer player(root);
    TScreen s = player.Watch();
    for (TKey k : keys) {
      if (s.Kind != TScreen::Menu) break;
      s = player.Press(k);
    }
    return s;
  };
  auto spell = [](const std::vector<TKey>& keys) {
    std::string s = "first play";
    for (TKey k : keys) s += std::string(", ") + Name(k);
    return s;
  };
  std::set<std::pair<std::string, int>> seen;
  std::deque<std::vector<TKey>> todo{{}};
  while (!todo.empty() && seen.size() < 200) {
    const std::vector<TKey> keys = todo.front();
    todo.pop_front();
    const TScreen s = play(keys);
    switch (s.Kind) {
      case TScreen::Title: walk.Titles.insert(s.TitleNumber); continue;
      case TScreen::Stop: continue;
      case TScreen::Fault: walk.Faults.push_back(spell(keys) + ": " + s.Why); continue;
      case TScreen::Menu: break;
    }
    if (s.Button < 1 || s.Button > s.Buttons)
      walk.Faults.push_back(spell(keys) + ": button " + std::to_string(s.Button) + " of " +
                            std::to_string(s.Buttons) + " highlighted");
    walk.Pages.insert(s.Page);
    if (!seen.insert({s.Page, s.Button}).second) continue;
    for (TKey k : kKeys) {
      std::vector<TKey> next = keys;
      next.push_back(k);
      todo.push_back(std::move(next));
    }
  }
  return walk;
}

TEST(MenuRemote, ArrowsAndEnterReachEveryTitleOnEveryMenuShape) {
  test::CliRun run;
  const test::TempDir& dir = run.dir;
  std::vector<std::string> clips;
  for (int i = 1; i <= 5; ++i) {
    clips.push_back((dir / ("clip" + std::to_string(i) + ".avi")).string());
    ASSERT_TRUE(test::MakeMedia(clips.back(), "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i "
                                              "sine=d=1 -c:v mpeg4 -c:a mp2"));
  }
  // Two titles a page: pages of 2 buttons; of 4 and 3 (a "next" arrow numbered beyond
  // the buttons of the page it opens); of 4, 4 and 3.
  struct Shape {
    int titles, pages;
  } shapes[] = {{2, 1}, {3, 2}, {5, 3}};
  for (const char* standard : {"pal", "ntsc"}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(testing::Message() << standard << ", " << shape.titles << " titles");
      const std::string name = std::string(standard) + std::to_string(shape.titles);
      std::vector<std::string> args{"build"};
      args.insert(args.end(), clips.begin(), clips.begin() + shape.titles);
      // The menu first, and back to it after a title: the remote is the only way on.
      args.insert(args.end(), {"--start", "menu", "--no-sequential", "--standard", standard, "--per-page", "2",
                               "--chapters", "none", "-o", (dir / name).string()});
      ASSERT_EQ(run(args), cli::kExitOk) << run.err;
      const fs::path disc = dir / name / "clip1";
      ASSERT_TRUE(fs::exists(disc / "VIDEO_TS" / "VIDEO_TS.IFO"));

      const TWalk walk = WalkByRemote(disc);
      std::set<int> all;
      for (int t = 1; t <= shape.titles; ++t) all.insert(t);
      EXPECT_EQ(walk.Titles, all);
      EXPECT_EQ(walk.Pages.size(), static_cast<size_t>(shape.pages));
      EXPECT_EQ(walk.Faults, std::vector<std::string>{});

      // The checker holds every way into every page against the page's buttons.
      TVerifyReport report;
      std::string error;
      ASSERT_TRUE(VerifyDvd(disc, report, error)) << error;
      EXPECT_EQ(report.Errors(), 0u);
      for (const TFinding& f : report.Findings()) ADD_FAILURE() << TVerifyReport::Line(f);

      // A 4:3 menu and 4:3 titles leave a player no pan-scan or letterbox to choose.
      test::TDvdRead dvd(disc);
      ifo_handle_t* vmg = dvd.Open(0);
      ifo_handle_t* vts = dvd.Open(1);
      ASSERT_NE(vmg, nullptr);
      ASSERT_NE(vts, nullptr);
      EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.display_aspect_ratio, 0);
      EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.permitted_df, 3);
      EXPECT_EQ(vts->vtsi_mat->vts_video_attr.display_aspect_ratio, 0);
      EXPECT_EQ(vts->vtsi_mat->vts_video_attr.permitted_df, 3);
    }
  }
}

}  // namespace
}  // namespace vidoria
