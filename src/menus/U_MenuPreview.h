#pragma once
// A menu page drawn as the disc will show it, for a window's preview. Plain pixels, so
// that a front end can show it without knowing how menus are encoded.

#include "platform/Bitmap32.h"

namespace vidoria {

struct TMenuPreview {
  TBitmap32 Picture;  // the 4:3 canvas, 720 × 540; empty when nothing could be drawn
  int Page = 0;       // the page drawn, after clamping
  int PageCount = 0;
};

}  // namespace vidoria
