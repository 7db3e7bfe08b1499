#pragma once
// The subtitles of a title as the disc will show them, for a preview: the first text
// subtitle the title carries (an attached text file or a text track of the video file
// that is kept), typeset and drawn by the same code that makes the disc's sub-pictures.

#include "platform/Bitmap32.h"
#include "project/U_AuteurSettings.h"
#include "project/U_VTHelper.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vidoria {

class TSubtitlePreview {
 public:
  TSubtitlePreview();
  ~TSubtitlePreview();
  TSubtitlePreview(const TSubtitlePreview&) = delete;
  TSubtitlePreview& operator=(const TSubtitlePreview&) = delete;

  // Reads the title's first text subtitle: an attached text file with a stream kept,
  // else a kept text track of its first file, drawn in `settings`' subtitle style. False
  // when the title has none that gives events.
  bool Load(const TVideoSegmentstorage& segment, const TAuteurSettings& settings);
  // The subtitle on screen `ms` after the title's start, drawn on a transparent picture
  // of the disc's frame (720 × 576, or 720 × 480 when not `pal`); false (and `picture`
  // left empty) when none shows then. `text`, when given, gets its lines without markup.
  bool PictureAt(int64_t ms, bool pal, TBitmap32& picture, std::string* text = nullptr) const;

 private:
  struct TLoaded;
  std::unique_ptr<TLoaded> loaded_;
};

}  // namespace vidoria
