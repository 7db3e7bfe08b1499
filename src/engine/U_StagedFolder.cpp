/*
 * Staging folders beside a DVD folder: MakeBeside names a hidden sibling after the target, the
 * process id and a per-process counter, after clearing siblings left by processes that are gone.
 * Commit swaps the kReplacedParts into the target through a ".old" folder and undoes its moves
 * when one fails, while Discard drops a folder that will not be committed. OwnerOf and IsStaging
 * read back the names that StagingPrefix and MakeBeside write, so the name pattern must change in
 * all of them together.
 */
#include "engine/U_StagedFolder.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vidoria {
namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = ".vidoria-";

// For a target "out/Disc" the prefix is ".Disc.vidoria-", so a staging folder is
// "out/.Disc.vidoria-1234-0".
std::string StagingPrefix(const fs::path& target) { return "." + target.filename().string() + kMarker; }

// The process that made a staging folder, from its name ("…vidoria-PID-N[.old]"); 0
// when the name does not say.
pid_t OwnerOf(const std::string& name, const std::string& prefix) {
  // For ".Disc.vidoria-1234-0", strtol reads 1234 and stops at '-', so 1234 is returned. No
  // digits, no '-' after them, or a pid of 0 or less gives 0. "…-1234-0.old" folders match too.
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  const char* digits = name.c_str() + prefix.size();
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  return end != digits && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 only probes; success or EPERM (the process exists under another user) counts as alive,
// and any other failure counts as gone.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Folders of earlier runs on the same target whose process is gone (killed, or the
// machine went down): nothing will ever commit or remove them.
void RemoveLeftovers(const fs::path& parent, const std::string& prefix) {
  std::error_code ec;
  std::vector<fs::path> stale;
  // A listing error ends the scan quietly. Stale paths are collected first and removed after the
  // scan, never during it.
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t owner = OwnerOf(it->path().filename().string(), prefix);
    if (owner != 0 && owner != ::getpid() && !Alive(owner)) stale.push_back(it->path());
  }
  for (const fs::path& p : stale) fs::remove_all(p, ec);
}

}  // namespace

fs::path TStagedFolder::MakeBeside(const fs::path& target, std::string& error) {
  // Shared by every call in the process; together with the pid it keeps names apart within a run
  // and between runs.
  static std::atomic<int> counter{0};
  // A bare name such as "Disc" has no parent, so the staging goes in the current folder.
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) {
    error = "\"" + parent.string() + "\": " + ec.message();
    return {};
  }
  const std::string prefix = StagingPrefix(target);
  RemoveLeftovers(parent, prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path staging =
        parent / (prefix + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    // False without an error means the name exists already, and the next counter is tried, up to
    // 100 names.
    if (fs::create_directory(staging, ec)) return staging;
    if (ec) {
      error = "\"" + staging.string() + "\": " + ec.message();
      return {};
    }
  }
  error = "no free name for a folder beside \"" + target.string() + "\"";
  return {};
}

bool TStagedFolder::Commit(const fs::path& staging, const fs::path& target, std::string& error) {
  std::error_code ec;
  // Remembered so that a roll-back removes a target this call made, when it is left empty.
  const bool targetExisted = fs::exists(target, ec);
  if (!targetExisted && !fs::create_directories(target, ec) && ec) {
    error = "\"" + target.string() + "\" can't be made: " + ec.message();
    return false;
  }
  const fs::path trash = staging.string() + ".old";
  fs::remove_all(trash, ec);
  if (!fs::create_directory(trash, ec) && ec) {
    error = "\"" + trash.string() + "\" can't be made: " + ec.message();
    return false;
  }
  std::vector<std::string> movedOut, movedIn;
  // Undoes in reverse: new parts go back to staging, old parts back to the target, then the trash
  // goes.
  auto rollBack = [&] {
    std::error_code ignored;
    for (const std::string& part : movedIn) fs::rename(target / part, staging / part, ignored);
    for (const std::string& part : movedOut) fs::rename(trash / part, target / part, ignored);
    fs::remove_all(trash, ignored);
    if (!targetExisted && fs::is_empty(target, ignored)) fs::remove(target, ignored);
  };
  // Every old part is moved out before any new part moves in; a part missing on either side is
  // skipped.
  for (const char* part : kReplacedParts) {
    if (!fs::exists(target / part, ec)) continue;
    fs::rename(target / part, trash / part, ec);
    if (ec) {
      error = "\"" + (target / part).string() + "\" can't be replaced: " + ec.message();
      rollBack();
      return false;
    }
    movedOut.emplace_back(part);
  }
  for (const char* part : kReplacedParts) {
    if (!fs::exists(staging / part, ec)) continue;
    fs::rename(staging / part, target / part, ec);
    if (ec) {
      error = "\"" + (target / part).string() + "\" can't be put in place: " + ec.message();
      rollBack();
      return false;
    }
    movedIn.emplace_back(part);
  }
  // The new result is in place: what it replaced and the empty staging folder go.
  fs::remove_all(trash, ec);
  fs::remove_all(staging, ec);
  return true;
}

void TStagedFolder::Discard(const fs::path& staging) {
  // MakeBeside returns an empty path on failure, so Discard may be given whatever it returned.
  if (staging.empty()) return;
  std::error_code ec;
  fs::remove_all(staging, ec);
}

bool TStagedFolder::IsStaging(const fs::path& folder) {
  const std::string name = folder.filename().string();
  return !name.empty() && name[0] == '.' && name.find(kMarker) != std::string::npos;
}

}  // namespace vidoria
