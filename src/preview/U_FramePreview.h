#pragma once
// One picture of a file at a chosen moment, for the preview panel's seek slider: the
// file is opened on its own, sought back to a key picture and decoded forward to the
// picture on screen at that moment. Files without pictures, broken ones and ones that
// cannot seek give a reason, never a crash. The picture crosses to the window as our own
// planar type; how the file is decoded stays in here.

#include "common/D_QorPushPreview.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vidoria {

// A decoded picture (YUV 4:2:0), valid until the next call that gives one.
struct TPreviewPicture {
  TQorPlanarPicture planes{};
  double display_aspect = 0;  // width / height as shown; 0 when the file does not say
};

class TFramePreview {
 public:
  TFramePreview();
  ~TFramePreview();
  TFramePreview(const TFramePreview&) = delete;
  TFramePreview& operator=(const TFramePreview&) = delete;

  // False, with `error`, when the file cannot be read or holds no picture.
  bool Open(const std::filesystem::path& file, std::string& error);
  bool IsOpen() const;
  // Microseconds; 0 when unknown.
  int64_t Duration() const;
  // The picture on screen `us` microseconds after the file's start; nullptr, with
  // `error`, when none could be decoded.
  const TPreviewPicture* PictureAt(int64_t us, std::string& error);

 private:
  struct TDecoding;
  std::unique_ptr<TDecoding> decoding_;
};

}  // namespace vidoria
