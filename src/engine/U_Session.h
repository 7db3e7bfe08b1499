#pragma once
// The one door both front ends use into the core: a project being put together (files
// made into segments as a user adds them, subtitle files, project files), the stream
// reports shown for a file, and a build started through the job set-up with its events.
// The command line and the desktop window hold no DVD or FFmpeg logic of their own, and
// this header names nothing of the engine's insides: the front ends build against it and
// the few plain headers it includes, never against the rooms behind it.

#include "common/D_QorPushPreview.h"
#include "app/U_ExtensionFilter.h"
#include "common/U_ChapterMark.h"
#include "engine/U_BuildTypes.h"
#include "engine/U_DurationScan.h"
#include "menus/U_MenuPreview.h"
#include "platform/Dispatcher.h"
#include "platform/KeyValueStore.h"
#include "project/U_AuteurSettings.h"
#include "project/U_ProjectFile.h"
#include "project/U_VTHelper.h"
#include "verify/U_VerifyReport.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vidoria {

// What became of one name handed to AddFiles.
struct TAddedFile {
  enum TOutcome {
    Added,            // a new segment
    ProjectLoaded,    // a ".vidproj": the project was replaced and the rest ignored
    SubtitleSkipped,  // a subtitle file is no video
    InCluster,        // part of a spanned set added from an earlier name
    LimitReached,     // the project holds kMaxSegments segments
    Unsupported,      // not found, not readable, or not audio/video
    NoVideo,
    UnknownDuration,  // its duration was asked for and not given
  };
  std::filesystem::path name;
  TOutcome outcome = Unsupported;
  TVideoSegmentstorage* segment = nullptr;  // for Added
  // Why it was not added, in words: an English catalogue text to translate where it is
  // shown (it reads after "<file> can't be added: "). Empty when it was added.
  std::string reason;
};

struct TAddSummary {
  std::vector<TAddedFile> files;
  // A file that could not be added (not a subtitle, not part of a set): the user is
  // told which, and why.
  bool AnyFailed() const;
  std::vector<const TAddedFile*> Failed() const;
  int Added() const;
  bool ProjectLoaded() const;
};

// One line per stream of a file, for display.
struct TStreamReport {
  int index = 0;
  std::string type;  // "video", "audio", "subtitle", ...
  std::string codec;
  std::string details;  // size and rate, or sample rate and channels
  std::string language;
  bool mainVideo = false;
};
struct TFileReport {
  bool opened = false;
  std::string format;
  int64_t duration_us = 0;
  double frame_rate = 0;
  double display_aspect = 0;
  std::vector<TStreamReport> streams;
  std::vector<TChapterMark> chapters;
};

// How full the disc will be: what the build would write for the project as it stands,
// against the chosen disc's size.
struct TDiscEstimate {
  bool known = false;         // false: empty project, or a file could not be opened
  int64_t estimated = 0;      // bytes the build would write
  int64_t capacity = 0;       // the target size (DVD-5, DVD-9 or the custom size)
  int64_t smallest = 0;       // the smallest target size the titles fit in
  int64_t duration_us = 0;    // the titles' total playing time
  bool Over() const { return known && (estimated > capacity || smallest > capacity); }
};

class AvConverter;
class TSession;

// An addition of names taken one name per step, so a window can stay responsive and show
// how far it got; TSession::AddFiles runs one to the end. The session's project must not
// be changed by anyone else between steps.
class TFileAddition {
 public:
  TFileAddition(TSession& session, std::vector<std::filesystem::path> names, TDurationQuestion askDuration = {});
  // Takes the next name; false when the addition has ended with it (every name taken, a
  // project loaded, or the segment limit reached).
  bool Step();
  bool Done() const { return done_ || next_ >= names_.size(); }
  size_t Taken() const { return next_; }
  size_t Count() const { return names_.size(); }
  const TAddSummary& Summary() const { return summary_; }

 private:
  TSession& session_;
  std::vector<std::filesystem::path> names_;
  TDurationQuestion askDuration_;
  size_t next_ = 0;
  bool done_ = false;
  TAddSummary summary_;
  std::set<std::filesystem::path> inClusters_;  // members of the spanned sets added so far
};

class TSession {
 public:
  static constexpr size_t kMaxSegments = 64;

  // `settings` are the stored settings (or a run's copy of them); the session's log
  // goes through `log`, whose callback must be thread-safe (the engine calls it on its
  // worker).
  TSession(TMainThreadDispatcher& dispatcher, TAuteurSettings& settings, TLoggingObject& log);
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  TVideo_segments_collection& Project() { return project_; }
  TMenuStorage& Menu() { return menu_; }
  TAuteurSettings& Settings() { return settings_; }
  // Where the session logs: the log given at construction.
  const TLoggingObject& Log() const { return log_; }
  // The priority of the build's worker threads, also while a build runs.
  void SetPriority(TThreadPriority priority);

  // ---- putting the project together (main thread, while idle) ----
  void NewProject();
  // Adds names as a user drops or picks them: subtitle files are skipped, a ".vidproj"
  // replaces the project and ends the addition, spanned sets become one segment, and
  // beyond kMaxSegments nothing more is added. Every other name is tried as a video,
  // whatever its extension. `askDuration` is asked for files whose container gives no
  // duration (default: the file is read to measure it).
  TAddSummary AddFiles(const std::vector<std::filesystem::path>& names, const TDurationQuestion& askDuration = {});
  // Attaches a subtitle file to a segment in the settings' subtitle defaults. False
  // (logged) when it is not a subtitle file or is attached already.
  bool AttachSubtitle(TVideoSegmentstorage& segment, const std::filesystem::path& file, const std::string& language = {});
  TProjectLoadResult LoadProject(const std::filesystem::path& file);
  bool SaveProject(const std::filesystem::path& file);

  // The streams of a file as a user sees them.
  static TFileReport Report(const std::filesystem::path& file, const TLoggingObject& log);

  // Checks a DVD-Video folder or disc image, whoever made it; false (with the reason)
  // only when it cannot be opened. Safe to run on any thread: it touches no session state.
  static bool VerifyDvd(const std::filesystem::path& where, TVerifyReport& report, std::string& error);
  // The same on a thread of its own (a whole disc takes a while to read); `done` gets
  // the report on the main thread, through the dispatcher. `opened` is false, with
  // `error`, when there was nothing to check. The session waits for it when destroyed.
  using TVerifyDone = std::function<void(bool opened, const TVerifyReport& report, const std::string& error)>;
  void VerifyInBackground(const std::filesystem::path& where, TVerifyDone done);

  // ---- building ----
  // What the build would write, worked out by the routine the build sets its size
  // budget with (the titles are opened, nothing is written). Takes a moment per title.
  TDiscEstimate EstimateDisc();
  // The same as a job to run on another thread, so the window stays free while every
  // title is opened: it works on copies of the project, the menu and the settings taken
  // now. It uses the session's dispatcher, so it must end before the session does.
  std::function<TDiscEstimate()> DiscEstimator() const;
  // The name the DVD folder gets in the working folder (see Project().SetDvdFolderName).
  std::string DvdFolderName() const;
  // Bytes of the files in a folder and below it (a DVD folder's size).
  static int64_t FolderBytes(const std::filesystem::path& folder);

  // Sets up the build (free space, the DVD folder, each title opened) and starts the worker. Events arrive on the main thread through the
  // dispatcher. `status` receives "Dvd_Folder".
  TBuildSetup StartBuild(const TBuildQuestions& questions = {}, TKeyValueStore* status = nullptr);
  bool Busy() const;
  void Cancel();
  void SetPaused(bool paused);
  bool Succeeded() const;
  void WaitUntilFinished();
  // The summary of the check the last build's folder passed (or failed) before it was put
  // in place: "DVD check: N errors, M warnings"; empty when none ran.
  std::string LastCheckSummary() const;
  // Whether the last build kept room for the original files, and how much.
  bool IncludesOriginals() const;
  int64_t OriginalsBytes() const;

  // Opens each segment for conversion when set; otherwise the real conversion does. Tests
  // put stand-in titles here to hold a build where they need it, whatever the machine's speed.
  TTitleOpener TitleOpener;

  // A follow-up step copies the original files after a build: only then does the size
  // budget keep room for them.
  bool CopiesOriginals = false;

  // Folder holding the shipped data (menu backgrounds); set before a build.
  std::filesystem::path DataFolder;

  // Events of a build, on the main thread.
  std::function<void(int title)> OnTitleStarted;  // 1-based; 0 for the menu
  std::function<void(int64_t total, int64_t done)> OnProgress;
  std::function<void(const std::string&)> OnStatusText;
  std::function<void(int width, int height, int aspectX, int aspectY, int fps)> OnVideoFormat;
  std::function<void(bool succeeded)> OnFinished;

  // ---- the preview ----
  // Page `page` (clamped) of the project's menu, drawn as the disc will show it, with the
  // titles' names in order; with no titles, a page with only the menu's title.
  TMenuPreview MenuPreview(int page) const;
  // The pictures being encoded, called ON THE WORKER while SetPreviewWanted(true) (a
  // window sends them only while its preview is visible). The callee copies what it
  // keeps before it returns. Set it before a build.
  std::function<void(const TQorPlanarPicture&)> OnPreviewPicture;
  void SetPreviewWanted(bool wanted);

 private:
  friend class TFileAddition;
  bool CheckNewFolder(const std::filesystem::path& folder, const TLoggingObject& log);
  TMainThreadDispatcher& dispatcher_;
  std::thread verifier_;
  TAuteurSettings& settings_;
  TLoggingObject& log_;
  TVideo_segments_collection project_;
  TMenuStorage menu_;
  std::unique_ptr<AvConverter> engine_;
  mutable std::mutex checkMutex_;  // the check runs on the engine's worker
  std::string lastCheck_;
};

// Keeps the media libraries' own chatter off the terminal; what matters reaches our log.
// A program calls it once, at its start.
void QuietenMediaLibraries();

// Whether a file name is one the subtitle readers take, by its extension in any case.
bool IsSubtitleFileName(const std::filesystem::path& file);
// The file dialog's filter for subtitle files, and their extensions for messages
// (".srt, .ass, ..."): both made from the readers' table.
void FillSubtitleFileFilter(TExtensionFilter& filter);
std::string SubtitleFileExtensions();

// The line length, in characters, at which subtitles in this font should be broken so
// that a line fits the picture.
int RecommendedSubtitleLineBreak(const std::string& fontName, int size, bool bold, bool italic);

}  // namespace vidoria
