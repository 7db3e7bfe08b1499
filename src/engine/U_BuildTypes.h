#pragma once
// What a front end hands a build and gets back from setting it up: the questions for the
// user, the outcome and where the result goes. Nothing here needs the engine's headers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vidoria {

class IConversionTitle;
class TLoggingObject;
class TVideoSegmentstorage;

struct TBuildQuestions {
  // The DVD folder exists and holds something: may a complete build replace its
  // VIDEO_TS, AUDIO_TS and ORIGINAL folders? Unattended: yes, they are our own output.
  std::function<bool(const std::filesystem::path& dvdFolder)> ConfirmOverwrite = [](const auto&) { return true; };
  // Less free space than the target size: start all the same? Unattended: no.
  std::function<bool(int64_t freeBytes, int64_t neededBytes)> ConfirmLowSpace = [](int64_t, int64_t) {
    return false;
  };
};

// Opens a segment's files for conversion, or returns nullptr after logging why.
using TTitleOpener =
    std::function<std::unique_ptr<IConversionTitle>(TVideoSegmentstorage& segment, const TLoggingObject& log)>;

enum class TSetupResult { Ready, NotEnoughSpace, InvalidName, Declined, PreparationFailed, BeyondLimits };

struct TBuildSetup {
  TSetupResult result = TSetupResult::Ready;
  std::string message;                 // why it did not get ready
  std::filesystem::path dvd_folder;    // working folder / name: where the result goes
  std::filesystem::path staging;       // beside it: where the build writes
  std::filesystem::path video_ts;      // staging / VIDEO_TS
};

}  // namespace vidoria
