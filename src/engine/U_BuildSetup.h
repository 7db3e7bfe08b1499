#pragma once
// Setting up a DVD build from the settings and the project: the one routine that both
// the command line and the desktop window call before AvConverter::Start. Questions for
// the user come in as callbacks whose defaults suit unattended runs.

#include "engine/U_BuildTypes.h"
#include "engine/U_av_convert_50.h"
#include "platform/KeyValueStore.h"
#include "project/U_AuteurSettings.h"
#include "project/U_VTHelper.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vidoria {

// The DVD folder's name: the first file's name without folder and extension, trimmed
// of blanks, without trailing dots. May be empty (a file named " .avi").
std::string DvdFolderName(const TVideoSegmentstorage& firstSegment);

// The DVD folder's name for a project: the name given to it (the user's, or the desktop's
// project file name), else the first file's name as above. Characters a
// folder name cannot hold ('/') become '-'. May be empty.
std::string DvdFolderName(const TVideo_segments_collection& project);

// Opens every segment of `project` as a title of `engine`, gives it the menu, and sets the
// size budget the build converts to: the target size, and room for the originals when the
// settings ask for them and `originalsCopied` (dropped, logged, when they are too big).
// The build and the estimate shown before it both use this, so they cannot disagree.
// False (logged) when a segment cannot be opened, and `unopened` (when given) names its
// file; `maxChapters` gets the most chapters a title has.
bool LoadTitlesAndBudget(AvConverter& engine, const TAuteurSettings& settings, TVideo_segments_collection& project,
                         const TMenuStorage& menu, const TTitleOpener& opener, bool originalsCopied,
                         int* maxChapters = nullptr, std::filesystem::path* unopened = nullptr);

// Free bytes on the file system that holds `folder` (or its nearest existing parent);
// -1 when unknown.
int64_t FreeBytes(const std::filesystem::path& folder);

// Bytes of the files in `folder` and below it.
int64_t FolderBytes(const std::filesystem::path& folder);

// Fills `engine` for a build of `project`. Logs through the engine. Room for the original
// files is kept when the settings ask for them and `originalsCopied` says that a step
// after the build copies them; otherwise keeping it would cost picture quality for nothing.
TBuildSetup PrepareDvdBuild(AvConverter& engine, const TAuteurSettings& settings, TVideo_segments_collection& project,
                            const TMenuStorage& menu, const TTitleOpener& opener,
                            const TBuildQuestions& questions = {}, TKeyValueStore* status = nullptr,
                            bool originalsCopied = false);

}  // namespace vidoria
