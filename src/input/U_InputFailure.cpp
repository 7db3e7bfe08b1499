/*
 * Turns read failures into reasons a user can act on: a media library code maps to a reason, and a
 * file that would not open is looked at on the file system. Each reason has an English text.
 */
#include "input/U_InputFailure.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <fstream>

namespace vidoria {

const char* InputFailureWords(TInputFailure failure) {
  switch (failure) {
    case TInputFailure::None: return "";
    case TInputFailure::Missing: return "the file does not exist (it was moved, renamed or deleted)";
    case TInputFailure::NotAllowed: return "you are not allowed to read it";
    case TInputFailure::Changed: return "it has changed since it was added";
    case TInputFailure::ReadError: return "the drive reported an error while reading it";
    case TInputFailure::Empty: return "the file is empty";
    case TInputFailure::NotMedia: return "it is not a video or audio file that this program can read";
    case TInputFailure::Damaged: return "it is damaged or incomplete";
    case TInputFailure::NoStreams: return "it holds neither picture nor sound";
    case TInputFailure::NoVideo: return "it holds sound only, and a DVD title needs a picture";
    case TInputFailure::StillPicture: return "it is a still picture, not a video";
    case TInputFailure::NoDuration: return "its length is not known";
    case TInputFailure::OutOfMemory: return "there was not enough memory to read it";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "";
}

TInputFailure InputFailureOfAvError(int averror) {
  if (averror == AVERROR(ENOENT)) return TInputFailure::Missing;
  if (averror == AVERROR(EACCES) || averror == AVERROR(EPERM)) return TInputFailure::NotAllowed;
  if (averror == AVERROR(EIO)) return TInputFailure::ReadError;
  if (averror == AVERROR(ENOMEM)) return TInputFailure::OutOfMemory;
  if (averror == AVERROR_DEMUXER_NOT_FOUND || averror == AVERROR_PROTOCOL_NOT_FOUND ||
      averror == AVERROR_STREAM_NOT_FOUND)
    return TInputFailure::NotMedia;
  // Invalid data, an early end and anything else the library stops at: the format was
  // recognised, so what it holds is at fault.
  return TInputFailure::Damaged;
}

TInputFailure InputFailureOfUnopenedFile(const std::filesystem::path& file) {
  std::error_code ec;
  // With an error code this does not throw, and a file whose existence cannot be checked also
  // counts as missing.
  if (!std::filesystem::exists(file, ec)) return TInputFailure::Missing;
  // There, yet it will not open for reading: its permissions keep us out.
  if (std::ifstream probe(file, std::ios::binary); !probe) return TInputFailure::NotAllowed;
  // The file exists and opens now, so the earlier failure is put down to the file having changed.
  return TInputFailure::Changed;
}

}  // namespace vidoria
