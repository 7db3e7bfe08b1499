/*
 * Names the DVD folder, measures disk space, and readies an AvConverter for a build.
 * PrepareDvdBuild resets the engine, applies and logs the settings, and checks the folder name;
 * LoadTitlesAndBudget then opens each title and sets the size budget. The result is checked
 * against authoring limits, the smallest reachable size and free space, and a staging folder
 * holding VIDEO_TS and AUDIO_TS is made beside the DVD folder. Each failure from the title load on
 * resets the engine again and returns a TBuildSetup with a result code, plus the logged message
 * unless the user declined overwriting.
 */
#include "engine/U_BuildSetup.h"

#include "app/C_TextStorage.h"
#include "app/U_SizeText.h"
#include "engine/U_MenuStage.h"
#include "engine/U_StagedFolder.h"
#include "input/U_AvUtils.h"
#include "input/U_InputFailure.h"
#include "platform/MessageFormat.h"

#include <sys/statvfs.h>

namespace vidoria {
namespace fs = std::filesystem;

std::string DvdFolderName(const TVideoSegmentstorage& firstSegment) {
  // An empty file set or empty first cluster yields an empty name, which PrepareDvdBuild refuses
  // as InvalidName.
  if (firstSegment.FileSet.Empty() || firstSegment.FileSet[0].Cluster.Count() == 0) return {};
  std::string name = firstSegment.FileSet[0].Cluster.Item(0).FileName.stem().string();
  size_t b = name.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  // Example: stem " Trip . " trims to "Trip .", and the loop below strips the dot and space to
  // "Trip"; a stem of only blanks returns early as empty.
  name = name.substr(b, name.find_last_not_of(" \t") - b + 1);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

std::string DvdFolderName(const TVideo_segments_collection& project) {
  // The project's own name is cleaned like a file stem, plus the '/' replacement; only when
  // nothing survives does the first segment's file name decide.
  std::string name = project.DvdFolderName();
  if (!name.empty()) {
    const size_t b = name.find_first_not_of(" \t");
    name = b == std::string::npos ? std::string() : name.substr(b, name.find_last_not_of(" \t") - b + 1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    for (char& c : name)
      if (c == '/') c = '-';
    if (name == "." || name == "..") name.clear();
  }
  if (name.empty() && !project.Empty()) name = DvdFolderName(project[0]);
  return name;
}

int64_t FreeBytes(const fs::path& folder) {
  fs::path p = folder;
  std::error_code ec;
  // The working folder may not exist yet and statvfs needs an existing path, so this walks up to
  // the nearest existing ancestor; it stops at the root, where parent_path equals the path itself.
  while (!p.empty() && !fs::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  // A relative path whose parents run out is measured on the current directory.
  if (p.empty()) p = ".";
  struct statvfs st{};
  if (::statvfs(p.c_str(), &st) != 0) return -1;
  // Blocks available to unprivileged users times the fragment size.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

int64_t FolderBytes(const fs::path& folder) {
  int64_t total = 0;
  std::error_code ec;
  // Any iteration error ends the walk and the total so far is returned, so a missing folder counts
  // as 0; a file whose size can't be read is skipped alone.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      const auto size = it->file_size(sizeError);
      if (!sizeError) total += static_cast<int64_t>(size);
    }
  }
  return total;
}

namespace {

// Logs the message as an error and returns a setup carrying only the result and message; every
// other field keeps its default.
TBuildSetup Fail(TSetupResult r, std::string message, const TLoggingObject& log) {
  log.Log(EVT_ERROR, message);
  TBuildSetup s;
  s.result = r;
  s.message = std::move(message);
  return s;
}

// Names the file a build stopped at and says why in words, as far as the file system
// tells; a file that is there and unchanged failed on its contents, which the log details.
std::string UnconvertibleText(const fs::path& file) {
  TInputFailure why = InputFailureOfUnopenedFile(file);
  // A Changed file is one the file system still shows as readable, so the reason points to the log
  // rather than a file-system cause.
  const std::string reason = why == TInputFailure::Changed
                                 ? TTextStorage::Lookup("it could not be read again; the log above says why")
                                 : TTextStorage::Lookup(InputFailureWords(why));
  return FormatMessage(TTextStorage::Lookup("\"%s\" can't be converted: %s."), "\"%s\" can't be converted: %s.",
                       DisplayName(file), reason);
}

}  // namespace

bool LoadTitlesAndBudget(AvConverter& engine, const TAuteurSettings& settings, TVideo_segments_collection& project,
                         const TMenuStorage& menu, const TTitleOpener& opener, bool originalsCopied, int* maxChapters,
                         fs::path* unopened) {
  const TLoggingObject& log = engine;
  // Widened to 64 bits before multiplying, so a setting of 4480 gives 4480 × kMiB bytes without
  // int overflow.
  const int64_t target = int64_t{settings.Enc_target_size()} * kMiB;
  // The menu's pages take room on the disc: the budget counts them.
  if (menu.present()) engine.SetMenu(MenuJobOf(menu));
  else engine.SetMenu(std::nullopt);
  for (auto& segment : project) {
    log.LogFmt(EVT_INFO, "Preparing \"%s\" for conversion ... ", segment.friendly_name);
    auto title = opener(segment, log);
    // Titles opened before this one stay in the engine; PrepareDvdBuild resets it on this false
    // return.
    if (!title) {
      std::string file = segment.FileSet.Empty() || segment.FileSet[0].Cluster.Count() == 0
                             ? segment.friendly_name
                             : segment.FileSet[0].Cluster.Item(0).FileName.string();
      log.LogFmt(EVT_ERROR, "File \"%s\" preparation failed. Can't continue", file);
      if (unopened) *unopened = file;
      return false;
    }
    // The value is only ever raised, so callers must start it at 0.
    if (maxChapters) *maxChapters = std::max(*maxChapters, title->Facts().chapter_count);
    engine.AddTitle(std::move(title));
  }

  engine.SetTargetSize(target);
  engine.SetIncludeOriginals(settings.Burn_AddOriginalFilesToDvd());
  if (engine.IncludeOriginals() && !originalsCopied) {
    log.Log(EVT_WARNING, "The original files are not copied by this program; no room is kept for them.");
    engine.SetIncludeOriginals(false);
  }
  // With originals kept, a video budget under 1 GiB (2^30 bytes) drops them again so the video is
  // not starved.
  if (engine.IncludeOriginals() && engine.VideoBudget() < 1073741824) {
    log.LogFmt(EVT_WARNING, "Original files are too big (%s) to fit on the media.", SizeText(engine.OriginalsBytes()));
    engine.SetIncludeOriginals(false);
  }
  if (engine.IncludeOriginals())
    log.LogFmt(EVT_INFO, "Project size %s (%s audio - %s video - %s originals)", SizeText(target),
               SizeText(engine.AudioBytes()), SizeText(engine.VideoBudget()), SizeText(engine.OriginalsBytes()));
  else
    log.LogFmt(EVT_INFO, "Project size %s (%s audio - %s video)", SizeText(target), SizeText(engine.AudioBytes()),
               SizeText(engine.VideoBudget()));

  return true;
}

TBuildSetup PrepareDvdBuild(AvConverter& engine, const TAuteurSettings& settings, TVideo_segments_collection& project,
                            const TMenuStorage& menu, const TTitleOpener& opener, const TBuildQuestions& questions,
                            TKeyValueStore* status, bool originalsCopied) {
  const TLoggingObject& log = engine;
  // Cleared first so titles and options from an earlier call do not carry over.
  engine.Reset();
  if (project.Empty()) return Fail(TSetupResult::PreparationFailed, "There is no title to convert.", log);

  const fs::path working = settings.Gen_Workingfolder();
  const int64_t target = int64_t{settings.Enc_target_size()} * kMiB;

  engine.SetVideoStandard(settings.TvFmt_Video_Standard());
  engine.SetTvScreen(settings.TvFmt_TV_Screen());
  log.Log(EVT_INFO, "--------------Default burn settings begin--------------");
  // Logs a check box, "[X] " or "[ ] ", before the translated text.
  auto check = [&](const char* text, bool on) {
    log.LogFmt(EVT_INFO, "%s%s", std::string(on ? "[X] " : "[ ] "), TTextStorage::Lookup(text));
  };
  check("Burn result to DVD", settings.Burn_On_Dvd());
  check("Include originals", settings.Burn_AddOriginalFilesToDvd());
  check("Prefer SAO for DVD-R", settings.Burn_Prefer_SAO_Mode());
  check("Don't eject after burn complete", settings.Burn_Dont_Eject_At_Completion());
  check("Delete files after burn complete", settings.Burn_delete_files());
  if (settings.Burn_Writer().empty()) log.Log(EVT_INFO, "No default writer set");
  else log.LogFmt(EVT_INFO, "Default speed selected: %s", settings.Burn_Speed());
  log.Log(EVT_INFO, "--------------Default burn settings end--------------");

  log.Log(EVT_INFO, "--------------Menu settings begin--------------");
  check("Menu", menu.present());
  if (menu.present()) {
    check("Auto start", menu.auto_play);
    check("Loop playback", menu.loop_playback);
    check("Sequential playback", menu.sequential_play);
    engine.SetPlayOptions(menu.auto_play, menu.loop_playback, menu.sequential_play);
  } else {
    // Without a menu every title plays in turn; looping follows the project's choice.
    engine.SetPlayOptions(false, menu.loop_playback, true);
  }
  log.Log(EVT_INFO, "--------------Menu settings end--------------");

  log.Log(EVT_INFO, "--------------Encoding begin--------------");
  engine.SetQMin(settings.Enc_video_qmin());
  engine.SetQuality(settings.Enc_Quality());
  engine.SetEngineLog(settings.enc_Log_Engine_Messages());
  // Shown as 100 divided by qmin: qmin 1 gives 100 %, qmin 3 gives 33 %; the max with 1 keeps 0 or
  // negative values from dividing by zero.
  log.LogFmt(EVT_INFO, "Encoder quality: %d%%", 100 / std::max(settings.Enc_video_qmin(), 1));
  log.LogFmt(EVT_INFO, "Encoder preset: %s", std::string(kEncQualityNames[settings.Enc_Quality()]));
  check("Engine Log", settings.enc_Log_Engine_Messages());
  check("Don't fix audio gaps", settings.Aud_no_fix_gaps());

  TBuildSetup setup;
  const std::string name = DvdFolderName(project);
  // Checked before any title is opened, so a bad name fails without the slow title load.
  if (name.empty()) {
    return Fail(TSetupResult::InvalidName,
                "The first file's name gives no name for the DVD folder. Rename the file and try again.", log);
  }
  int maxChapters = 0;
  if (fs::path unopened; !LoadTitlesAndBudget(engine, settings, project, menu, opener, originalsCopied, &maxChapters,
                                              &unopened)) {
    engine.Reset();
    return Fail(TSetupResult::PreparationFailed, UnconvertibleText(unopened), log);
  }

  const int titles = static_cast<int>(engine.TitleCount());
  // Pages round up: 13 titles at 6 per page give (13 + 5) / 6 = 3; a per-page count below 1 counts
  // as 1.
  const int perPage = std::max<int>(menu.entries_per_pages(), 1);
  const int pages = (titles + perPage - 1) / perPage;
  // A non-empty text means a limit is exceeded and becomes the failure message.
  std::string limits = CheckAuthoringLimits(titles, pages, maxChapters, menu.present());
  if (!limits.empty()) {
    engine.Reset();
    return Fail(TSetupResult::BeyondLimits, limits, log);
  }
  // A size the titles cannot be brought down to is refused now, not found out after
  // hours of encoding (or, worse, written past).
  const int64_t smallest = engine.SmallestTargetSize();
  if (target < smallest) {
    // Rounded up to whole MB and capped at INT32_MAX to fit the %d: 1.5 MiB shows as 2 MB.
    const int smallestMb = static_cast<int>(std::min<int64_t>((smallest + kMiB - 1) / kMiB, INT32_MAX));
    engine.Reset();
    return Fail(TSetupResult::BeyondLimits,
                FormatMessage(TTextStorage::Lookup("The titles do not fit in %d MB: the smallest size that fits is %d MB."),
                              "The titles do not fit in %d MB: the smallest size that fits is %d MB.",
                              settings.Enc_target_size(), smallestMb),
                log);
  }

  // The space the build will really write: a short clip needs far less than the disc's
  // size. The new folder is written beside the earlier one, which goes only once the new
  // one is complete, so both exist at once: the earlier one counts as used. The estimate
  // is what the build typically writes; a drive that fills up mid-build costs far more
  // than a question asked with 5 % to spare, up to the size the build never passes.
  const int64_t estimated = engine.EstimatedOutputBytes();
  // Example: an estimate of 200 MiB needs 210 MiB; an estimate of 4400 MiB with a 4480 MiB target
  // would need 4620 MiB, so the target caps it at 4480.
  const int64_t needed = std::min(engine.TargetSize(), estimated + estimated / 20);
  const int64_t available = FreeBytes(working);
  // An unknown free space (-1) skips the check; otherwise the user may still choose to go on with
  // too little room.
  if (available >= 0 && available < needed && !questions.ConfirmLowSpace(available, needed)) {
    engine.Reset();
    return Fail(TSetupResult::NotEnoughSpace,
                FormatMessage(TTextStorage::Lookup("There is not enough free space left on your drive %s"),
                              "There is not enough free space left on your drive %s", working.string()) +
                    "\n" +
                    FormatMessage(TTextStorage::Lookup("Make sure this drive has at least %s Free."),
                                  "Make sure this drive has at least %s Free.", SizeText(needed)),
                log);
  }
  setup.dvd_folder = working / name;
  std::error_code ec;
  // Only a folder that exists and holds something asks; an empty or absent one goes ahead
  // silently.
  if (fs::exists(setup.dvd_folder, ec) && !fs::is_empty(setup.dvd_folder, ec)) {
    // Nothing is erased here: the earlier folder is replaced only by a complete build.
    if (!questions.ConfirmOverwrite(setup.dvd_folder)) {
      engine.Reset();
      TBuildSetup declined;
      declined.result = TSetupResult::Declined;
      // A declined overwrite is no error: nothing is logged and no message is set.
      return declined;
    }
  }
  std::string error;
  // An empty path means the staging folder could not be made, and `error` says why.
  setup.staging = TStagedFolder::MakeBeside(setup.dvd_folder, error);
  if (!setup.staging.empty()) {
    fs::create_directories(setup.staging / "VIDEO_TS", ec);
    // AUDIO_TS is made only after VIDEO_TS succeeded, so `ec` holds whichever step failed.
    if (!ec) fs::create_directories(setup.staging / "AUDIO_TS", ec);
    if (ec) error = ec.message();
  }
  if (setup.staging.empty() || ec) {
    // Removes any staging folder already made, so a failed setup leaves nothing behind.
    TStagedFolder::Discard(setup.staging);
    engine.Reset();
    return Fail(TSetupResult::PreparationFailed,
                FormatMessage(TTextStorage::Lookup("The folder \"%s\" can't be created: %s"),
                              "The folder \"%s\" can't be created: %s", setup.dvd_folder.string(), error),
                log);
  }
  setup.video_ts = setup.staging / "VIDEO_TS";
  // The engine gets both folders: it writes into the staging one and the DVD folder is where the
  // finished result belongs.
  engine.SetStagedOutput(setup.staging, setup.dvd_folder);
  if (status) {
    // The final DVD folder, not the staging one, is recorded and saved at once.
    status->WriteString(TAuteurSettings::kRootKey, "Dvd_Folder", setup.dvd_folder.string());
    status->Save();
  }
  engine.SetPriority(settings.Enc_Conversion_priority());
  return setup;
}

}  // namespace vidoria
