#pragma once
// One picture of a file at a chosen moment, for the preview panel's seek slider: the
// file is opened on its own, sought back to a key picture and decoded forward to the
// picture on screen at that moment. Files without pictures, broken ones and ones that
// cannot seek give a reason, never a crash.

#include "input/U_av_inputs.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vidoria {

class TFramePreview {
 public:
  // False, with `error`, when the file cannot be read or holds no picture.
  bool Open(const std::filesystem::path& file, std::string& error);
  bool IsOpen() const { return input_ && input_->IsOpen(); }
  // Microseconds; 0 when unknown.
  int64_t Duration() const;
  // The picture on screen `us` microseconds after the file's start (YUV 4:2:0, valid
  // until the next call); nullptr, with `error`, when none could be decoded.
  const AVFrame* PictureAt(int64_t us, std::string& error);

 private:
  std::unique_ptr<TAv_input_file> input_;
  AvFramePtr held_ = MakeFrame();
};

}  // namespace vidoria
