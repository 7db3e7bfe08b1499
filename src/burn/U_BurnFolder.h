#pragma once
// The folder a burn takes, the disc's volume name, and the clean-up after a good burn.

#include "app/U_LogConsts.h"

#include <filesystem>
#include <string>

namespace vidoria {

// The folder that holds VIDEO_TS: a user who picks VIDEO_TS itself means its parent,
// since the disc needs VIDEO_TS at its root.
std::filesystem::path BurnFolderOf(const std::filesystem::path& picked);

// Whether `folder` (or the folder it means, see BurnFolderOf) holds VIDEO_TS/VIDEO_TS.IFO.
bool HoldsDvd(const std::filesystem::path& folder);

// The volume name: the menu title when `preferTitle` and there is one, else the last
// component of the burn folder that is not VIDEO_TS; cut to what the disc holds.
std::string DvdVolumeName(const std::filesystem::path& burnFolder, const std::string& menuTitle, bool preferTitle);

// Removes what a DVD build put into `folder` (VIDEO_TS, AUDIO_TS, ORIGINAL), then the
// folder itself when nothing else is left. Whatever else the user keeps there stays.
// Logs "Folder %s has been removed" when the folder went.
void DeleteBurnedFolder(const std::filesystem::path& folder, const TLoggingObject& log);

}  // namespace vidoria
