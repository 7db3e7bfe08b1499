#pragma once
// A build never works in the DVD folder it replaces. It writes into a fresh folder beside
// it, on the same file system, and only a complete, checked result is moved into place;
// then the earlier result goes. A refused, failed or cancelled build removes its own
// folder and leaves the earlier one exactly as it was.

#include <filesystem>
#include <string>

namespace vidoria {

class TStagedFolder {
 public:
  // What a build writes in a DVD folder, and so what a new result replaces; anything
  // else in the folder (a user's notes beside the disc) stays.
  static constexpr const char* kReplacedParts[] = {"VIDEO_TS", "AUDIO_TS", "ORIGINAL"};

  // Makes a fresh hidden folder beside `target` ("./.NAME.vidoria-PID-N"). Leftovers of
  // runs that were killed before they could tidy up are removed first. Empty, with
  // `error`, when it cannot be made.
  static std::filesystem::path MakeBeside(const std::filesystem::path& target, std::string& error);

  // Moves the staged parts into `target` (made when missing), replacing the ones there,
  // then removes `staging` and the replaced parts. When a move fails the parts already
  // moved go back, so `target` is as it was; false with `error` then.
  static bool Commit(const std::filesystem::path& staging, const std::filesystem::path& target, std::string& error);

  // Removes a staged folder that will not be committed; quiet when it is gone already.
  static void Discard(const std::filesystem::path& staging);

  // Whether `folder` is a staging folder of this program (by its name).
  static bool IsStaging(const std::filesystem::path& folder);
};

}  // namespace vidoria
