/*
 * Holds one project (its segments and menu) with the settings, and passes the build engine's
 * callbacks on to the session's own handlers. Files are added one name per TFileAddition step:
 * each name is sorted into a subtitle, a project, the segment limit, a file already in a cluster
 * or a new segment, and its outcome is recorded in the summary. StartBuild clears the last check's
 * summary and hands the engine its stages and a final check of the new folder. Disc estimates run
 * on copies with an engine of their own. A background check is joined before the next one starts
 * and when the session is destroyed, and its result is posted through the dispatcher.
 */
#include "engine/U_Session.h"

#include "app/C_TextStorage.h"
#include "app/U_ExtensionFilter.h"
#include "engine/U_BuildSetup.h"
#include "engine/U_DvdMuxSink.h"
#include "engine/U_MenuStage.h"
#include "engine/U_TitleSetup.h"
#include "engine/U_av_convert_50.h"
#include "ifo/U_IfoBuilder.h"
#include "input/U_av_inputs.h"
#include "project/U_ProjectFile.h"
#include "subtitles/U_SubtitleFormats.h"
#include "subtitles/U_SubtitleMap.h"
#include "verify/U_Verify.h"

#include <algorithm>
#include <set>

namespace vidoria {
namespace fs = std::filesystem;

// From here on, only errors from the media libraries reach their log.
void QuietenMediaLibraries() { av_log_set_level(AV_LOG_ERROR); }

int RecommendedSubtitleLineBreak(const std::string& fontName, int size, bool bold, bool italic) {
  return TSubtitleMap::RecommendedLineBreak(fontName, size, bold, italic);
}

bool IsSubtitleFileName(const fs::path& file) { return SubtitleFormatOf(file) != nullptr; }

void FillSubtitleFileFilter(TExtensionFilter& filter) { FillSubtitleFilter(filter); }

std::string SubtitleFileExtensions() { return SubtitleExtensionsText(); }

namespace {
// Only these outcomes count as failed; a skipped subtitle, a file already inside a cluster, an
// added file and a loaded project do not.
bool NotAdded(const TAddedFile& f) {
  return f.outcome == TAddedFile::Unsupported || f.outcome == TAddedFile::NoVideo ||
         f.outcome == TAddedFile::UnknownDuration || f.outcome == TAddedFile::LimitReached;
}
}  // namespace

bool TAddSummary::AnyFailed() const { return std::any_of(files.begin(), files.end(), NotAdded); }

// The pointers point into files, so they hold only while the summary's vector is neither changed
// nor destroyed.
std::vector<const TAddedFile*> TAddSummary::Failed() const {
  std::vector<const TAddedFile*> failed;
  for (const TAddedFile& f : files)
    if (NotAdded(f)) failed.push_back(&f);
  return failed;
}

int TAddSummary::Added() const {
  return static_cast<int>(
      std::count_if(files.begin(), files.end(), [](const TAddedFile& f) { return f.outcome == TAddedFile::Added; }));
}

bool TAddSummary::ProjectLoaded() const {
  return std::any_of(files.begin(), files.end(),
                     [](const TAddedFile& f) { return f.outcome == TAddedFile::ProjectLoaded; });
}

// Each forwarding lambda tests the session's handler when it is called, not when it is installed,
// so handlers may be set or cleared at any time.
TSession::TSession(TMainThreadDispatcher& dispatcher, TAuteurSettings& settings, TLoggingObject& log)
    : dispatcher_(dispatcher), settings_(settings), log_(log), engine_(std::make_unique<AvConverter>(dispatcher)) {
  // The session's log may get its callback after the session is made.
  engine_->LogCallback = [this](const void* sender, TSeverity severity, const std::string& text) {
    if (log_.LogCallback) log_.LogCallback(sender, severity, text);
  };
  engine_->OnTitleStarted = [this](int n) {
    if (OnTitleStarted) OnTitleStarted(n);
  };
  // The middle figure from the engine is dropped; the session's handler gets only the total and
  // the amount done.
  engine_->OnProgress = [this](int64_t total, int64_t, int64_t done) {
    if (OnProgress) OnProgress(total, done);
  };
  engine_->OnStatusText = [this](const std::string& text) {
    if (OnStatusText) OnStatusText(text);
  };
  engine_->OnVideoFormat = [this](int w, int h, int ax, int ay, int fps) {
    if (OnVideoFormat) OnVideoFormat(w, h, ax, ay, fps);
  };
  engine_->OnFinished = [this](bool ok) {
    if (OnFinished) OnFinished(ok);
  };
  engine_->OnPreviewPicture = [this](const AVFrame& f) {
    if (!OnPreviewPicture) return;
    // The picture points into the frame's first three planes and their strides without copying
    // them, so it is valid only as long as f is; the fourth plane is null.
    const TQorPlanarPicture picture{{f.data[0], f.data[1], f.data[2], nullptr},
                                    {f.linesize[0], f.linesize[1], f.linesize[2], 0},
                                    f.width,
                                    f.height};
    OnPreviewPicture(picture);
  };
}

void TSession::SetPreviewWanted(bool wanted) { engine_->SetPreviewWanted(wanted); }

TMenuPreview TSession::MenuPreview(int page) const {
  // Titles are named in project order, so a page preview shows their friendly names as they stand
  // now.
  TMenuJob job = MenuJobOf(menu_);
  for (size_t i = 0; i < project_.Count(); ++i) job.title_names.push_back(project_[i].friendly_name);
  return TMenuStage(DataFolder / "background").PreviewPage(job, page, log_);
}

TSession::~TSession() {
  // The engine cancels a running job and waits for it; a check reads to its end.
  if (verifier_.joinable()) verifier_.join();
}

void TSession::NewProject() {
  project_.Clear();
  project_.SetProject_Name({});
  menu_.ResetDefaults();
}

TAddSummary TSession::AddFiles(const std::vector<fs::path>& names, const TDurationQuestion& askDuration) {
  TFileAddition addition(*this, names, askDuration);
  // Every step runs here, at once; Step returns false when no name is left or the addition was
  // ended.
  while (addition.Step()) {
  }
  return addition.Summary();
}

TFileAddition::TFileAddition(TSession& session, std::vector<fs::path> names, TDurationQuestion askDuration)
    : session_(session), names_(std::move(names)), askDuration_(std::move(askDuration)) {}

// Unless the addition is already done, each call takes one name and appends exactly one entry to
// the summary, whatever its outcome.
bool TFileAddition::Step() {
  if (Done()) return false;
  const fs::path& name = names_[next_++];
  TVideo_segments_collection& project = session_.project_;
  const TLoggingObject& log = session_.log_;
  TAddedFile added;
  added.name = name;
  if (IsSubtitleFileName(name)) {
    added.outcome = TAddedFile::SubtitleSkipped;
  } else if (name.extension() == ".vidproj") {
    const TProjectLoadResult loaded = session_.LoadProject(name);
    added.outcome = loaded.loaded ? TAddedFile::ProjectLoaded : TAddedFile::Unsupported;
    if (!loaded.loaded) added.reason = "it is not a project file this program can read";
    done_ = true;  // a project replaces whatever else came with it
  } else if (project.Count() >= TSession::kMaxSegments) {
    log.LogFmt(EVT_WARNING, "The limit in number of segments (%d) has been reached. No other segments can be added.",
               static_cast<int>(TSession::kMaxSegments));
    added.outcome = TAddedFile::LimitReached;
    added.reason = "the project already holds as many titles as a DVD can";
    // Reaching the limit ends the addition as a loaded project does; the names left after it are
    // not tried.
    done_ = true;
  } else if (std::error_code ec; inClusters_.count(fs::weakly_canonical(name, ec))) {
    log.LogFmt(EVT_WARNING, "File \"%s\" is already inside a file cluster. Skipped", name.string());
    added.outcome = TAddedFile::InCluster;
  } else {
    TSegmentAttempt attempt;
    added.segment = MakeSegment(name, session_.settings_, project, session_.menu_, log, &attempt, askDuration_);
    // Any attempt outcome other than these three is recorded as Unsupported.
    switch (attempt.outcome) {
      case TSegmentOutcome::Added: added.outcome = TAddedFile::Added; break;
      case TSegmentOutcome::NoVideo: added.outcome = TAddedFile::NoVideo; break;
      case TSegmentOutcome::UnknownDuration: added.outcome = TAddedFile::UnknownDuration; break;
      default: added.outcome = TAddedFile::Unsupported; break;
    }
    if (added.outcome != TAddedFile::Added) {
      added.reason = InputFailureWords(attempt.failure);
      // When the failure has no words of its own, the reason falls back to the words for a file
      // that is not media.
      if (added.reason.empty()) added.reason = InputFailureWords(TInputFailure::NotMedia);
      // One line per file that stays out, naming it and saying why, whatever was
      // logged on the way there.
      log.LogFmt(EVT_WARNING, "\"%s\" was not added: %s", DisplayName(name), TTextStorage::Lookup(added.reason));
    }
    // When a segment comes back, every file in its first file's cluster is remembered, so a later
    // name from that cluster is skipped as InCluster instead of becoming a segment of its own.
    if (added.segment && !added.segment->FileSet.Empty()) {
      const TFileCluster& c = added.segment->FileSet[0].Cluster;
      for (size_t i = 0; i < c.Count(); ++i) {
        std::error_code ec;
        inClusters_.insert(fs::weakly_canonical(c.Item(i).FileName, ec));
      }
    }
  }
  summary_.files.push_back(added);
  return !Done();
}

bool TSession::AttachSubtitle(TVideoSegmentstorage& segment, const fs::path& file, const std::string& language) {
  // Only a name with a known subtitle format is attached; anything else gets a warning listing the
  // accepted extensions.
  if (!IsSubtitleFileName(file)) {
    log_.LogFmt(EVT_WARNING, "\"%s\" is not a subtitle file (%s)", file.string(), SubtitleExtensionsText());
    return false;
  }
  return AttachSubtitleFile(segment, file, language, settings_, log_);
}

TProjectLoadResult TSession::LoadProject(const fs::path& file) {
  return vidoria::LoadProject(file, project_, menu_, log_);
}

bool TSession::SaveProject(const fs::path& file) { return vidoria::SaveProject(file, project_, menu_, log_); }

bool TSession::VerifyDvd(const fs::path& where, TVerifyReport& report, std::string& error) {
  return vidoria::VerifyDvd(where, report, error);
}

void TSession::VerifyInBackground(const fs::path& where, TVerifyDone done) {
  // Joining first means at most one check thread exists, though the caller blocks until an earlier
  // check ends.
  if (verifier_.joinable()) verifier_.join();
  verifier_ = std::thread([this, where, done = std::move(done)] {
    // The report and error are shared so that the posted callback still owns them after this
    // thread has ended.
    auto report = std::make_shared<TVerifyReport>();
    auto error = std::make_shared<std::string>();
    const bool opened = VerifyDvd(where, *report, *error);
    dispatcher_.Post([done, opened, report, error] { done(opened, *report, *error); });
  });
}

TFileReport TSession::Report(const fs::path& file, const TLoggingObject& log) {
  TFileReport r;
  TAv_input_file in;
  in.LogCallback = log.LogCallback;
  in.Cluster.LoadSpannedSet(file);
  // An empty spanned set or a file that will not open gives a report whose opened stays false.
  if (in.Cluster.Count() == 0 || !in.Open()) return r;
  r.opened = true;
  const TInputFacts& f = in.Facts();
  r.format = in.FormatName();
  r.duration_us = in.Duration();
  r.frame_rate = av_q2d(f.FrameRate);
  r.display_aspect = f.DisplayAspect;
  for (int i = 0; i < in.StreamCount(); ++i) {
    const AVStream* st = in.Stream(i);
    // Null streams are skipped, but s.index keeps the stream's own index, so indices in the report
    // may have gaps.
    if (!st) continue;
    const AVCodecParameters* p = st->codecpar;
    TStreamReport s;
    s.index = i;
    const char* type = av_get_media_type_string(p->codec_type);
    s.type = type ? type : "unknown";
    s.codec = avcodec_get_name(p->codec_id);
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      s.details = std::to_string(p->width) + "x" + std::to_string(p->height);
      s.mainVideo = i == f.MainVideoStream;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      s.details = std::to_string(p->sample_rate) + " Hz, " + std::to_string(p->ch_layout.nb_channels) + " ch";
      // The bit rate is shown in whole kb/s, and only when known: 48000 Hz, 2 channels and 192000
      // b/s give "48000 Hz, 2 ch, 192 kb/s".
      if (p->bit_rate > 0) s.details += ", " + std::to_string(p->bit_rate / 1000) + " kb/s";
    }
    if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0)) s.language = lang->value;
    r.streams.push_back(std::move(s));
  }
  r.chapters = in.Chapters();
  return r;
}

// The check a new DVD folder passes before it replaces the earlier one: its findings join
// the log, and any error keeps the earlier folder.
bool TSession::CheckNewFolder(const fs::path& folder, const TLoggingObject& log) {
  TVerifyReport report;
  std::string error;
  if (!VerifyDvd(folder, report, error)) {
    log.LogFmt(EVT_ERROR, "The DVD folder could not be checked: %s", error);
    return false;
  }
  // Each finding is logged as an error or a warning; other severities are logged as warnings.
  for (const TFinding& f : report.Findings())
    log.Log(f.Severity == TFindingSeverity::Error ? EVT_ERROR : EVT_WARNING, TVerifyReport::Line(f));
  const std::string summary = "DVD check: " + report.Summary();
  log.Log(report.Errors() ? EVT_ERROR : EVT_INFO, summary);
  {
    // Guarded by the mutex that LastCheckSummary reads under.
    std::lock_guard lock(checkMutex_);
    lastCheck_ = summary;
  }
  // Warnings alone still let the new folder replace the earlier one.
  return report.Errors() == 0;
}

std::string TSession::LastCheckSummary() const {
  std::lock_guard lock(checkMutex_);
  return lastCheck_;
}

TBuildSetup TSession::StartBuild(const TBuildQuestions& questions, TKeyValueStore* status) {
  {
    // Cleared first, so a summary left from an earlier build is never shown as this build's.
    std::lock_guard lock(checkMutex_);
    lastCheck_.clear();
  }
  engine_->SetStages(std::make_unique<TMenuStage>(DataFolder / "background"), MakeIfoStage());
  engine_->FinalCheck = [this](const fs::path& folder, const TLoggingObject& log) { return CheckNewFolder(folder, log); };
  // An opener set on the session takes precedence over the default that muxes through this engine.
  const TTitleOpener opener = TitleOpener ? TitleOpener : MakeTitleOpener(DvdMuxSinkFactory(*engine_), &settings_);
  TBuildSetup setup = PrepareDvdBuild(*engine_, settings_, project_, menu_, opener, questions, status, CopiesOriginals);
  // A ready setup that the engine refuses to start is turned into a failed preparation.
  if (setup.result == TSetupResult::Ready && !engine_->Start()) {
    setup.result = TSetupResult::PreparationFailed;
    setup.message = "A build is running already.";
  }
  return setup;
}

TDiscEstimate TSession::EstimateDisc() { return DiscEstimator()(); }

std::function<TDiscEstimate()> TSession::DiscEstimator() const {
  struct TCopies {
    TVideo_segments_collection project;
    TMenuStorage menu;
    TAuteurSettings settings;
  };
  // Project, menu and settings are copied now, so the returned function gives an estimate of this
  // moment even if the session changes later; every call to it shares the same copies.
  auto copies = std::make_shared<TCopies>(TCopies{project_, menu_, settings_});
  copies->settings.LogCallback = nullptr;  // an estimate redone at every change must not fill the log
  // The dispatcher is captured by reference, so the function must not outlive the session's
  // dispatcher.
  return [copies, opener = TitleOpener, copiesOriginals = CopiesOriginals, &dispatcher = dispatcher_] {
    TDiscEstimate e;
    // The target size, counted in MiB, is widened to 64 bits before being multiplied by kMiB, so
    // that a large target cannot overflow an int.
    e.capacity = int64_t{copies->settings.Enc_target_size()} * kMiB;
    // With no titles, or when loading fails below, known stays false and only the capacity is
    // filled in.
    if (copies->project.Empty()) return e;
    // An engine of its own, with no log: the build's engine may be busy.
    AvConverter probe(dispatcher);
    probe.SetQuality(copies->settings.Enc_Quality());  // the menu pages' size follows the preset
    const TTitleOpener open = opener ? opener : MakeTitleOpener(DvdMuxSinkFactory(probe), &copies->settings);
    if (!LoadTitlesAndBudget(probe, copies->settings, copies->project, copies->menu, open, copiesOriginals)) return e;
    e.known = true;
    e.estimated = probe.EstimatedOutputBytes();
    e.smallest = probe.SmallestTargetSize();
    e.duration_us = probe.TotalDuration();
    return e;
  };
}

std::string TSession::DvdFolderName() const { return vidoria::DvdFolderName(project_); }

int64_t TSession::FolderBytes(const fs::path& folder) { return vidoria::FolderBytes(folder); }

bool TSession::Busy() const { return engine_->Running(); }
void TSession::SetPriority(TThreadPriority priority) { engine_->SetPriority(priority); }
bool TSession::IncludesOriginals() const { return engine_->IncludeOriginals(); }
int64_t TSession::OriginalsBytes() const { return engine_->OriginalsBytes(); }
void TSession::Cancel() { engine_->Cancel(); }
void TSession::SetPaused(bool paused) { engine_->SetPaused(paused); }
bool TSession::Succeeded() const { return engine_->Succeeded(); }
void TSession::WaitUntilFinished() { engine_->WaitUntilFinished(); }

}  // namespace vidoria
