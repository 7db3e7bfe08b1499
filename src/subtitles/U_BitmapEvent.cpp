/*
 * Turns one bitmap subtitle event into a DVD subpicture unit. TBitmapRect stores each rect's
 * palette indexes as run-length rows. ReduceBitmapEvent scales every rect from the event canvas
 * into the picture area, merges them into one bounding box, drops faint pixels, and reduces the
 * colours to four: transparent plus the three used most. BuildBitmapUnit adds those colours to the
 * shared DVD palette, rounds the duration to whole frames and has TSPUH encode the result.
 */
#include "subtitles/U_BitmapEvent.h"

#include <algorithm>
#include <climits>
#include <map>

namespace vidoria {
namespace {

// Pixels less opaque than this are left out: anti-aliased fringes fade into the video.
constexpr uint32_t kMinVisibleAlpha = 128;

uint32_t Alpha(uint32_t argb) { return argb >> 24; }

// The squared difference summed over all four bytes, alpha included.
int64_t Distance(uint32_t a, uint32_t b) {
  int64_t d = 0;
  for (int shift : {0, 8, 16, 24}) {
    const int64_t x = static_cast<int64_t>((a >> shift) & 0xFF) - static_cast<int64_t>((b >> shift) & 0xFF);
    d += x * x;
  }
  return d;
}

// Canvas coordinate `c` of a canvas `canvas` wide on an output span `span` wide.
int64_t Scale(int64_t c, int64_t span, int64_t canvas) { return c * span / canvas; }

}  // namespace

// Runs stop at 255 because the count is one byte, so a row of 300 equal pixels becomes runs of 255
// and 45. rowStart_ records each row's first run so that ExpandRow can start there.
void TBitmapRect::SetPixels(const uint8_t* pixels, int width, int height, int stride) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  runs_.clear();
  rowStart_.assign(static_cast<size_t>(height_), 0);
  for (int y = 0; y < height_; ++y) {
    rowStart_[static_cast<size_t>(y)] = static_cast<uint32_t>(runs_.size());
    const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width_;) {
      int n = 1;
      while (x + n < width_ && n < 255 && row[x + n] == row[x]) ++n;
      runs_.push_back({static_cast<uint8_t>(n), row[x]});
      x += n;
    }
  }
}

// out must hold width_ bytes. A row outside the rect leaves out untouched.
void TBitmapRect::ExpandRow(int y, uint8_t* out) const {
  if (y < 0 || y >= height_) return;
  size_t r = rowStart_[static_cast<size_t>(y)];
  for (int x = 0; x < width_; ++r) {
    std::fill_n(out + x, runs_[r].count, runs_[r].index);
    x += runs_[r].count;
  }
}

TSttPictureArea FullPictureArea(bool pal) {
  TSttPictureArea area;
  area.Height = pal ? 576 : 480;
  return area;
}

bool ReduceBitmapEvent(const TBitmapEvent& event, const TSttPictureArea& area, TFourColourPicture& out) {
  out = TFourColourPicture{};
  // Canvas and area spans are at least 1, so an empty size cannot divide by zero in Scale.
  const int64_t cw = std::max(event.CanvasWidth, 1), ch = std::max(event.CanvasHeight, 1);
  const int64_t aw = std::max(area.Width - area.Left - area.Right, 1);
  const int64_t ah = std::max(area.Height - area.Top - area.Bottom, 1);
  // The output box of each rect, clipped to the picture.
  struct TBox {
    int x0, y0, x1, y1;
  };
  std::vector<TBox> boxes;
  TBox all{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const TBitmapRect& r : event.Rects) {
    // Example: a 1920-wide canvas on a 720-wide area at left 0 maps a rect at x 960, 100 wide, to
    // x0 360 and x1 1060*720/1920 = 397.
    TBox b{static_cast<int>(area.Left + Scale(r.X, aw, cw)), static_cast<int>(area.Top + Scale(r.Y, ah, ch)),
           static_cast<int>(area.Left + Scale(int64_t{r.X} + r.Width() + 0, aw, cw)),
           static_cast<int>(area.Top + Scale(int64_t{r.Y} + r.Height(), ah, ch))};
    b.x0 = std::clamp(b.x0, 0, area.Width);
    b.x1 = std::clamp(b.x1, 0, area.Width);
    b.y0 = std::clamp(b.y0, 0, area.Height);
    b.y1 = std::clamp(b.y1, 0, area.Height);
    // Empty boxes are kept as well, so boxes[i] stays aligned with event.Rects[i].
    boxes.push_back(b);
    if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
    all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
  }
  if (all.x0 >= all.x1 || all.y0 >= all.y1) return false;

  // The scaled event in colours, 0 standing for transparent.
  const int w = all.x1 - all.x0, h = all.y1 - all.y0;
  std::vector<uint32_t> colours(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  std::map<uint32_t, int64_t> used;
  std::vector<uint8_t> row;
  for (size_t i = 0; i < event.Rects.size(); ++i) {
    const TBitmapRect& r = event.Rects[i];
    const TBox& b = boxes[i];
    row.resize(static_cast<size_t>(r.Width()));
    int expanded = -1;
    for (int y = b.y0; y < b.y1; ++y) {
      // Each output pixel is mapped back to a source pixel by scaling the other way.
      const int sy = static_cast<int>(Scale(y - area.Top, ch, ah)) - r.Y;
      if (sy < 0 || sy >= r.Height()) continue;
      // The last expanded source row is reused while upscaling repeats it.
      if (sy != expanded) r.ExpandRow(sy, row.data());
      expanded = sy;
      for (int x = b.x0; x < b.x1; ++x) {
        const int sx = static_cast<int>(Scale(x - area.Left, cw, aw)) - r.X;
        if (sx < 0 || sx >= r.Width()) continue;
        const uint32_t c = r.Colours[row[static_cast<size_t>(sx)]];
        if (Alpha(c) < kMinVisibleAlpha) continue;
        // Contrast has 16 steps on a disc: colours that differ below that are one.
        const uint32_t key = (c & 0xF0FFFFFFu) | 0x0F000000u;
        colours[static_cast<size_t>(y - all.y0) * static_cast<size_t>(w) + static_cast<size_t>(x - all.x0)] = key;
        ++used[key];
      }
    }
  }
  if (used.empty()) return false;

  // The three colours used most, most used first.
  std::vector<std::pair<uint32_t, int64_t>> byUse(used.begin(), used.end());
  // The stable sort keeps tied colours in ascending key order, as the map holds them.
  std::stable_sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const size_t kept = std::min<size_t>(byUse.size(), 3);
  out.Picture.Colours = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  std::map<uint32_t, uint8_t> value;
  for (size_t k = 0; k < kept; ++k) {
    const uint32_t c = byUse[k].first;
    // The top byte holds 255 minus the alpha, so opaque white 0xFFFFFFFF becomes 0x00FFFFFF.
    // Unused slots keep 0xFF000000.
    out.Picture.Colours[k + 1] = ((255 - Alpha(c)) << 24) | (c & 0xFFFFFF);
    value[c] = static_cast<uint8_t>(k + 1);
  }
  // Every colour past the third goes to the nearest kept colour by Distance. Ties keep the lower
  // index.
  for (size_t k = kept; k < byUse.size(); ++k) {
    uint8_t best = 1;
    for (size_t j = 0; j < kept; ++j)
      if (Distance(byUse[k].first, byUse[j].first) < Distance(byUse[k].first, byUse[best - 1].first))
        best = static_cast<uint8_t>(j + 1);
    value[byUse[k].first] = best;
  }

  out.Pixels.resize(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) out.Pixels[i] = colours[i] ? value[colours[i]] : 0;
  out.Picture.X = all.x0;
  out.Picture.Y = all.y0;
  out.Picture.Width = w;
  out.Picture.Height = h;
  out.Picture.Stride = w;
  out.Picture.Pixels = out.Pixels;
  return true;
}

bool BuildBitmapUnit(const TBitmapEvent& event, const TSttPictureArea& area, bool pal, int64_t durationMs,
                     TDVDPalette& palette, const TLoggingObject& log, std::vector<uint8_t>& unit) {
  TFourColourPicture picture;
  if (!ReduceBitmapEvent(event, area, picture)) return false;
  // A top byte of 0xFF appears only in unused slots, because kept colours have an alpha of at
  // least 128. Only the used colours reach the palette.
  for (size_t k = 1; k < 4; ++k)
    if (picture.Picture.Colours[k] >> 24 != 0xFF) palette.Add(TRgb::FromRgb(picture.Picture.Colours[k] & 0xFFFFFF));
  // The stop command counts whole frames, dropping a partial one; picture tracks stop on
  // a frame of their own video, so the nearest whole frame is the stop they meant.
  const int64_t frameUs = pal ? 40000 : 33367;
  // Example: 2000 ms with NTSC gives (2000000 + 16683) / 33367 = 60 frames, shown for 2002 ms. A
  // positive duration under half a frame still shows one frame, and zero or less shows none.
  const int64_t frames = (durationMs * 1000 + frameUs / 2) / frameUs;
  const int64_t shownMs = durationMs > 0 ? std::max<int64_t>(frames, 1) * frameUs / 1000 : 0;
  TSubPicture request;
  request.Start = 0;
  request.Stop = static_cast<uint32_t>(std::clamp<int64_t>(shownMs, 0, UINT32_MAX));
  request.Pictures = std::span(&picture.Picture, 1);
  request.Forced = event.Forced;
  request.Pal = pal;
  TSPUH spu(palette);
  spu.LogCallback = log.LogCallback;
  if (spu.Build(request) == 0) return false;
  unit = spu.Data();
  return true;
}

}  // namespace vidoria
