#pragma once
// Turns decoded pictures upright and splits interlaced ones into one picture per field,
// before they are chosen for the disc and fitted to it. Both are libavfilter's: the
// display rotation a phone records as a matrix (transpose, or flips for 180 degrees),
// and bwdif, which rebuilds each field into a whole picture so that 50 or 59.94 fields
// of motion a second survive a vertical rescale.

#include "input/U_AvUtils.h"

#include <memory>
#include <string>

struct AVFilterGraph;
struct AVFilterContext;

namespace vidoria {

class TVideoPrefilter {
 public:
  // `rotation`: degrees to turn the picture clockwise (0, 90, 180 or 270);
  // `splitFields`: one output picture per field.
  TVideoPrefilter(int rotation, bool splitFields);
  ~TVideoPrefilter();
  TVideoPrefilter(const TVideoPrefilter&) = delete;
  TVideoPrefilter& operator=(const TVideoPrefilter&) = delete;

  // Whether pictures need to pass through at all.
  bool Active() const { return rotation_ != 0 || splitFields_; }
  // Hands a picture over (its pts in `timeBase`); nullptr ends the stream. The graph is
  // made for the first picture and made again when the picture size or format changes.
  // False with `error` set when the graph cannot be built or refuses the picture.
  bool Push(AVFrame* picture, AVRational timeBase, std::string& error);
  // The next picture out, its pts in TimeBase(); false when none is ready.
  bool Pull(AVFrame* out);
  AVRational TimeBase() const;

 private:
  bool Build(const AVFrame& picture, AVRational timeBase, std::string& error);

  struct GraphDeleter {
    void operator()(AVFilterGraph* g) const;
  };
  int rotation_;
  bool splitFields_;
  std::unique_ptr<AVFilterGraph, GraphDeleter> graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0, height_ = 0, format_ = -1;
};

// The filter chain for a rotation and field split, in libavfilter's syntax; "null" when
// the pictures pass as they are.
std::string PrefilterChain(int rotation, bool splitFields);

}  // namespace vidoria
