/*
 * Recent projects are kept in slots Dkp_Recent1 to Dkp_Recent8 under the settings root key, and
 * each dialog kind's folder under its own key. Every change to the list rewrites all the slots
 * through Store, so the store mirrors files_ in order.
 */
#include "U_RecentFiles.h"

#include "project/U_AuteurSettings.h"

#include <algorithm>

namespace vidoria {
namespace fs = std::filesystem;
namespace {

std::string EntryName(size_t i) { return "Dkp_Recent" + std::to_string(i + 1); }

const char* KindName(TDialogKind kind) {
  switch (kind) {
    case TDialogKind::AddFiles: return "Dkp_Folder_AddFiles";
    case TDialogKind::Project: return "Dkp_Folder_Project";
    case TDialogKind::Subtitle: return "Dkp_Folder_Subtitle";
    case TDialogKind::BurnFolder: return "Dkp_Folder_Burn";
    case TDialogKind::Picture: return "Dkp_Folder_Picture";
    case TDialogKind::IsoImage: return "Dkp_Folder_Iso";
  }
  // This is reached only for a value outside the listed kinds.
  return "Dkp_Folder";
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  // With an error code, an unreadable path counts as missing instead of throwing.
  return fs::exists(p, ec);
}

}  // namespace

void TRecentProjects::Load() {
  files_.clear();
  for (size_t i = 0; i < kMaxEntries; ++i) {
    const auto entry = store_.ReadString(TAuteurSettings::kRootKey, EntryName(i));
    if (entry && !entry->empty()) files_.emplace_back(*entry);
  }
  Prune();
}

void TRecentProjects::Add(const fs::path& file) {
  // Normalizing lets dir/sub/../a.vdp and dir/a.vdp match, so the file is listed once and moves to
  // the front.
  const fs::path absolute = fs::absolute(file).lexically_normal();
  std::erase(files_, absolute);
  files_.insert(files_.begin(), absolute);
  if (files_.size() > kMaxEntries) files_.resize(kMaxEntries);
  Store();
}

void TRecentProjects::Remove(const fs::path& file) {
  std::erase(files_, fs::absolute(file).lexically_normal());
  Store();
}

bool TRecentProjects::Prune() {
  const size_t before = files_.size();
  std::erase_if(files_, [](const fs::path& f) { return !Exists(f); });
  if (files_.size() == before) return false;
  Store();
  return true;
}

void TRecentProjects::Store() {
  // Slots past the end of the list get empty strings, which Load skips, so removed entries do not
  // come back.
  for (size_t i = 0; i < kMaxEntries; ++i)
    store_.WriteString(TAuteurSettings::kRootKey, EntryName(i), i < files_.size() ? files_[i].string() : std::string());
}

fs::path TDialogFolders::Folder(TDialogKind kind, const fs::path& fallback) const {
  const auto stored = store_.ReadString(TAuteurSettings::kRootKey, KindName(kind));
  std::error_code ec;
  // A stored folder that no longer exists gives the fallback instead.
  if (stored && !stored->empty() && fs::is_directory(*stored, ec)) return *stored;
  return fallback;
}

void TDialogFolders::Remember(TDialogKind kind, const fs::path& chosen) {
  if (chosen.empty()) return;
  std::error_code ec;
  // When the check fails or chosen is a file, its parent folder is kept instead.
  const fs::path folder = fs::is_directory(chosen, ec) ? chosen : chosen.parent_path();
  if (!folder.empty()) store_.WriteString(TAuteurSettings::kRootKey, KindName(kind), folder.string());
}

}  // namespace vidoria
