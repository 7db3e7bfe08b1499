#pragma once
// What the program remembers between runs about the user's files: the projects opened
// or saved last (the "Recent Projects" menu) and the folder each kind of file dialog was
// last used in. Kept in the settings store; no Qt here.

#include "platform/KeyValueStore.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vidoria {

class TRecentProjects {
 public:
  static constexpr size_t kMaxEntries = 8;

  explicit TRecentProjects(TKeyValueStore& store) : store_(store) {}
  // Reads the list; files that are gone are left out (and out of the store).
  void Load();
  // `file` goes first, once; the list keeps the newest kMaxEntries.
  void Add(const std::filesystem::path& file);
  void Remove(const std::filesystem::path& file);
  // Leaves out the files that are gone; true when any was.
  bool Prune();
  const std::vector<std::filesystem::path>& Files() const { return files_; }

 private:
  void Store();
  TKeyValueStore& store_;
  std::vector<std::filesystem::path> files_;
};

// The folders the file dialogs open in: the one a dialog of that kind was last used in,
// else `fallback`.
enum class TDialogKind { AddFiles, Project, Subtitle, BurnFolder, Picture, IsoImage };

class TDialogFolders {
 public:
  explicit TDialogFolders(TKeyValueStore& store) : store_(store) {}
  std::filesystem::path Folder(TDialogKind kind, const std::filesystem::path& fallback) const;
  // Remembers the folder of `chosen`: the folder itself when it is one, else the file's folder.
  void Remember(TDialogKind kind, const std::filesystem::path& chosen);

 private:
  TKeyValueStore& store_;
};

}  // namespace vidoria
