/*
 * Works out which folder a DVD burn uses from whatever path the user picked, and derives the
 * volume name and the clean-up from it. Each function first passes its path through BurnFolderOf,
 * so picking VIDEO_TS or its parent leads to the same check, name and deletion.
 */
#include "burn/U_BurnFolder.h"

#include "burn/U_IsoImage.h"

namespace vidoria {
namespace fs = std::filesystem;

namespace {
// The last non-empty component ("/a/b/" gives "b").
fs::path Trimmed(const fs::path& p) {
  fs::path t = p.lexically_normal();
  // Normalizing "/a/b/" leaves an empty filename, so the parent step gives "/a/b". A bare root
  // such as "/" has no relative path and is kept as it is.
  if (t.has_relative_path() && t.filename().empty()) t = t.parent_path();
  return t;
}
}  // namespace

fs::path BurnFolderOf(const fs::path& picked) {
  fs::path folder = Trimmed(picked);
  while (folder.filename() == "VIDEO_TS" && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

bool HoldsDvd(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(BurnFolderOf(folder) / "VIDEO_TS" / "VIDEO_TS.IFO", ec);
}

std::string DvdVolumeName(const fs::path& burnFolder, const std::string& menuTitle, bool preferTitle) {
  if (preferTitle && !menuTitle.empty()) return FitVolumeName(menuTitle);
  const fs::path folder = BurnFolderOf(burnFolder);
  // A root path has no last component, so its name is empty.
  return folder.has_relative_path() ? FitVolumeName(folder.filename().string()) : std::string();
}

void DeleteBurnedFolder(const fs::path& folder, const TLoggingObject& log) {
  const fs::path root = BurnFolderOf(folder);
  // Never the root of a file system, whatever the settings say.
  if (!root.has_relative_path()) return;
  std::error_code ec;
  // Each removal reports into ec, which is ignored, so a part that is missing is no failure.
  for (const char* part : {"VIDEO_TS", "AUDIO_TS", "ORIGINAL"}) fs::remove_all(root / part, ec);
  if (fs::is_empty(root, ec) && fs::remove(root, ec)) log.LogFmt(EVT_INFO, "Folder %s has been removed", root.string());
}

}  // namespace vidoria
