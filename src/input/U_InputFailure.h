#pragma once

#include <filesystem>

namespace vidoria {

// Why a file the user handed us could not be read, in terms the user can act on: the
// media library's numeric codes mean nothing to someone holding a phone clip.
enum class TInputFailure {
  None,
  Missing,      // the file is not there
  NotAllowed,   // the file is there and may not be read
  Changed,      // it is not the file that was added (size changed since)
  ReadError,    // the disc or network gave an error
  Empty,        // no bytes at all (a copy that failed)
  NotMedia,     // no video or audio format we know
  Damaged,      // a known format whose contents do not make sense
  NoStreams,    // a known format holding no sound or picture
  NoVideo,      // sound only: a DVD title needs a picture
  StillPicture, // one picture, not a moving one
  NoDuration,   // its length is not known and was not given
  OutOfMemory,
};

// The reason as an English catalogue text, to be translated where it is shown. It reads
// after "<file> can't be added: ".
const char* InputFailureWords(TInputFailure failure);

// The reason behind one of the media library's error codes.
TInputFailure InputFailureOfAvError(int averror);

// The reason a file could not even be opened, found from the file system.
TInputFailure InputFailureOfUnopenedFile(const std::filesystem::path& file);

}  // namespace vidoria
