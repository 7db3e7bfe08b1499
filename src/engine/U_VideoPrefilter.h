#pragma once
// Turns decoded pictures upright and splits interlaced ones into one picture per field
// or matches telecined fields back into film pictures, before they are chosen for the
// disc and fitted to it. All of it is libavfilter's: the display rotation a phone
// records as a matrix (transpose, or flips for 180 degrees); bwdif, which rebuilds each
// field into a whole picture so that 50 or 59.94 fields of motion a second survive a
// vertical rescale; fieldmatch and decimate, which undo a 3:2 pulldown. The same graph
// runner carries the colour conversion of fitted pictures (U_ColourPath).

#include "input/U_AvUtils.h"

#include <memory>
#include <string>

struct AVFilterGraph;
struct AVFilterContext;

namespace vidoria {

// What becomes of an interlaced source's fields before the pictures are chosen.
enum class TFieldWork {
  kKeep,             // pictures pass whole
  kSplit,            // one picture per field
  kInverseTelecine,  // 3:2 telecined film: fields matched into film pictures, repeats dropped
};

class TVideoPrefilter {
 public:
  // `rotation`: degrees to turn the picture clockwise (0, 90, 180 or 270).
  // `frameRate`: the source's, which decimate needs to time its pictures.
  TVideoPrefilter(int rotation, TFieldWork fields, AVRational frameRate = {0, 1});
  TVideoPrefilter(int rotation, bool splitFields)
      : TVideoPrefilter(rotation, splitFields ? TFieldWork::kSplit : TFieldWork::kKeep) {}
  // Any chain of one-in, one-out filters, in libavfilter's syntax.
  explicit TVideoPrefilter(std::string chain, AVRational frameRate = {0, 1});
  ~TVideoPrefilter();
  TVideoPrefilter(const TVideoPrefilter&) = delete;
  TVideoPrefilter& operator=(const TVideoPrefilter&) = delete;

  // Whether pictures need to pass through at all.
  bool Active() const { return chain_ != "null"; }
  const std::string& Chain() const { return chain_; }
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
  std::string chain_;
  AVRational frameRate_;
  std::unique_ptr<AVFilterGraph, GraphDeleter> graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0, height_ = 0, format_ = -1;
};

// The filter chain for a rotation and the fields' work, in libavfilter's syntax; "null"
// when the pictures pass as they are.
std::string PrefilterChain(int rotation, TFieldWork fields);

}  // namespace vidoria
