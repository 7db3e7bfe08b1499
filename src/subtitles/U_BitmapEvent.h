#pragma once
// Subtitle events that arrive as pictures (DVD sub-pictures, DVB subtitles and PGS
// tracks inside a video file). They are kept as palette pictures on the canvas they
// were drawn for and become sub-picture units only when the title is converted, since
// only then are the title's picture size, bands and standard known.

#include "common/U_DVDPalette.h"
#include "subtitles/U_SubPictureUnit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vidoria {

// One palette picture of an event, placed on the event's canvas. Its rows are stored
// run-length coded: most of a subtitle picture is transparent.
class TBitmapRect {
 public:
  int X = 0, Y = 0;                     // on the canvas
  std::array<uint32_t, 256> Colours{};  // 0xAARRGGBB, alpha 255 opaque

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Takes width x height palette indices, rows `stride` bytes apart.
  void SetPixels(const uint8_t* pixels, int width, int height, int stride);
  // The `Width()` indices of row `y` into `out`.
  void ExpandRow(int y, uint8_t* out) const;

 private:
  struct TRun {
    uint8_t count;  // 1..255
    uint8_t index;
  };
  int width_ = 0, height_ = 0;
  std::vector<TRun> runs_;
  std::vector<uint32_t> rowStart_;  // first run of each row
};

struct TBitmapEvent {
  int CanvasWidth = 720, CanvasHeight = 576;
  bool Forced = false;  // shown even when the viewer turned subtitles off
  std::vector<TBitmapRect> Rects;
};

struct TPictureCue {
  int64_t Start = 0;     // ms from the file's start
  int64_t Duration = 0;  // ms; 0 when nothing ends it (shown until the next unit)
  std::shared_ptr<const TBitmapEvent> Event;
};

// Where the title's picture shows the source: its size and the bands around the source.
struct TSttPictureArea {
  int Width = 720, Height = 576;
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The full frame of a standard without bands.
TSttPictureArea FullPictureArea(bool pal);

// An event scaled onto the title's picture and reduced to four pixel values.
struct TFourColourPicture {
  std::vector<uint8_t> Pixels;
  TSpuPicture Picture;  // refers to Pixels
};

// Scales `event` from its canvas onto the part of `area` between the bands (nearest
// pixel) and reduces it to four values: 0 for what is (nearly) transparent, 1 to 3 for
// the visible colours used most, every other visible colour taking the nearest of
// those. The picture covers the visible pixels only. False when none is visible.
bool ReduceBitmapEvent(const TBitmapEvent& event, const TSttPictureArea& area, TFourColourPicture& out);

// Reduces, adds the picture's colours to `palette` while it has room, and encodes the
// unit, shown for `durationMs` (0: until the next unit). False when there is nothing
// to show or the encoder refuses the unit (it logs through `log`).
bool BuildBitmapUnit(const TBitmapEvent& event, const TSttPictureArea& area, bool pal, int64_t durationMs,
                     TDVDPalette& palette, const TLoggingObject& log, std::vector<uint8_t>& unit);

}  // namespace vidoria
