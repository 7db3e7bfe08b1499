#pragma once
// How a title's source pictures become the disc's. Decoded pictures are turned upright,
// and an interlaced source's fields are kept, rebuilt into one picture each (to be woven
// again once fitted) or, for film telecined to 29.97 on a PAL disc, matched back into
// film pictures. The pictures the title chooses are then scaled between the letterbox or
// pillarbox bands that keep the source's aspect, their colours brought to the disc's
// (range, matrix, gamut, HDR tone mapping), and woven in pairs when their fields were
// rebuilt. The rate the disc's pictures are encoded at follows from the fields' work.

#include "engine/U_ColourPath.h"
#include "engine/U_MediaRules.h"
#include "engine/U_TitleFailure.h"
#include "engine/U_VideoPrefilter.h"
#include "input/U_av_inputs.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace vidoria {

struct TTitleDecisions;

class TPictureFitting {
 public:
  // An upright picture (or field) and when it starts, in µs on the source's clock.
  using TUprightOut = std::function<bool(AVFrame* picture, int64_t us)>;

  TPictureFitting(TAV_Input_Stream& stream, const TLoggingObject& log, TTitleFailure& failure)
      : stream_(stream), log_(log), failure_(failure) {}

  // Decides the bands for a source of display aspect `sourceAspect`, the fields' work
  // and the rate of the disc's pictures. False when the title ends.
  bool Open(const TTitleDecisions& d, double sourceAspect);

  const TPadding& Bands() const { return pad_; }
  // The rate the disc's pictures are encoded at.
  AVRational OutputRate() const { return outRate_; }
  // The rate upright pictures are chosen at: the fields' when they are woven again.
  AVRational ChoiceRate() const { return weave_ ? AVRational{outRate_.num * 2, outRate_.den} : outRate_; }
  // How long an upright picture lasts, nominally (a field's time when woven), in µs.
  int64_t UprightUs() const { return weave_ ? pictureUs_ / 2 : pictureUs_; }
  // The disc's pictures are interlaced, and which field comes first.
  bool Interlaced() const { return interlaced_; }
  bool TopFieldFirst() const { return topFieldFirst_; }

  // A decoded picture, its pts in `timeBase` (nullptr: the end, which gives what the
  // filters still hold): each upright picture or field it makes goes to `out`.
  bool Upright(AVFrame* decoded, AVRational timeBase, const TUprightOut& out);
  // `in` between the bands at the disc's size and in its colours. `fitted` is `in`
  // itself when it needs nothing, else a picture of its own, valid until the next call.
  bool Fit(const AVFrame& in, const AVFrame*& fitted);
  // The disc's picture from a fitted one: a reference to it, or, when weaving, the two
  // fields of this one and the one before woven; none (null) while a first field waits.
  bool Pair(const AVFrame& fitted, AvFramePtr& picture);
  // At the end: a first field still waiting, woven with itself; null when none waits.
  bool LastField(AvFramePtr& picture);

 private:
  bool IsTelecinedFilm() const;
  void NoteDolbyVision() const;
  AvFramePtr NewPicture(int code);
  void FillBands(AVFrame& p, bool all) const;
  bool PlanColours(const AVFrame& in);
  void LogColours();
  bool MakeScaler(const AVFrame& in);
  bool ScaleInto(AVFrame& view, const AVFrame& in);
  bool Weave(const AVFrame& secondField, AvFramePtr& picture);
  void MarkFields(AVFrame& picture) const;
  bool Check(int result, const char* call, int code = TTitleFailure::kNoMemory) {
    return failure_.Check(result, call, stream_.IndexInTitleSet, code);
  }
  bool Made(const void* object, const char* call, int code = TTitleFailure::kNoMemory) {
    return failure_.Made(object, call, stream_.IndexInTitleSet, code);
  }

  TAV_Input_Stream& stream_;
  const TLoggingObject& log_;
  TTitleFailure& failure_;
  int width_ = 720, height_ = 576;  // the disc's picture
  bool pal_ = true;
  TPadding pad_;
  int scaledW_ = 0, scaledH_ = 0;  // the picture between the bands
  AVRational outRate_{25, 1};
  int64_t pictureUs_ = 40000;      // a source picture's nominal length
  bool interlaced_ = false;
  bool weave_ = false;             // pictures are chosen per field and woven in pairs
  bool topFieldFirst_ = true;
  std::unique_ptr<TVideoPrefilter> prefilter_;  // upright, one picture per field or per film picture
  // The scaler, made for the source pictures of one size and format.
  SwsContextPtr sws_;
  int swsW_ = 0, swsH_ = 0, swsFormat_ = -1;
  AvFramePtr padded_;              // the disc's picture with its bands
  // Colour: planned for source pictures of one size, format and colour tags (files
  // joined in a title may differ); filters from the scaled picture to the disc's
  // colours when the scaler alone cannot.
  TColourPlan colour_;
  std::array<int, 7> colourFor_{};  // what the plan was made for
  std::unique_ptr<TVideoPrefilter> colourFilters_;
  AvFramePtr scaled_;               // the scaler's picture, before the colour filters
  int64_t colourPictures_ = 0;
  std::string colourLogged_;        // the last conversion the log was told of
  AvFramePtr firstField_;           // a fitted picture waiting for its second field
};

}  // namespace vidoria
