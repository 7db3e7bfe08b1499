#pragma once
// How a title's conversion ends when the media library refuses something. Every result
// of a library call in the title's units comes here: a negative one (or an object that
// was not made) is logged with the call that failed and the library's reason, and the
// title ends with its error code. The first failure is the one the title reports: what
// fails after it is its consequence.

#include "app/U_LogConsts.h"

namespace vidoria {

class TTitleFailure {
 public:
  // Error codes of a title that could not be converted.
  enum TCode : int {
    kOk = 0,
    kNoMemory = 253,
    kAudioFifo = 252,
    kResampler = 251,
    kPicture = 250,
    kNoEncoder = 247,
    kEncoderOpen = 246,
    kDecoderOpen = 244,
    kHeader = 243,
    kNoData = 242,
    kMux = 241,
    kEncoding = 240,  // an encoder refused a picture or sound frame
  };
  // For the title as a whole rather than one of its streams.
  static constexpr int kNoStream = -1;

  explicit TTitleFailure(const TLoggingObject& log) : log_(log) {}
  TTitleFailure(const TTitleFailure&) = delete;
  TTitleFailure& operator=(const TTitleFailure&) = delete;

  // The `result` of the library's `call` for the title's stream `stream`: true when it
  // succeeded; a negative one ends the title with `code`.
  bool Check(int result, const char* call, int stream, int code);
  // An object the library was to make (an allocation): none ends the title with `code`.
  bool Made(const void* object, const char* call, int stream, int code = kNoMemory);
  // Ends the title with `code` for a reason that has been logged already; false.
  bool Fail(int code);

  bool Failed() const { return code_ != kOk; }
  int Code() const { return code_; }

 private:
  const TLoggingObject& log_;
  int code_ = kOk;
};

}  // namespace vidoria
