/*
 * Turns a list of titles into DVD menu pages and encodes them into a menu video. BuildPages, or
 * RenderPreview for a single picture, splits the titles into TMenuPage objects. Each page gets one
 * Box button per entry, and with two or more pages a left and a right arrow, all linked for remote
 * navigation. ComposePage paints a page's background and text overlay, and PaintFrame blends the
 * two into a picture. EncodeMenus walks the pages, setting CurrentPage for the encoder's frame and
 * subpicture callbacks, which read it. The canvas size in CanvasWidth and CanvasHeight, set before
 * composing, also decides where ButtonCentreRow places button shapes.
 */
#include "menus/U_Menu_50.h"

#include "menus/ImageFile.h"
#include "menus/U_Bitmap32Gradient.h"
#include "mux/U_VobuCollection.h"
#include "subtitles/U_SubPictureUnit.h"

#include <algorithm>
#include <cmath>

namespace vidoria {

namespace {

// White text in the named face, the starting font for buttons, items and the title.
TFont MenuFont(int size, TFontStyles style) {
  TFont f;
  f.Name = "Tahoma";
  f.Size = size;
  f.Style = style;
  f.Color = 0xFFFFFF;
  return f;
}

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundToInt(double v) { return int(std::lround(v)); }

// Four 4-bit values of pixel values 3, 2, 1, 0, from the high half of the first byte.
void PutNibbles(uint8_t* out, const std::array<uint8_t, 4>& v) {
  // Only the low nibble of each value is kept: {0, 1, 2, 3} gives 0x32 then 0x10.
  out[0] = uint8_t(((v[3] & 0xF) << 4) | (v[2] & 0xF));
  out[1] = uint8_t(((v[1] & 0xF) << 4) | (v[0] & 0xF));
}

// Even-odd test of a point against a polygon.
bool Inside(double px, double py, const std::vector<std::array<double, 2>>& poly) {
  bool in = false;
  // j trails i and starts at the last vertex, so the closing edge is tested too. An edge counts
  // when it straddles the line y = py, which also keeps horizontal edges out of the division. An
  // odd number of crossings right of px means inside.
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

}  // namespace

// Each of the three sets takes 8 bytes: select colour, select contrast, action colour and action
// contrast, two bytes apiece.
std::array<uint8_t, 24> PackButtonColors(const std::array<TButtonColorSet, 3>& sets) {
  std::array<uint8_t, 24> out{};
  for (size_t i = 0; i < sets.size(); ++i) {
    uint8_t* p = out.data() + 8 * i;
    PutNibbles(p + 0, sets[i].SelectColor);
    PutNibbles(p + 2, sets[i].SelectContrast);
    PutNibbles(p + 4, sets[i].ActionColor);
    PutNibbles(p + 6, sets[i].ActionContrast);
  }
  return out;
}

// ---- TIndexedPicture ----

TIndexedPicture::TIndexedPicture(int width, int height, uint8_t fill)
    : Width(std::max(width, 0)), Height(std::max(height, 0)), Pixels(size_t(Width) * size_t(Height), fill) {}

// Value 0 in the shape is transparent, and pixels falling outside this picture are skipped by
// Contains.
void TIndexedPicture::DrawShape(const TIndexedPicture& shape, int x, int y) {
  for (int sy = 0; sy < shape.Height; ++sy)
    for (int sx = 0; sx < shape.Width; ++sx) {
      const uint8_t v = shape.At(sx, sy);
      if (v != 0 && Contains(x + sx, y + sy)) Set(x + sx, y + sy, v);
    }
}

// Shape pixels are 1 on a background of 0. Arrows are triangles spanning the whole size x size
// square.
TIndexedPicture MakeButtonShape(TButtonShape kind, int size) {
  TIndexedPicture shape(size, size, 0);
  const double s = size;
  std::vector<std::array<double, 2>> poly;
  switch (kind) {
    case TButtonShape::Box:
      // The last row and column stay empty, so size 10 gives a 9 x 9 block.
      for (int y = 0; y < size - 1; ++y)
        for (int x = 0; x < size - 1; ++x) shape.Set(x, y, 1);
      return shape;
    case TButtonShape::ArrowLeft: poly = {{s, 0}, {0, s / 2}, {s, s}}; break;
    case TButtonShape::ArrowRight: poly = {{0, 0}, {s, s / 2}, {0, s}}; break;
    case TButtonShape::ArrowUp: poly = {{0, s}, {s / 2, 0}, {s, s}}; break;
    case TButtonShape::ArrowDown: poly = {{0, 0}, {s, 0}, {s / 2, s}}; break;
  }
  // A pixel is set when its centre lies inside the triangle.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (Inside(x + 0.5, y + 0.5, poly)) shape.Set(x, y, 1);
  return shape;
}

// ---- TMenuButton ----

TMenuButton::TMenuButton(TMenuPage* page) : Page(page), Font(MenuFont(18, fsBold)) {}

// The shape sits left of the text start xc, with a 10 pixel gap. With width 720, X 0.1 and a 16 x
// 15 shape, xc is 72, Left 46, Right 63, Top yc - 7 and Bottom yc + 9.
TButtonRect TMenuButton::RectAt(int width, int yc) const {
  const int w = Shape.Width, h = Shape.Height;
  const int xc = RoundToInt(double(width) * double(X));
  TButtonRect r;
  r.Left = xc - (w + 10);
  r.Right = r.Left + w + 1;
  r.Top = yc - h / 2;
  r.Bottom = yc + h - h / 2 + 1;
  return r;
}

// ---- TMenuPage ----

TMenuPage::TMenuPage(TDVD_Menu_collection* collection)
    : Collection(collection), ButtonColors(PackButtonColors(kMenuButtonColorSets)) {}

// Entry k of page p jumps to title e * p + k + 1, counting from 1. Entries are spread over
// 0.1..0.9 of the height: with 4 per page, Y runs 0.26, 0.42, 0.58, 0.74.
void TMenuPage::SetEntries(const std::vector<std::string>& names) {
  buttons_.clear();
  EntryCount = int(names.size());
  const int e = Collection->EntriesPerPage();
  const int p = PageIndex;
  const TMenuPgcLayout layout = Collection->PgcLayout();
  const int pages = layout.Pages;
  const int n = int(names.size());

  for (int k = 0; k < n; ++k) {
    auto b = std::make_unique<TMenuButton>(this);
    b->Font = Collection->ItemsFont;
    b->Text = names[size_t(k)];
    b->Target = uint16_t(layout.TitlePgc(e * p + k + 1));
    b->Y = 0.8f / float(e + 1) * float(k + 1) + 0.1f;
    b->ShapeKind = TButtonShape::Box;
    b->Shape = MakeButtonShape(TButtonShape::Box);
    JumpManagerPgc(b->Command, b->Target);
    buttons_.push_back(std::move(b));
  }
  // Up and Down wrap around the entries, and Left and Right stay on the button until arrows exist.
  for (int k = 0; k < n; ++k) {
    TMenuButton& b = *buttons_[size_t(k)];
    // (k − 1) mod n taken into 0..n − 1, so the first entry's upper neighbour is the last.
    b.Up = buttons_[size_t((k + n - 1) % n)].get();
    b.Down = buttons_[size_t((k + 1) % n)].get();
    b.Left = b.Right = &b;
  }
  // One page, or no entries, gets no arrows.
  if (pages < 2 || n == 0) return;

  auto prev = std::make_unique<TMenuButton>(this);
  auto next = std::make_unique<TMenuButton>(this);
  prev->X = 0.12f;
  prev->Y = 0.9f;
  prev->ShapeKind = TButtonShape::ArrowLeft;
  prev->Shape = MakeButtonShape(TButtonShape::ArrowLeft);
  // Turning back from the first page wraps to the last, and forward from the last wraps to page 0.
  const int prevPage = IsFirst ? pages - 1 : p - 1;
  prev->Target = uint16_t(TMenuPgcLayout::PagePgc(prevPage));
  next->X = 0.88f;
  next->Y = 0.9f;
  next->ShapeKind = TButtonShape::ArrowRight;
  next->Shape = MakeButtonShape(TButtonShape::ArrowRight);
  next->Target = uint16_t(TMenuPgcLayout::PagePgc(IsLast ? 0 : p + 1));
  // From either arrow, Up goes to the last entry and Down to the first.
  for (TMenuButton* a : {prev.get(), next.get()}) {
    a->Up = buttons_[size_t(n - 1)].get();
    a->Down = buttons_[0].get();
  }
  // A player keeps the highlighted button's number when the page changes, and the new
  // page may have fewer buttons: a highlight beyond them leaves the remote with nothing
  // to move or press. So each arrow names the button to highlight on arrival: turning
  // forward starts at the first entry, turning back lands on the earlier page's "next"
  // arrow (its last button), the one that leads here again.
  HighlightAndLinkPgc(prev->Command, uint8_t(Collection->EntriesOnPage(prevPage) + 2), prev->Target);
  // A page's buttons are numbered entries first, then prev, then next, so an earlier page with 4
  // entries has its next arrow at 4 + 2 = 6.
  HighlightAndLinkPgc(next->Command, 1, next->Target);
  // With only two arrows, Left and Right on either one lead to the other.
  prev->Left = prev->Right = next.get();
  next->Left = next->Right = prev.get();
  for (int k = 0; k < n; ++k) {
    buttons_[size_t(k)]->Left = prev.get();
    buttons_[size_t(k)]->Right = next.get();
  }
  // This push order sets the button numbers that the highlight links and the +2 above depend on.
  buttons_.push_back(std::move(prev));
  buttons_.push_back(std::move(next));
}

// Gives the 1-based position in buttons_. A null neighbour means the button itself, and 0 is
// returned only when self is not on this page.
int TMenuPage::ButtonNumber(const TMenuButton* b, const TMenuButton& self) const {
  if (!b) b = &self;
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].get() == b) return int(i) + 1;
  // A neighbour from another page cannot be named here; fall back to the button itself.
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].get() == &self) return int(i) + 1;
  return 0;
}

TButtonRect TMenuPage::ButtonRect(const TMenuButton& b) const {
  return b.RectAt(Collection->PageWidth(), Collection->ButtonCentreRow(b.Y));
}

// Rectangles are clamped to the frame, then each neighbour becomes a button number for the
// player's navigation table.
TNavHighlight TMenuPage::NavHighlight() const {
  TNavHighlight h;
  h.ColourTable = ButtonColors;
  const int maxX = Collection->PageWidth() - 1;
  const int maxY = Collection->FrameHeight() - 1;
  for (const auto& bp : buttons_) {
    const TMenuButton& b = *bp;
    const TButtonRect r = ButtonRect(b);
    TNavButton nb;
    nb.Colour = b.ColorTable;
    nb.AutoAction = b.AutoAction;
    nb.XStart = uint16_t(std::clamp(r.Left, 0, maxX));
    nb.XEnd = uint16_t(std::clamp(r.Right, 0, maxX));
    // ButtonCentreRow subtracted kHighlightTop, so adding it back gives frame rows, matching the
    // highlight picture placed at Y = kHighlightTop.
    nb.YStart = uint16_t(std::clamp(r.Top + kHighlightTop, 0, maxY));
    nb.YEnd = uint16_t(std::clamp(r.Bottom + kHighlightTop, 0, maxY));
    nb.Up = uint8_t(ButtonNumber(b.Up, b));
    nb.Down = uint8_t(ButtonNumber(b.Down, b));
    nb.Left = uint8_t(ButtonNumber(b.Left, b));
    nb.Right = uint8_t(ButtonNumber(b.Right, b));
    nb.Command = b.Command;
    h.Buttons.push_back(nb);
  }
  return h;
}

// ---- TDVD_Menu_collection ----

TDVD_Menu_collection::TDVD_Menu_collection(bool pal)
    : ItemsFont(MenuFont(18, fsBold)), TitleFont(MenuFont(22, fsBold | fsUnderline)), pal_(pal) {}

void TDVD_Menu_collection::SetStandard(bool pal) { pal_ = pal; }

// Any change drops the built pages, so BuildPages must run again, while an unchanged count keeps
// them.
void TDVD_Menu_collection::SetEntriesPerPage(int n) {
  n = std::clamp(n, kMenuMinEntriesPerPage, kMenuMaxEntriesPerPage);
  if (n == entriesPerPage_) return;
  entriesPerPage_ = n;
  pages_.clear();
}

bool TDVD_Menu_collection::LoadBackground() {
  // Cleared first, so a missing or unreadable file leaves ComposePage drawing the gradient.
  background_.SetSize(0, 0);
  if (BackgroundFile.empty()) return false;
  std::string reason;
  if (!LoadImageFile(BackgroundFile, background_, reason)) {
    LogFmt(EVT_WARNING, "The menu background \"%s\" cannot be used (%s); a gradient is shown instead",
           BackgroundFile.string(), reason);
    return false;
  }
  return true;
}

int TDVD_Menu_collection::EntriesOnPage(int pageIndex) const {
  if (pageIndex < 0) return 0;
  // With 10 entries and 4 per page, pages 0, 1, 2 and 3 hold 4, 4, 2 and 0.
  return std::clamp(entryCount_ - pageIndex * entriesPerPage_, 0, entriesPerPage_);
}

TMenuPgcLayout TDVD_Menu_collection::LayoutFor(int titles, int entriesPerPage) {
  const int e = std::clamp(entriesPerPage, kMenuMinEntriesPerPage, kMenuMaxEntriesPerPage);
  titles = std::max(titles, 0);
  // Pages round up: 10 titles at 4 per page give 13 / 4 = 3.
  return {(titles + e - 1) / e, titles};
}

void TDVD_Menu_collection::LogTooLarge(const TLoggingObject& log, const TMenuPgcLayout& layout) {
  log.LogFmt(EVT_ERROR, "A menu of %d titles on %d pages needs %d program chains; a DVD menu holds at most %d",
             layout.Titles, layout.Pages, layout.PgcCount(), TMenuPgcLayout::kMaxPgcs);
}

// Returns the page count, or 0 after logging when there are no titles or too many program chains.
int TDVD_Menu_collection::BuildPages(const std::vector<std::string>& titles) {
  pages_.clear();
  entryCount_ = 0;
  if (titles.empty()) {
    Log(EVT_ERROR, "The menu has no titles");
    return 0;
  }
  const int e = entriesPerPage_;
  const int n = int(titles.size());
  const TMenuPgcLayout layout = LayoutFor(n, e);
  const int pageCount = layout.Pages;
  if (!layout.Fits()) {
    LogTooLarge(*this, layout);
    return 0;
  }
  // Set before SetEntries runs, because the prev arrow's link reads EntriesOnPage.
  entryCount_ = n;
  LoadBackground();
  for (int p = 0; p < pageCount; ++p) {
    auto page = std::make_unique<TMenuPage>(this);
    page->PageIndex = p;
    page->IsFirst = p == 0;
    page->IsLast = p == pageCount - 1;
    pages_.push_back(std::move(page));
  }
  for (int p = 0; p < pageCount; ++p) {
    const auto first = titles.begin() + ptrdiff_t(p) * e;
    // Page p takes titles [p * e, min((p + 1) * e, n)).
    const auto last = titles.begin() + std::min<ptrdiff_t>(ptrdiff_t(p + 1) * e, n);
    pages_[size_t(p)]->SetEntries(std::vector<std::string>(first, last));
  }
  return pageCount;
}

// With no titles, one empty page is still built, so the background and title can be previewed.
TMenuPreview TDVD_Menu_collection::RenderPreview(const std::vector<std::string>& titles, int page) {
  TMenuPreview preview;
  if (titles.empty()) {
    pages_.clear();
    entryCount_ = 0;
    LoadBackground();
    auto only = std::make_unique<TMenuPage>(this);
    only->IsFirst = only->IsLast = true;
    pages_.push_back(std::move(only));
    pages_.front()->SetEntries({});
  } else if (BuildPages(titles) == 0) {
    return preview;
  }
  preview.PageCount = PageCount();
  // At least one page exists here, so the clamp range is never empty.
  preview.Page = std::clamp(page, 0, PageCount() - 1);
  CanvasWidth = 720;
  CanvasHeight = 540;
  TMenuPage& shown = Page(preview.Page);
  // A failed compose returns a wholly empty preview, without the page count.
  if (!ComposePage(shown, CanvasWidth, CanvasHeight)) return {};
  PaintFrame(shown, preview.Picture, 255);
  return preview;
}

// y is a fraction of the canvas height. With canvas 540, y 0.5 and a 576-row frame, the canvas row
// is 270, and 270 * 576 / 540 = 288, less kHighlightTop.
int TDVD_Menu_collection::ButtonCentreRow(float y) const {
  const int canvasH = std::max(CanvasHeight, 1);
  const int canvasRow = RoundToInt(double(canvasH) * double(y));
  return RoundToInt(double(canvasRow) * FrameHeight() / canvasH) - kHighlightTop;
}

// Picks the centred part of a bw x bh image that, scaled, fills w x h with its aspect kept. For
// 1920 x 1080 onto 720 x 540, s becomes 0.5 and the result is 240, 0, 1440 x 1080.
TRect CoverSourceRect(int bw, int bh, int w, int h) {
  if (bw <= 0 || bh <= 0 || w <= 0 || h <= 0) return {};
  double s = double(w) / bw;
  if (RoundToInt(bh * s) < h) s = double(h) / bh;
  int d = RoundToInt(w / s), e = RoundToInt(h / s);
  int left = (bw - d) / 2, top = (bh - e) / 2;
  if (d > bw) {
    left = 0;
    d = bw;
  }
  if (e > bh) {
    top = 0;
    e = bh;
  }
  return RectOf(left, top, d, e);
}

// Only a bad canvas size returns false; text that cannot be drawn just logs a warning.
bool TDVD_Menu_collection::ComposePage(TMenuPage& page, int width, int height) {
  if (width <= 0 || height <= 0 || width > TBitmap32::kMaxSide || height > TBitmap32::kMaxSide) {
    LogFmt(EVT_ERROR, "Invalid menu canvas size %d x %d", width, height);
    return false;
  }
  if (background_.Empty()) {
    page.Background.SetSize(width, height);
    TBitmap32Gradient gradient(page.Background);
    gradient.SetStartColor(0xFF0000FF);
    gradient.SetEndColor(0xFFFFFFFF);
    gradient.SetSteps(100);
    gradient.Paint();
  } else if (background_.Width() == width && background_.Height() == height) {
    page.Background = background_;
  } else {
    page.Background =
        background_.Resampled(CoverSourceRect(background_.Width(), background_.Height(), width, height), width, height);
  }
  // The overlay starts fully transparent, so only drawn text covers the background.
  page.Overlay.SetSize(width, height, 0);

  bool ok = true;
  TShadowedText text;
  if (!MenuTitle.empty()) {
    text.Font = TitleFont;
    text.Text = MenuTitle;
    ok &= text.DrawCentered(page.Overlay, width / 2, RoundToInt(height * 0.1));
  }
  for (size_t i = 0; i < page.ButtonCount(); ++i) {
    const TMenuButton& b = page.Button(i);
    if (b.Text.empty()) continue;
    text.Font = b.Font;
    text.Text = b.Text;
    const int x = RoundToInt(double(width) * double(b.X));
    // Text may run until 50 pixels short of the right edge.
    ok &= text.DrawLeft(page.Overlay, x, RoundToInt(double(height) * double(b.Y)), width - x - 50);
  }
  if (PageCount() > 1) {
    text.Font = ItemsFont;
    text.Text = std::to_string(page.PageIndex + 1) + " / " + std::to_string(PageCount());
    ok &= text.DrawCentered(page.Overlay, width / 2, RoundToInt(height * 0.9));
  }
  if (!ok) Log(EVT_WARNING, "Some menu texts could not be drawn: no usable font");
  return true;
}

// The canvas is sized from the background only when it is empty. The background is drawn at
// backgroundAlpha over opaque black, which makes the fade-in, and the overlay always at full
// strength.
void TDVD_Menu_collection::PaintFrame(const TMenuPage& page, TBitmap32& canvas, uint8_t backgroundAlpha) const {
  if (canvas.Empty()) canvas.SetSize(page.Background.Width(), page.Background.Height());
  canvas.Clear(0xFF000000);
  page.Background.DrawTo(canvas, 0, 0, backgroundAlpha);
  page.Overlay.DrawTo(canvas, 0, 0, 255);
}

// A fresh highlight picture of 0 gets each button's shape as 1 at its rectangle's top left.
void TDVD_Menu_collection::BuildHighlight(TMenuPage& page) const {
  page.Highlight = TIndexedPicture(PageWidth(), PageHeight(), 0);
  for (size_t i = 0; i < page.ButtonCount(); ++i) {
    const TMenuButton& b = page.Button(i);
    const TButtonRect r = page.ButtonRect(b);
    page.Highlight.DrawShape(b.Shape, r.Left, r.Top);
  }
}

bool TDVD_Menu_collection::BuildHighlightUnit(TMenuPage& page, TEncodedSubpicture& unit) {
  BuildHighlight(page);
  TSpuPicture picture;
  picture.X = 0;
  picture.Y = kHighlightTop;
  picture.Width = page.Highlight.Width;
  picture.Height = page.Highlight.Height;
  picture.Stride = page.Highlight.Width;
  for (size_t j = 0; j < 4; ++j) {
    const TColor32 c = page.PagePalette[page.HighlightIndex[j]];
    // The stored alpha is inverted into the top byte: HighlightAlpha 0 gives 0xFF.
    picture.Colours[j] = (uint32_t(255 - page.HighlightAlpha[j]) << 24) | (c & 0x00FFFFFFu);
  }
  picture.Pixels = page.Highlight.Pixels;
  TSubPicture request;
  request.Start = 0;
  request.Stop = 0;
  request.Pictures = std::span<const TSpuPicture>(&picture, 1);
  request.Forced = true;
  request.Pal = pal_;
  TSPUH spu(*MenuPalette);
  spu.LogCallback = LogCallback;
  spu.Owner = &page;
  const size_t size = spu.Build(request);
  if (size == 0) {
    LogFmt(EVT_ERROR, "The highlight of menu page %d could not be built", page.PageIndex + 1);
    return false;
  }
  // Only the first size bytes of the builder's buffer form the unit.
  unit.Data.assign(spu.Data().begin(), spu.Data().begin() + ptrdiff_t(size));
  unit.Highlight = std::make_shared<const TNavHighlight>(page.NavHighlight());
  return true;
}

std::shared_ptr<TVobuCollection> TDVD_Menu_collection::EncodeMenus(const std::filesystem::path& file,
                                                                   bool widescreen) {
  if (pages_.empty()) {
    Log(EVT_ERROR, "The menu has no pages");
    return nullptr;
  }
  // 250 frames at PAL's 25 per second and 300 at NTSC's roughly 30 per second both last about ten
  // seconds.
  const int framesPerPage = pal_ ? 250 : 300;
  std::shared_ptr<TVobuCollection> vobus;
  {
    TFFMpeg_encoder encoder(MenuPalette);
    encoder.LogCallback = LogCallback;
    encoder.ResetDefaults();
    encoder.SetScale(1.0);
    encoder.SetAudioDisabled(true);
    encoder.SetVideoBitrate(VideoBitrate);
    encoder.SetQuality(Quality);
    encoder.OnProgress = OnProgress;
    encoder.SetVideoStandard(pal_ ? "pal" : "ntsc");
    encoder.SetAspectRatio(widescreen ? 16.0 / 9.0 : 4.0 / 3.0);
    encoder.SetCanvasFromWidth(true);
    std::error_code ec;
    // A file that does not exist leaves ec clear, and only a real failure stops here.
    std::filesystem::remove(file, ec);
    if (ec) {
      LogFmt(EVT_ERROR, "\"%s\" cannot be replaced: %s", file.string(), ec.message());
      return nullptr;
    }
    encoder.Cluster().AddFile(file, TFFMpeg_encoder::kMaxMenuVobSize);
    encoder.SetClosedGop(true);
    encoder.SetSubpictureStreamCount(1);
    encoder.SetSubpictureLanguage(0, "");
    encoder.SetAudioStreamCount(0);
    encoder.SetIntraOnly(false);
    // Taken from the encoder so that ComposePage and ButtonCentreRow use the encoded size.
    CanvasWidth = encoder.CanvasWidth();
    CanvasHeight = encoder.CanvasHeight();

    bool cancelled = false;
    bool unitFailed = false;
    const TMenuPage* paintedPage = nullptr;
    int paintedAlpha = -1;
    encoder.OnFrame = [&](int64_t k, bool& stop, uint8_t&, uint16_t&, TBitmap32& canvas, int64_t) {
      if (Cancelled && Cancelled()) {
        cancelled = stop = true;
        return;
      }
      // Once the fade-in is over every picture of the page is the same: the canvas the
      // encoder hands back still holds it, so it is painted again only when it changes.
      const uint8_t alpha = uint8_t(std::min<int64_t>(2 * (k + 1), 255));
      if (CurrentPage == paintedPage && alpha == paintedAlpha && !canvas.Empty()) return;
      PaintFrame(*CurrentPage, canvas, alpha);
      paintedPage = CurrentPage;
      paintedAlpha = alpha;
    };
    encoder.OnSubpicture = [&](int64_t k, int, TEncodedSubpicture& unit) {
      // A highlight unit is supplied only when k is 3; every other call adds none.
      if (k != 3) return false;
      if (!BuildHighlightUnit(*CurrentPage, unit)) {
        unitFailed = true;
        return false;
      }
      return true;
    };

    for (auto& page : pages_) {
      // Both callbacks read CurrentPage, so it must be set before Encode.
      CurrentPage = page.get();
      encoder.SetFrameCount(framesPerPage);
      if (!ComposePage(*page, CanvasWidth, CanvasHeight)) return nullptr;
      std::array<TRgb, 16> colours;
      // The encoder and the subpicture builder share MenuPalette, so each page's colours are
      // loaded before that page is encoded.
      for (size_t j = 0; j < 16; ++j) colours[j] = TRgb::FromRgb(page->PagePalette[j] & 0xFFFFFF);
      MenuPalette->Load16(colours);
      const bool ok = encoder.Encode(uint16_t(page->PageIndex + 1));
      // The layers are not needed once the page is in the file.
      page->Background = TBitmap32();
      page->Overlay = TBitmap32();
      if (cancelled) {
        Log(EVT_WARNING, "Menu encoding cancelled");
        return nullptr;
      }
      if (!ok || unitFailed) {
        LogFmt(EVT_ERROR, "Menu page %d could not be encoded", page->PageIndex + 1);
        return nullptr;
      }
    }
    CurrentPage = nullptr;
    vobus = encoder.DetachVobuCollection();
  }

  // The closing still is encoded into the same file after the encoder's block has ended and its
  // VOBUs were detached.
  TStill_Encoder still;
  still.LogCallback = LogCallback;
  if (!still.Encode(file, vobus, pal_, widescreen)) {
    Log(EVT_ERROR, "The closing still of the menu could not be encoded");
    return nullptr;
  }
  return vobus;
}

}  // namespace vidoria
