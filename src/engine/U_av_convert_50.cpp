#include "engine/U_av_convert_50.h"

#include "app/C_TextStorage.h"
#include "app/U_SizeText.h"
#include "encode/U_DvdVideoProfile.h"
#include "engine/U_BuildSetup.h"
#include "engine/U_CodingToolChoice.h"
#include "engine/U_DifficultyPass.h"
#include "engine/U_StagedFolder.h"

#include "menus/U_Menu_50.h"
#include "mux/U_VobuCollection.h"
#include "platform/MessageFormat.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace vidoria {
namespace fs = std::filesystem;

// ---- TJobControl ------------------------------------------------------------------

void TJobControl::RequestCancel() {
  {
    std::lock_guard lock(mutex_);
    cancel_ = true;
    paused_ = false;
  }
  resumed_.notify_all();
}

void TJobControl::SetPaused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused && !cancel_;
  }
  resumed_.notify_all();
}

bool TJobControl::Poll() {
  if (paused_.load()) {
    std::unique_lock lock(mutex_);
    resumed_.wait(lock, [this] { return !paused_.load() || cancel_.load(); });
  }
  return !cancel_.load();
}

void TJobControl::Reset() {
  std::lock_guard lock(mutex_);
  cancel_ = false;
  paused_ = false;
}

// ---- FFmpeg's messages --------------------------------------------------------------
// FFmpeg has one process-wide log callback; it reaches the engine that asked for it.

namespace {
std::mutex gEngineLogMutex;
AvConverter* gEngineLogTarget = nullptr;
std::atomic<bool> gEngineLogRunning{false};

void EngineLogCallback(void* avcl, int level, const char* fmt, va_list vl) {
  if (level > AV_LOG_INFO) return;
  // A private buffer and prefix state per call: the library's own static ones are not
  // safe with several threads logging.
  char line[2048];
  thread_local int printPrefix = 1;
  va_list copy;
  va_copy(copy, vl);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  std::string text(line);
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }), text.end());
  if (text.empty()) return;
  std::lock_guard lock(gEngineLogMutex);
  if (gEngineLogTarget && gEngineLogTarget->Running())
    gEngineLogTarget->LogFmt(EVT_INFO, "ENGINE: %s", text);  // the library's text is an argument, never a format
}
}  // namespace

void AvConverter::SetEngineLog(bool on) {
  std::lock_guard lock(gEngineLogMutex);
  if (on) {
    gEngineLogTarget = this;
    av_log_set_callback(EngineLogCallback);
  } else if (gEngineLogTarget == this) {
    gEngineLogTarget = nullptr;
    av_log_set_callback(av_log_default_callback);
  }
}

// ---- AvConverter ------------------------------------------------------------------


AvConverter::AvConverter(TMainThreadDispatcher& dispatcher) : dispatcher_(dispatcher) { Reset(); }

AvConverter::~AvConverter() {
  SetEngineLog(false);
  control_.RequestCancel();
  if (worker_.joinable()) worker_.join();  // the worker never waits on the main thread
  TStagedFolder::Discard(staging_);        // a build set up and never started
}

void AvConverter::Reset() {
  titles_.clear();
  menu_.reset();
  autoStart_ = loop_ = sequential_ = true;
  standard_ = vs_automatic;
  screen_ = tvs_automatic;
  qmin_ = 2;
  quality_ = eq_normal;
  targetSize_ = 4300 * kMiB;
  includeOriginals_ = false;
  output_ = TFileCluster();
  if (!running_.load()) TStagedFolder::Discard(staging_);  // a build set up and never started
  staging_.clear();
  dvdFolder_.clear();
  succeeded_ = false;
}

void AvConverter::AddTitle(std::unique_ptr<IConversionTitle> title) { titles_.push_back(std::move(title)); }

void AvConverter::SetStages(std::unique_ptr<IMenuStage> menu, std::unique_ptr<IIfoStage> ifo) {
  menuStage_ = std::move(menu);
  ifoStage_ = std::move(ifo);
}

void AvConverter::SetOutputFolder(const fs::path& videoTs) { output_.SetPath(videoTs.string()); }

fs::path AvConverter::OutputFolder() const { return output_.Path(); }

void AvConverter::SetStagedOutput(const fs::path& staging, const fs::path& dvdFolder) {
  staging_ = staging;
  dvdFolder_ = dvdFolder;
  SetOutputFolder(staging / "VIDEO_TS");
}

void AvConverter::SetPlayOptions(bool autoStart, bool loop, bool sequential) {
  autoStart_ = autoStart;
  loop_ = loop;
  sequential_ = sequential;
}

int64_t AvConverter::AudioBytes() const {
  int64_t sum = 0;
  for (const auto& t : titles_) sum += t->Facts().audio_bytes;
  return sum;
}

int64_t AvConverter::OriginalsBytes() const {
  int64_t sum = 0;
  for (const auto& t : titles_) sum += t->Facts().input_bytes;
  return sum;
}

int64_t AvConverter::TotalDuration() const {
  int64_t sum = 0;
  for (const auto& t : titles_) sum += t->Facts().duration_us;
  return sum;
}

int64_t AvConverter::StructureBytes() const {
  // Each IFO file and its backup: a fixed part of up to 16 KiB, and the VOBU and time
  // maps, which grow by at most 16 bytes a second of the title. Left out of the budget,
  // they took a small disc over its size (0.7 % of a 13 MB disc of three titles).
  int64_t bytes = 2 * 16 * int64_t{1024};  // VIDEO_TS.IFO
  for (const auto& t : titles_) bytes += 2 * (16 * int64_t{1024} + 16 * (t->Facts().duration_us / 1000000));
  if (const int pages = MenuPages(); pages > 0) bytes += int64_t{pages} * kMenuPageBytes + kMenuStillBytes;
  return bytes;
}

int AvConverter::MenuPages() const {
  if (!menu_) return 0;
  return TDVD_Menu_collection::LayoutFor(static_cast<int>(titles_.size()), menu_->entries_per_page).Pages;
}

int64_t AvConverter::VideoBudget() const {
  int64_t b = targetSize_ - AudioBytes() - StructureBytes() - (includeOriginals_ ? OriginalsBytes() : 0);
  return std::max<int64_t>(b, 0);
}

int64_t AvConverter::SmallestTargetSize() const {
  // The inverse of AverageVideoRate's share: the video at the lowest rate, plus the 4 %
  // the rate leaves for the multiplex.
  const int64_t video =
      static_cast<int64_t>((static_cast<__int128>(kMinVideoRate) * TotalDuration() + 7679999) / 7680000);
  return AudioBytes() + StructureBytes() + (includeOriginals_ ? OriginalsBytes() : 0) + video;
}

int64_t TypicalMenuPageBytes(const TMenuJob& job, e_enc_quality quality) {
  // Measured on a page of three titles: the standard picture, and the gradient shown
  // without one (or when the picture named is gone), which costs half as much again.
  std::error_code ec;
  const std::filesystem::path background(job.background);
  const bool gradient = job.background.empty() || (background.is_absolute() && !std::filesystem::exists(background, ec));
  const int64_t kib = quality == eq_best ? (gradient ? 1900 : 1300) : quality == eq_fast ? (gradient ? 2800 : 1850)
                                                                                         : (gradient ? 3100 : 2080);
  return kib * 1024;
}

int64_t AvConverter::EstimatedOutputBytes() const {
  int64_t remainingBudget = VideoBudget(), remainingDuration = TotalDuration(), total = 0;
  TVideoRates rates;
  for (size_t i = 0; i < titles_.size(); ++i) {
    const TTitleFacts& f = titles_[i]->Facts();
    // The rates Run gives each title, the last one's lowered as there.
    int64_t average = AverageVideoRate(remainingBudget, remainingDuration, f.duration_us);
    if (i + 1 == titles_.size()) average = LastTitleAverage(average, f.duration_us);
    if (auto r = TitleVideoRates(average, f.audio_bitrate, rates))
      rates = *r;
    // A title held at its peak comes out at what the encoder aims at, a little under it.
    const int64_t aimed = DvdVideoTargetRate(rates.average, rates.maximum);
    const int64_t video = static_cast<int64_t>(static_cast<__int128>(aimed) * f.duration_us / 8000000);
    // The multiplex: pack and packet headers (1.5 % of what they carry) and a navigation
    // pack for each VOBU, about 3.5 KB a second.
    const int64_t carried = video + f.audio_bytes;
    total += carried + carried * 15 / 1000 + f.duration_us * 3500 / 1000000;
    remainingBudget = std::max<int64_t>(0, remainingBudget - static_cast<int64_t>(static_cast<__int128>(rates.average) *
                                                                                  f.duration_us / 8000000));
    remainingDuration -= f.duration_us;
  }
  // The IFO files as the budget counts them; the menu pages not at the room the budget
  // keeps but as they typically come out.
  total += StructureBytes();
  if (const int pages = MenuPages(); pages > 0)
    total += int64_t{pages} * (TypicalMenuPageBytes(*menu_, quality_) - kMenuPageBytes) - kMenuStillBytes;
  if (includeOriginals_) total += OriginalsBytes();
  return std::min(total, targetSize_);
}

bool AvConverter::Start() {
  if (running_.load() || !finished_.load()) return false;
  if (worker_.joinable()) worker_.join();  // the previous job has already ended
  control_.Reset();
  succeeded_ = false;
  finished_ = false;
  running_ = true;
  worker_ = std::jthread([this] { ThreadMain(); });
  return true;
}

void AvConverter::Cancel() { control_.RequestCancel(); }

void AvConverter::SetPaused(bool paused) { control_.SetPaused(paused); }

void AvConverter::WaitUntilFinished() {
  while (!finished_.load()) dispatcher_.WaitAndDrain(std::chrono::milliseconds(5));
  dispatcher_.Drain();
}

bool AvConverter::SetPriority(TThreadPriority p) {
  priority_ = p;
  if (workerTid_.load() == 0) return true;  // applied when the worker starts
  ApplyPriority();
  return priority_.load() == p;
}

// Linux has no per-thread priority classes for ordinary threads: "Idle" is SCHED_IDLE,
// the others are nice values of the worker thread alone. Raising above normal usually
// needs privileges; when refused the thread stays where it was and the log says so.
void AvConverter::ApplyPriority() {
  std::lock_guard lock(priorityMutex_);
  int tid = workerTid_.load();
  if (tid == 0) return;
  TThreadPriority wanted = priority_.load();
  static const int kNice[] = {19, 19, 10, 0, -5, -10, -20};
  sched_param param{};
  int policy = wanted == tpIdle ? SCHED_IDLE : SCHED_OTHER;
  bool ok = sched_setscheduler(tid, policy, &param) == 0 || (policy == SCHED_OTHER && errno == EPERM);
  ok = ok && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[wanted]) == 0;
  if (!ok) {
    int err = errno;
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    LogFmt(EVT_WARNING, "The system refused the conversion priority (%s); the conversion runs at nice %d",
           std::string(std::strerror(err)), nice);
    int actual = 3;
    for (int i = 0; i < 7; ++i)
      if (kNice[i] == nice && i != 0) {
        actual = i;
        break;
      }
    priority_ = static_cast<TThreadPriority>(actual);
  }
}

void AvConverter::Finish(bool succeeded) {
  succeeded_ = succeeded;
  running_ = false;
  Notify([this, succeeded] {
    finished_ = true;
    if (OnFinished) OnFinished(succeeded);
  });
}

void AvConverter::ThreadMain() {
  workerTid_ = static_cast<int>(::syscall(SYS_gettid));
  if (priority_.load() != tpNormal) ApplyPriority();
  Notify([this] {
    if (OnStarted) OnStarted();
  });
  bool ok = false;
  try {
    ok = Run();
  } catch (const std::exception& e) {
    LogFmt(EVT_ERROR, "Exception raised in conversion Thread with message \"%s\"", std::string(e.what()));
    ok = false;
  } catch (...) {
    LogFmt(EVT_ERROR, "Exception raised in conversion Thread with message \"%s\"", std::string("unknown exception"));
    ok = false;
  }
  ok = Conclude(ok);
  {
    std::lock_guard lock(priorityMutex_);
    workerTid_ = 0;
  }
  Finish(ok);
}

bool AvConverter::Conclude(bool complete) {
  if (staging_.empty()) return complete;
  bool ok = complete && !control_.CancelRequested();
  if (ok && FinalCheck) {
    // A whole disc takes a while to read: the status line says what is going on.
    Notify([this, text = TTextStorage::Lookup("Checking the new DVD folder...")] {
      if (OnStatusText) OnStatusText(text);
    });
    try {
      ok = FinalCheck(staging_, *this);
    } catch (const std::exception& e) {
      LogFmt(EVT_ERROR, "The DVD folder could not be checked: %s", std::string(e.what()));
      ok = false;
    }
    if (!ok) Log(EVT_ERROR, "The new DVD folder did not pass its check; the earlier one is kept");
  }
  if (ok) {
    std::string error;
    ok = TStagedFolder::Commit(staging_, dvdFolder_, error);
    if (!ok) LogFmt(EVT_ERROR, "The new DVD folder can't be put in place: %s", error);
  }
  if (!ok) TStagedFolder::Discard(staging_);
  return ok;
}

std::vector<std::optional<TTitleDifficulty>> AvConverter::MeasureTitles(bool pal) {
  const bool sharing = titles_.size() >= 2 && quality_ != eq_fast;
  const bool choosingTools = titles_.size() == 1 && quality_ == eq_normal;
  if (!sharing && !choosingTools) return {};
  Notify([this, text = TTextStorage::Lookup("Measuring how much each title needs...")] {
    if (OnStatusText) OnStatusText(text);
  });
  // The titles are measured side by side, one a core: each pass is one thread (decoder
  // and probe encoders alike), and they would leave a core idle one after another.
  // A lone title is measured for its tools alone, which need to know only whether its
  // quantiser is coarse and whether it is grainy, not a share of a disc: one run, in the
  // middle, with the decoder on every core. The full pass cost a fifth of the encoding
  // time of a short title, more than the tools saved.
  std::vector<std::optional<TTitleDifficulty>> found(titles_.size());
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const TProbeExtent extent = titles_.size() == 1 ? TProbeExtent{1, static_cast<int>(cores)} : TProbeExtent{};
  {
    // The pool joins at the end of this block, before `found` is handed back.
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i = next++; i < titles_.size(); i = next++) {
        const TTitleFacts& f = titles_[i]->Facts();
        found[i] = MeasureDifficulty(f.first_file, f.video_stream, f.duration_us, pal, control_.CancelFlag(), extent);
      }
    };
    const size_t workers = std::clamp<size_t>(cores, 1, titles_.size());
    std::vector<std::jthread> pool;
    for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    work();
  }
  return found;
}

std::vector<TTitleShare> AvConverter::PlanDiscRates(const std::vector<std::optional<TTitleDifficulty>>& found,
                                                    std::vector<TTitleDifficulty>& measured) {
  measured.clear();
  if (titles_.size() < 2 || quality_ == eq_fast || found.size() != titles_.size()) return {};
  std::vector<TRateLimits> limits;
  for (size_t i = 0; i < titles_.size(); ++i) {
    const TTitleFacts& f = titles_[i]->Facts();
    if (!found[i] || control_.CancelRequested()) {
      LogFmt(EVT_INFO, "\"%s\" could not be measured: the titles share the video budget evenly", f.name);
      measured.clear();
      return {};
    }
    measured.push_back(*found[i]);
    // The encoder holds its average to 95 % of the title's peak.
    limits.push_back({kMinVideoRate, std::max<int64_t>(0, kMaxVideoRate - f.audio_bitrate) * 95 / 100});
  }
  const int64_t totalRate = AverageVideoRate(VideoBudget(), TotalDuration(), 0);
  std::vector<TTitleShare> plan = ShareDiscBudget(measured, limits, totalRate, qmin_);
  const int evenKbit = static_cast<int>(totalRate / 1000);
  for (size_t i = 0; i < plan.size(); ++i) {
    const std::string& name = titles_[i]->Facts().name;
    const int kbit = static_cast<int>(plan[i].rate / 1000);
    switch (plan[i].why) {
      case TTitleShare::kByDifficulty:
        LogFmt(EVT_INFO,
               "Video rate of \"%s\": %d kbit/s against an even share of %d kbit/s, by how hard it is to encode "
               "(quantiser about %.1f)",
               name, kbit, evenKbit, plan[i].quantiser);
        break;
      case TTitleShare::kFloor:
        LogFmt(EVT_INFO, "Video rate of \"%s\": %d kbit/s, the lowest a title gets", name, kbit);
        break;
      case TTitleShare::kPeak:
        LogFmt(EVT_INFO, "Video rate of \"%s\": %d kbit/s, the highest a player reads beside its audio", name, kbit);
        break;
      case TTitleShare::kAllItUses:
        LogFmt(EVT_INFO, "Video rate of \"%s\": %d kbit/s, all it can use at the finest quantiser", name, kbit);
        break;
    }
  }
  return plan;
}

TCodingTools AvConverter::ChooseTitleTools(const std::string& name, const TTitleDifficulty* difficulty,
                                           const TVideoRates& rates) {
  const TCodingToolChoice tools = ChooseCodingTools(quality_, difficulty, rates.average);
  switch (tools.why) {
    case TCodingToolChoice::kPreset: break;
    case TCodingToolChoice::kNotMeasured:
      LogFmt(EVT_INFO, "\"%s\" was not measured: it is encoded with the preset's options alone", name);
      break;
    case TCodingToolChoice::kClean:
      LogFmt(EVT_INFO,
             "\"%s\" is not noisy (its bits fall as the quantiser to the power %.1f): it is encoded with the "
             "preset's options alone",
             name, tools.exponent);
      break;
    case TCodingToolChoice::kFineEnough:
      LogFmt(EVT_INFO,
             "\"%s\" is noisy, but its rate affords a fine quantiser (about %.1f): it is encoded with the preset's "
             "options alone",
             name, tools.quantiser);
      break;
    case TCodingToolChoice::kNoisy:
      LogFmt(EVT_INFO,
             "\"%s\" is noisy for its rate (quantiser about %.1f): it is encoded with noise reduction %d",
             name, tools.quantiser, tools.tools.NoiseReduction);
      break;
  }
  if (tools.tools.LinearQuantScale && UsesNonLinearQuantScale(rates.average, rates.maximum, {}))
    LogFmt(EVT_INFO, "\"%s\" keeps the linear quantiser scale at its low rate: its quantiser stays fine (about %.1f)",
           name, tools.quantiser);
  return tools.tools;
}

bool AvConverter::Run() {
  if (titles_.empty()) {
    Log(EVT_ERROR, "There is no title to convert.");
    return false;
  }
  // A menu whose program chains would not fit is refused before hours of encoding.
  if (menu_) {
    const TMenuPgcLayout layout =
        TDVD_Menu_collection::LayoutFor(static_cast<int>(titles_.size()), menu_->entries_per_page);
    if (!layout.Fits()) {
      TDVD_Menu_collection::LogTooLarge(*this, layout);
      return false;
    }
  }
  const int64_t total = OriginalsBytes();
  int64_t done = 0;
  int64_t remainingDuration = TotalDuration();
  int64_t remainingBudget = VideoBudget();

  // One standard for the whole disc, decided before the first title.
  std::optional<int> subIdxHeight;
  for (const auto& t : titles_)
    if (t->Facts().subidx_height) {
      subIdxHeight = t->Facts().subidx_height;
      break;
    }
  const TStandardDecision standard = DecideStandard(standard_, subIdxHeight, titles_.front()->Facts().estimated_fps);
  Log(standard.overridden ? EVT_WARNING : EVT_INFO, standard.message);

  const std::vector<std::optional<TTitleDifficulty>> difficulty = MeasureTitles(standard.pal);
  std::vector<TTitleDifficulty> measured;
  const std::vector<TTitleShare> plan = PlanDiscRates(difficulty, measured);

  TVideoRates rates;
  std::vector<std::shared_ptr<TVobuCollection>> kept;
  std::vector<std::string> keptNames;
  for (size_t i = 0; i < titles_.size(); ++i) {
    IConversionTitle& title = *titles_[i];
    const TTitleFacts& facts = title.Facts();
    if (control_.CancelRequested()) {
      Log(EVT_WARNING, "Conversion cancelled");
      return false;
    }
    int64_t average = AverageVideoRate(remainingBudget, remainingDuration, facts.duration_us);
    if (average < kMinVideoRate) {
      // The titles before this one came out larger than their share: what is left would
      // take this one past the disc's size.
      LogFmt(EVT_ERROR, "There is no room left for \"%s\" on a DVD of %s. Choose a larger size.", facts.name,
             SizeText(targetSize_));
      return false;
    }
    // A planned share of what is left: titles before that came out over or under theirs
    // move it in proportion. Never below the lowest rate a title gets, which the even
    // share above still affords.
    if (!plan.empty())
      average = std::max(kMinVideoRate, AverageVideoRate(ShareOfRemaining(plan, measured, i, remainingBudget),
                                                         facts.duration_us, facts.duration_us));
    if (i + 1 == titles_.size()) average = LastTitleAverage(average, facts.duration_us);
    auto titleRates = TitleVideoRates(average, facts.audio_bitrate, rates);
    if (!titleRates) {
      LogFmt(EVT_ERROR, "The audio tracks of \"%s\" (%d bits/s) leave no room for its video. Remove some audio tracks.",
             facts.name, facts.audio_bitrate);
      return false;
    }
    rates = *titleRates;

    Notify([this, n = static_cast<int>(i) + 1] {
      if (OnTitleStarted) OnTitleStarted(n);
    });
    TTitleDecisions d;
    d.title_number = static_cast<int>(i) + 1;
    d.rates = rates;
    d.qmin = qmin_;
    d.quality = quality_;
    d.tools = ChooseTitleTools(facts.name, i < difficulty.size() && difficulty[i] ? &*difficulty[i] : nullptr, rates);
    const TAspectDecision aspect = DecideAspect(screen_, facts.display_aspect);
    Log(EVT_INFO, aspect.message);
    d.widescreen = aspect.widescreen;
    d.display_aspect = aspect.widescreen ? 16.0f / 9.0f : 4.0f / 3.0f;
    d.pal = standard.pal;
    d.height = d.pal ? 576 : 480;
    double sourceFps = facts.frame_rate_den != 0 ? double(facts.frame_rate_num) / facts.frame_rate_den : 0.0;
    LogFmt(EVT_INFO, "Video source original frame rate: %.2f", sourceFps);
    d.frame_rate = DecideFrameRate(d.pal, facts.frame_rate_num, facts.frame_rate_den);
    if (d.frame_rate.too_low)
      Log(EVT_WARNING, "Source frame rate is too low to allow pulldown conversion.Frame duplication will be used.");

    output_.PrepareVobOutput(d.title_number, false);
    if (!output_.DeleteFiles()) {
      LogFmt(EVT_ERROR, "The old files of title %d in \"%s\" can't be deleted", d.title_number, output_.Path());
      return false;
    }
    Notify([this, d] {
      if (OnVideoFormat) OnVideoFormat(d.width, d.height, d.widescreen ? 16 : 4, d.widescreen ? 9 : 3, d.pal ? 25 : 30);
    });

    TTitleContext ctx{control_, *this,
                      [&, titleInput = facts.input_bytes](int64_t titleBytes) {
                        Notify([this, total, titleInput, now = done + titleBytes] {
                          if (OnProgress) OnProgress(total, titleInput, now);
                        });
                      },
                      [&](const std::string& text) {
                        Notify([this, text] {
                          if (OnStatusText) OnStatusText(text);
                        });
                      },
                      [this](const AVFrame& picture) {
                        if (previewWanted_ && OnPreviewPicture) OnPreviewPicture(picture);
                      }};
    TTitleReport report = title.Convert(d, output_, ctx);
    title.Close();
    if (control_.CancelRequested()) {
      Log(EVT_WARNING, "Conversion cancelled");
      return false;
    }
    if (!report.ok) {
      LogFmt(EVT_ERROR, "The conversion of \"%s\" failed", facts.name);
      return false;
    }
    if (report.frames_duplicated > 0) LogFmt(EVT_WARNING, "%d frames duplicated", report.frames_duplicated);
    if (report.frames_dropped > 0) LogFmt(EVT_WARNING, "%d frames dropped", report.frames_dropped);
    if (report.vobus && report.vobus->OverflowCount > 0)
      LogFmt(EVT_WARNING, "P-SDT buffer overflow %d times, %d bytes peak", report.vobus->OverflowCount,
             report.vobus->LargestOverflow);
    if (report.vobus && report.vobus->UnderflowCount > 0)
      LogFmt(EVT_WARNING, "P-SDT buffer Underflow %d times, %d bytes peak", report.vobus->UnderflowCount,
             report.vobus->LargestUnderflow);
    for (const auto& note : report.notes) Log(EVT_INFO, note);
    kept.push_back(report.vobus);
    keptNames.push_back(facts.name);

    done += facts.input_bytes;
    // The title's input counts as read in full: its last packet report can come before
    // the reader reaches the end of the file, and the bar would stop short.
    Notify([this, total, titleInput = facts.input_bytes, now = done] {
      if (OnProgress) OnProgress(total, titleInput, now);
    });
    remainingBudget -= report.bytes_written - 2048 * report.audio_packs;
    remainingDuration = std::max<int64_t>(remainingDuration - facts.duration_us, 0);
  }

  TIfoJob ifo;
  ifo.video_ts = output_.Path();
  ifo.auto_start = autoStart_;
  ifo.loop_playback = loop_;
  ifo.sequential_playback = sequential_;
  ifo.titles = kept;
  if (menu_) {
    Notify([this] {
      if (OnTitleStarted) OnTitleStarted(0);
    });
    if (!menuStage_) {
      Log(EVT_ERROR, "No menu encoder is available");
      return false;
    }
    TMenuJob job = *menu_;
    job.video_ts = output_.Path();
    job.pal = standard.pal;
    job.quality = quality_;
    job.title_names = keptNames;  // only titles that made it onto the disc get buttons
    TMenuResult menu = menuStage_->EncodeMenu(job, control_, *this);
    if (!menu.ok || control_.CancelRequested()) {
      Log(EVT_ERROR, "The menu could not be encoded");
      return false;
    }
    ifo.with_menu = true;
    ifo.menu = menu.vobus;
    ifo.entries_per_page = menu.entries_per_page;
  }
  if (!ifoStage_) {
    Log(EVT_ERROR, "No IFO writer is available");
    return false;
  }
  if (!ifoStage_->WriteIfos(ifo, *this)) {
    Log(EVT_ERROR, "The IFO files could not be written");
    return false;
  }
  // The size asked for is a promise: a disc that outgrew it (a picture that costs more
  // than its rate, even at the coarsest quantiser) is not kept.
  const int64_t written = FolderBytes(output_.Path());
  if (written > targetSize_) {
    LogFmt(EVT_ERROR, "The DVD came out at %s, larger than the %s asked for. Choose a size of at least %d MB.",
           SizeText(written), SizeText(targetSize_), static_cast<int>((written + kMiB - 1) / kMiB));
    return false;
  }
  return true;
}

}  // namespace vidoria
