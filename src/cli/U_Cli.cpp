/*
 * Runs the vidoria-cli commands. Run parses the command line with CLI11, switches messages to the
 * saved language and calls one of build, save, probe, verify, iso or burn. Build and save first
 * rebuild each file's subtitle and track choices from the parse order, then load the stored
 * settings with this run's options on top and add the files to a session. Long jobs report through
 * the main-thread dispatcher, which WaitUntilEnded drains while a TProgress line is redrawn and an
 * interrupt becomes a cancel. The folder, file or device that was made goes to out; messages and
 * progress go to err; each command returns a kExit code.
 */
#include "U_Cli.h"

#include "app/C_LangPack.h"

#include "app/C_Etr.h"
#include "app/C_Logger.h"
#include "app/U_DataFolders.h"
#include "app/U_ExtensionFilter.h"
#include "burn/U_BurnFolder.h"
#include "burn/U_BurnSequence.h"
#include "burn/U_BurnEngines.h"
#include "burn/U_IsoImage.h"
#include "common/U_Languages.h"
#include "common/U_TimeText.h"
#include "engine/U_Session.h"
#include "platform/KeyValueStore.h"
#include "project/U_ProjectFile.h"
#include "workflow/U_WaitLoop.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

namespace vidoria::cli {
namespace fs = std::filesystem;

namespace {

// A track kept with --audio or --subtitle: its number as probe prints it, and what to set.
struct TTrackChoice {
  // The index stays -1 until parsed. An unset delayMs leaves the stream's delay as it is.
  int index = -1;
  std::string language;
  std::optional<int64_t> delayMs;
};

struct TInputArg {
  fs::path file;
  std::vector<std::pair<fs::path, std::string>> subs;  // file, language
  std::vector<TTrackChoice> audio, subtitles;          // empty: every track
};

// "N[:LANG[:DELAY_MS]]" (the delay only where `withDelay`); false when it does not read.
bool ParseTrackChoice(const std::string& text, bool withDelay, TTrackChoice& choice) {
  // Splits at every colon and keeps empty parts. So "2::500" means track 2 with no language and a
  // 500 ms delay, and "2:" means track 2 with an empty language, which is allowed. A third part is
  // refused unless withDelay is set, and a fourth part is always refused.
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() > (withDelay ? 3u : 2u)) return false;
  char* end = nullptr;
  const long n = std::strtol(parts[0].c_str(), &end, 10);
  // strtol must use up the whole part, so "" or "3a" fails. The index may be 0 to 9999.
  if (parts[0].empty() || *end || n < 0 || n > 9999) return false;
  choice.index = static_cast<int>(n);
  if (parts.size() > 1) {
    choice.language = parts[1];
    if (!choice.language.empty() && (choice.language.size() < 2 || choice.language.size() > 3)) return false;
  }
  if (parts.size() > 2 && !parts[2].empty()) {
    const long long d = std::strtoll(parts[2].c_str(), &end, 10);
    // The delay must be a whole number within 600000 ms either way.
    if (*end || d < -600000 || d > 600000) return false;
    choice.delayMs = d;
  }
  return true;
}

// Keeps only the chosen tracks of one type, with their languages and delays; false
// (said on `err`) when a choice names no track of that type.
bool KeepTracks(TVideoSegmentstorage& seg, EStreamType type, const std::vector<TTrackChoice>& choices,
                const fs::path& file, const char* option, std::ostream& err) {
  // With no choices every track stays. Every choice is checked before any stream changes, so a
  // wrong number leaves the segment as it was.
  if (choices.empty()) return true;
  for (const TTrackChoice& c : choices) {
    const bool found = std::any_of(seg.Streams.begin(), seg.Streams.end(), [&](const Tsegment_stream& st) {
      return st.stream_type == type && st.stream_index == c.index;
    });
    if (!found) {
      err << "vidoria-cli: " << option << " " << c.index << ": \"" << file.string() << "\" has no such track (see probe)\n";
      return false;
    }
  }
  for (auto& st : seg.Streams) {
    if (st.stream_type != type) continue;
    const auto c = std::find_if(choices.begin(), choices.end(), [&](const TTrackChoice& t) { return t.index == st.stream_index; });
    // A stream of this type that no choice names is discarded. If a number is given twice, the
    // first choice wins.
    st.discard = c == choices.end();
    if (c == choices.end()) continue;
    if (!c->language.empty()) {
      const std::string two = TwoLetterLanguage(c->language);
      // A language code is stored as its two-letter form, or as its first two letters when
      // TwoLetterLanguage knows no such code.
      st.language = two.empty() ? c->language.substr(0, 2) : two;
    }
    // The delay in milliseconds is stored multiplied by 1000, as the global --audio-delay is.
    if (c->delayMs) st.delay = *c->delayMs * 1000;
  }
  return true;
}

struct TOptions {
  std::vector<TInputArg> inputs;
  fs::path output;
  // An empty string means the option was not given and the stored setting is kept.
  std::string standard, screen, size, quality, chapters, audioLang, menuTitle, background, logLevel = "warning";
  std::string start;  // "menu" or "title"; empty keeps the stored choice
  bool noMenu = false, verify = false, noLoop = false, noSequential = false;
  int perPage = 0;
  std::optional<int64_t> audioDelayMs;
};

// Severity threshold for what reaches the terminal.
bool Shown(TSeverity s, const std::string& level) {
  // Any other level, "warning" included, shows warnings, errors and critical messages. "info"
  // shows everything but debug messages.
  if (level == "debug") return true;
  if (level == "info") return s != EVT_DEBUG;
  if (level == "error") return s == EVT_ERROR || s == EVT_CRITICAL;
  return s == EVT_WARNING || s == EVT_ERROR || s == EVT_CRITICAL;
}

// The options that build and save share.
void AddProjectOptions(CLI::App& cmd, TOptions& o) {
  cmd.add_option("--standard", o.standard, "TV standard")->check(CLI::IsMember({"auto", "pal", "ntsc"}));
  cmd.add_option("--screen", o.screen, "Display aspect")->check(CLI::IsMember({"auto", "4:3", "16:9"}));
  // --size is only checked later, in ApplySettings.
  cmd.add_option("--size", o.size, "Target size: MB, dvd5 or dvd9");
  cmd.add_option("--quality", o.quality, "Encoder preset: fast, normal or best")
      ->check(CLI::IsMember({"fast", "normal", "best"}));
  cmd.add_flag("--no-menu", o.noMenu, "No menu: the titles play one after the other");
  cmd.add_option("--start", o.start, "What the disc does when inserted: show the menu, or play title 1")
      ->check(CLI::IsMember({"menu", "title"}));
  cmd.add_flag("--no-loop", o.noLoop, "After the last title, show the menu (without one: stop) instead of starting again");
  cmd.add_flag("--no-sequential", o.noSequential, "After a title, go back to the menu instead of playing the next");
  cmd.add_option("--menu-title", o.menuTitle, "Menu title");
  cmd.add_option("--background", o.background, "Menu background picture");
  cmd.add_option("--per-page", o.perPage, "Title buttons per menu page")->check(CLI::Range(1, 10));
  cmd.add_option("--chapters", o.chapters, "Automatic chapter interval in minutes, or none");
  // Each of these takes one value per use and may be given again for the same file; the
  // values are read back in command-line order by CollectInputs.
  cmd.add_option("--sub", "Subtitle file for the input file before it, FILE[:LANG]; repeat for more")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd.add_option("--audio", "Audio track of the input file before it to keep, N[:LANG[:DELAY_MS]] (N as probe "
                            "numbers it); repeat for more; without it every track is kept")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd.add_option("--subtitle", "Subtitle track inside the input file before it to keep, N[:LANG]; repeat for more")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd.add_option("--audio-lang", o.audioLang, "Language of the audio tracks (two letters)");
  cmd.add_option("--audio-delay", o.audioDelayMs, "Audio delay in milliseconds");
  cmd.add_option("--log-level", o.logLevel, "Messages shown: error, warning, info, debug")
      ->check(CLI::IsMember({"error", "warning", "info", "debug"}));
}

// A file named on the command line, made absolute: a saved project must find its files
// again when it is built from another folder.
fs::path Absolute(const fs::path& name) {
  std::error_code ec;
  // If the path can't be made absolute, the name is kept as given.
  fs::path full = fs::absolute(name, ec);
  return ec ? name : full;
}

// Positional files and --sub in command-line order: a subtitle belongs to the file
// before it.
bool CollectInputs(CLI::App& cmd, TOptions& o, std::ostream& err) {
  // Walks the options in the order they were parsed, with one result cursor for each option. This
  // pairs each --sub, --audio and --subtitle with the last file before it. For example, "a.mkv
  // --audio 1 b.mkv --sub b.srt:fr" keeps track 1 of a.mkv and gives b.mkv a French subtitle file.
  CLI::Option* files = cmd.get_option("files");
  CLI::Option* sub = cmd.get_option("--sub");
  CLI::Option* audio = cmd.get_option("--audio");
  CLI::Option* subtitle = cmd.get_option("--subtitle");
  size_t fileIndex = 0, subIndex = 0, audioIndex = 0, subtitleIndex = 0;
  const auto fileResults = files->results();
  const auto subResults = sub->results();
  const auto audioResults = audio->results();
  const auto subtitleResults = subtitle->results();
  for (CLI::Option* opt : cmd.parse_order()) {
    if (opt == files && fileIndex < fileResults.size()) {
      TInputArg arg;
      arg.file = Absolute(fileResults[fileIndex++]);
      o.inputs.push_back(std::move(arg));
    } else if ((opt == audio && audioIndex < audioResults.size()) ||
               (opt == subtitle && subtitleIndex < subtitleResults.size())) {
      const bool isAudio = opt == audio;
      const std::string v = isAudio ? audioResults[audioIndex++] : subtitleResults[subtitleIndex++];
      const char* name = isAudio ? "--audio" : "--subtitle";
      TTrackChoice choice;
      if (o.inputs.empty()) {
        err << "vidoria-cli: " << name << " " << v << " comes before any video file\n";
        return false;
      }
      if (!ParseTrackChoice(v, isAudio, choice)) {
        err << "vidoria-cli: " << name << " takes " << (isAudio ? "N[:LANG[:DELAY_MS]]" : "N[:LANG]") << ", not " << v
            << "\n";
        return false;
      }
      (isAudio ? o.inputs.back().audio : o.inputs.back().subtitles).push_back(choice);
    } else if (opt == sub && subIndex < subResults.size()) {
      std::string v = subResults[subIndex++];
      if (o.inputs.empty()) {
        err << "vidoria-cli: --sub " << v << " comes before any video file\n";
        return false;
      }
      std::string lang;
      size_t colon = v.rfind(':');
      // A trailing colon followed by at most three characters is read as a language only when the
      // whole text is not an existing file, so a file name that contains a colon still works.
      // "x.srt:fr" gives x.srt and "fr"; "x.srt:" gives x.srt and an empty language.
      if (colon != std::string::npos && v.size() - colon - 1 <= 3 && !fs::exists(v)) {
        lang = v.substr(colon + 1);
        v = v.substr(0, colon);
      }
      o.inputs.back().subs.emplace_back(Absolute(v), lang);
    }
  }
  // The background picture is made absolute too, for the same reason as the input files.
  if (!o.background.empty()) o.background = Absolute(o.background).string();
  return true;
}

// Applies the command line's choices to this run's settings (they are not saved).
bool ApplySettings(const TOptions& o, TAuteurSettings& s, std::ostream& err) {
  // Each setting changes only when its option was given, so an empty option keeps the stored
  // value.
  if (o.standard == "pal") s.Set_TvFmt_Video_Standard(vs_forcepal);
  if (o.standard == "ntsc") s.Set_TvFmt_Video_Standard(vs_forcentsc);
  if (o.standard == "auto") s.Set_TvFmt_Video_Standard(vs_automatic);
  if (o.screen == "4:3") s.Set_TvFmt_TV_Screen(tvs_forcefull);
  if (o.screen == "16:9") s.Set_TvFmt_TV_Screen(tvs_forcewide);
  if (o.screen == "auto") s.Set_TvFmt_TV_Screen(tvs_automatic);
  if (!o.size.empty()) {
    // dvd5 and dvd9 stand for targets of 4400 and 8100 MB. Any other value must be a whole number
    // of MB from 1 to 1000000.
    if (o.size == "dvd5") s.Set_Enc_target_size(4400);
    else if (o.size == "dvd9") s.Set_Enc_target_size(8100);
    else {
      char* end = nullptr;
      long mb = std::strtol(o.size.c_str(), &end, 10);
      if (!end || *end || mb < 1 || mb > 1000000) {
        err << "vidoria-cli: --size takes a size in MB, dvd5 or dvd9\n";
        return false;
      }
      s.Set_Enc_target_size(static_cast<int32_t>(mb));
    }
  }
  if (!o.quality.empty()) {
    if (auto q = EncQualityFromName(o.quality)) s.Set_Enc_Quality(*q);
  }
  if (o.chapters == "none") {
    s.Set_Chap_AutoInsertChapter(false);
  } else if (!o.chapters.empty()) {
    char* end = nullptr;
    double minutes = std::strtod(o.chapters.c_str(), &end);
    // !(minutes > 0) also refuses NaN. The interval is given in minutes, at most 1440, and stored
    // in ms, so 7.5 becomes 450000.
    if (!end || *end || !(minutes > 0) || minutes > 1440) {
      err << "vidoria-cli: --chapters takes minutes (above 0) or none\n";
      return false;
    }
    s.Set_Chap_AutoInsertChapter(true);
    // An interval given here also puts chapters into short segments.
    s.Set_Chap_dont_insert_in_small_segments(false);
    s.Set_Chap_Duration_Ms(static_cast<int64_t>(std::llround(minutes * 60000)));
  }
  if (!o.audioLang.empty()) s.Set_Aud_default_language(o.audioLang);
  // "title" turns automatic start on and "menu" turns it off.
  if (!o.start.empty()) s.Set_Auth_Auto_Start(o.start == "title");
  if (o.noLoop) s.Set_Auth_Loop_Playback(false);
  if (o.noSequential) s.Set_Auth_Sequential_Playback(false);
  return true;
}

void ApplyMenu(const TOptions& o, TMenuStorage& menu) {
  // Called after the files are added or a project is loaded. The option check limits --per-page to
  // 1 to 10, which fits uint8_t.
  if (o.noMenu) menu.Set_present(false);
  if (!o.menuTitle.empty()) menu.title = o.menuTitle;
  if (!o.background.empty()) menu.background = o.background;
  if (o.perPage > 0) menu.Set_entries_per_pages(static_cast<uint8_t>(o.perPage));
  // Also over a saved project's own choices: the command line is the last word.
  if (!o.start.empty()) menu.auto_play = o.start == "title";
  if (o.noLoop) menu.loop_playback = false;
  if (o.noSequential) menu.sequential_play = false;
}

// The log of a command-line run: the usual log file, and the chosen messages on stderr.
struct TRunLog {
  TMainThreadDispatcher dispatcher;
  TLog log;
  std::function<void()> beforePrint;  // clears a progress line
  // Each entry that passes Shown for the chosen level goes to err with a severity prefix.
  // beforePrint runs first, so a progress line is cleared before the message is printed.
  TRunLog(std::ostream& err, const std::string& level) : log(dispatcher, "vidoria", TLog::DefaultLogFolder(), false) {
    log.LogFileMode = LFM_INCREMENTAL;
    log.LogFileSize = 5000;
    log.OnLogEntryAdded = [&err, level, this](TLog&, TSeverity s, const std::string& text) {
      if (!Shown(s, level)) return;
      if (beforePrint) beforePrint();
      err << (s == EVT_ERROR || s == EVT_CRITICAL ? "error: " : s == EVT_WARNING ? "warning: " : "") << text << "\n";
    };
  }
};

bool BuildProject(const TOptions& o, TSession& session, std::ostream& err) {
  // For each file: refuse a subtitle file given as a video, add the file, attach its subtitles,
  // apply the global audio options, then apply the per-track choices. The first failure ends the
  // whole build.
  for (const auto& in : o.inputs) {
    // Any file but a subtitle file is worth a try: FFmpeg reads far more containers than
    // the list of known extensions names (".m2t", ".ogv", ".flv", ".dv", ".mxf", ...), and
    // one it cannot read gets a clear message from the probe.
    if (IsSubtitleFileName(in.file)) {
      err << "vidoria-cli: \"" << in.file.string() << "\" is a subtitle file; give it with --sub after its video\n";
      return false;
    }
    const TAddSummary added = session.AddFiles({in.file});
    // AddFiles is given one file. Its first result holds the segment, or the reason the file was
    // refused.
    TVideoSegmentstorage* seg = added.files.empty() ? nullptr : added.files.front().segment;
    if (!seg) {
      const std::string reason = added.files.empty() ? std::string() : added.files.front().reason;
      err << "vidoria-cli: \"" << in.file.string() << "\" can't be added"
          << (reason.empty() ? std::string(" (see the messages above)") : ": " + reason) << "\n";
      return false;
    }
    for (const auto& [file, lang] : in.subs) {
      if (!IsSubtitleFileName(file) || !fs::is_regular_file(file)) {
        err << "vidoria-cli: \"" << file.string() << "\" is not a subtitle file (" << SubtitleFileExtensions()
            << ")\n";
        return false;
      }
      if (seg->External_Subts.Contains(file.string())) {
        // Found beside the video already: the language given here still counts.
        std::error_code ec;
        for (auto& x : seg->External_Subts)
          if (!lang.empty() && fs::equivalent(x.filename, file, ec)) x.language = lang;
        continue;
      }
      if (!session.AttachSubtitle(*seg, file, lang)) {
        err << "vidoria-cli: \"" << file.string() << "\" can't be read as subtitles (see the messages above)\n";
        return false;
      }
    }
    // These apply to every audio track first. KeepTracks below then overrides them for each chosen
    // track.
    for (auto& st : seg->Streams) {
      if (st.stream_type != ST_AUDIO) continue;
      if (!o.audioLang.empty()) st.language = o.audioLang;
      if (o.audioDelayMs) st.delay = *o.audioDelayMs * 1000;
    }
    if (!KeepTracks(*seg, ST_AUDIO, in.audio, in.file, "--audio", err) ||
        !KeepTracks(*seg, ST_SUBTITLE, in.subtitles, in.file, "--subtitle", err))
      return false;
  }
  // The menu options come after all files are added.
  ApplyMenu(o, session.Menu());
  return true;
}

// The progress line: a bar, the title, the percentage and the time remaining.
class TProgress {
 public:
  TProgress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {
    // The position runs from 0 to 65535, the same scale as the burn's progress. etr_ polls it
    // every 2 s to estimate the time remaining.
    etr_.Max = 65535;
    etr_.PollPeriod = std::chrono::milliseconds(2000);
    etr_.NoEtrDelay = std::chrono::milliseconds(4000);
    etr_.OnPoll = [this] { return position_; };
  }
  void Title(const std::string& t) {
    title_ = t;
    // On a pipe each title is printed as a line of its own; on a terminal it appears inside the
    // bar.
    if (!terminal_) err_ << t << "\n";
  }
  void Update(int64_t total, int64_t done) {
    if (!etr_.Started()) etr_.Start();
    // The fraction is clamped to 0..1 before scaling, so done above total shows 100%. For example,
    // 1 of 4 gives 16383.
    position_ = total > 0 ? static_cast<int>(std::clamp<double>(double(done) / double(total), 0, 1) * 65535) : 0;
  }
  // force skips both time limits below. On a terminal the bar is redrawn in place with '\r' at
  // most every 200 ms; 50% fills 15 of the 30 cells.
  void Draw(bool force = false) {
    etr_.Tick();
    const auto now = std::chrono::steady_clock::now();
    const double percent = position_ * 100.0 / 65535;
    std::string remaining = etr_.TimeRemainingText();
    if (terminal_) {
      if (!force && now - lastDraw_ < std::chrono::milliseconds(200)) return;
      constexpr int kWidth = 30;
      const int filled = static_cast<int>(percent / 100 * kWidth);
      std::ostringstream line;
      line << "\r[" << std::string(static_cast<size_t>(filled), '#') << std::string(static_cast<size_t>(kWidth - filled), '.')
           << "] " << std::fixed << std::setprecision(1) << std::setw(5) << percent << "% " << title_;
      if (!remaining.empty()) line << ", " << remaining << " remaining";
      std::string s = line.str();
      // Pads with spaces to the previous line's width, so a shorter line covers a longer one.
      if (s.size() < lastWidth_) s += std::string(lastWidth_ - s.size(), ' ');
      lastWidth_ = line.str().size();
      err_ << s << std::flush;
      shown_ = true;
    } else if (force || now - lastDraw_ >= std::chrono::seconds(10)) {
      err_ << std::fixed << std::setprecision(1) << percent << "% " << title_
           << (remaining.empty() ? "" : ", " + remaining + " remaining") << "\n";
    }
    lastDraw_ = now;
  }
  void Clear() {
    // Only a bar that is shown on a terminal is blanked, and the cursor goes back to the start of
    // the line for the next message.
    if (terminal_ && shown_) err_ << "\r" << std::string(lastWidth_, ' ') << "\r" << std::flush;
    shown_ = false;
  }
  void Stop() { etr_.Stop(); }

 private:
  std::ostream& err_;
  bool terminal_;
  TEtr etr_;
  int position_ = 0;
  std::string title_;
  std::chrono::steady_clock::time_point lastDraw_{};
  size_t lastWidth_ = 0;
  bool shown_ = false;
};

// The stored settings with this run's options on top (never saved back).
bool LoadRunSettings(const TOptions& o, TRunLog& run, TKeyValueStore& store, TAuteurSettings& settings,
                     std::ostream& err) {
  // The log callback is set before loading, so messages from the load are logged.
  settings.LogCallback = run.log.Callback();
  settings.LoadSettings(store);
  return ApplySettings(o, settings, err);
}

// The checker's findings, one a line, then its summary (or all of it as JSON); exit 1
// when it found errors.
int Verify(const fs::path& where, bool json, std::ostream& out, std::ostream& err) {
  TVerifyReport report;
  std::string error;
  // A target that can't be checked at all is a usage error. After that, only findings counted as
  // errors make the exit kExitFailed.
  if (!TSession::VerifyDvd(where, report, error)) {
    err << "vidoria-cli: " << error << "\n";
    return kExitUsage;
  }
  if (json) {
    out << report.Json() << "\n";
  } else {
    for (const TFinding& f : report.Findings()) out << TVerifyReport::Line(f) << "\n";
    out << where.string() << ": " << report.Summary() << "\n";
  }
  return report.Errors() ? kExitFailed : kExitOk;
}

int Build(const TOptions& o, std::ostream& out, std::ostream& err, const std::atomic<bool>& interrupted) {
  TRunLog run(err, o.logLevel);
  TKeyValueStore store;
  TAuteurSettings settings(FindDataFolder());
  if (!LoadRunSettings(o, run, store, settings, err)) return kExitUsage;
  // The DVD folder is made inside the -o folder, which is made absolute.
  if (!o.output.empty()) settings.Set_Gen_Workingfolder(fs::absolute(o.output).string());

  TLoggingObject log;
  log.LogCallback = run.log.Callback();
  TSession session(run.dispatcher, settings, log);
  session.DataFolder = FindDataFolder();
  TVideo_segments_collection& project = session.Project();
  // A single .vidproj input is loaded as a project, with the menu options applied over it.
  // Anything else builds a new project from the files.
  if (o.inputs.size() == 1 && o.inputs[0].file.extension() == ".vidproj") {
    TProjectLoadResult loaded = session.LoadProject(o.inputs[0].file);
    // Drain runs the callbacks the load posted, so its messages are logged before the result is
    // checked.
    run.dispatcher.Drain();
    if (!loaded.loaded) {
      err << "vidoria-cli: " << loaded.error << "\n";
      return kExitUsage;
    }
    ApplyMenu(o, session.Menu());
  } else if (!BuildProject(o, session, err)) {
    return kExitUsage;
  }

  TBuildSetup setup = session.StartBuild({}, &store);
  run.dispatcher.Drain();
  if (setup.result != TSetupResult::Ready) {
    if (!setup.message.empty()) err << "vidoria-cli: " << setup.message << "\n";
    // Too little disk space counts as a failed build; any other refusal is a usage error.
    return setup.result == TSetupResult::NotEnoughSpace ? kExitFailed : kExitUsage;
  }
  // Written before the first title: a run killed on the way leaves "converting" behind,
  // never the last run's "ok".
  PublishCompletionStatus(store, "converting");

  TProgress progress(err, ::isatty(STDERR_FILENO) == 1);
  run.beforePrint = [&progress] { progress.Clear(); };
  bool finished = false;
  session.OnTitleStarted = [&](int n) {
    // 0 is the menu, and titles count from 1. For example, n = 2 with three files shows "title 2
    // of 3" and the second file's name. A number past the count changes nothing.
    if (n == 0) progress.Title("menu");
    else if (static_cast<size_t>(n) <= project.Count()) progress.Title("title " + std::to_string(n) + " of " +
                                                                       std::to_string(project.Count()) + " \"" +
                                                                       project[static_cast<size_t>(n) - 1].friendly_name + "\"");
  };
  session.OnProgress = [&](int64_t total, int64_t done) { progress.Update(total, done); };
  session.OnFinished = [&](bool) { finished = true; };
  // The session's events are handled only while run.dispatcher is drained here. The first lambda
  // answers an interrupt and the second redraws the progress.
  const bool cancelled = WaitUntilEnded(
      run.dispatcher, finished, interrupted,
      [&] {
        progress.Clear();
        run.log.Warning("User cancellation requested");
        session.Cancel();
      },
      [&] { progress.Draw(); });
  // Even after a cancel, the session is waited for before its result is read and published.
  session.WaitUntilFinished();
  progress.Stop();
  progress.Clear();
  // A Ctrl-C that arrives while the last IFO is written stops nothing: the folder is
  // complete, and saying "cancelled" would make a script throw a good DVD away.
  const bool ok = session.Succeeded();
  if (ok && cancelled) run.log.Warning("The DVD was already complete when the cancellation arrived");
  PublishCompletionStatus(store, ok ? "ok" : "failed");
  if (ok) {
    run.log.InfoFmt("DVD folder \"%s\" is complete", setup.dvd_folder.string());
    out << setup.dvd_folder.string() << "\n";
    // The findings go with the other messages: the output stays the folder's name.
    return o.verify ? Verify(setup.dvd_folder, false, err, err) : kExitOk;
  }
  err << (cancelled ? "vidoria-cli: cancelled\n" : "vidoria-cli: the DVD could not be built (see the messages above)\n");
  return cancelled ? kExitCancelled : kExitFailed;
}

int Save(const TOptions& o, std::ostream& out, std::ostream& err) {
  TRunLog run(err, o.logLevel);
  TKeyValueStore store;
  TAuteurSettings settings(FindDataFolder());
  if (!LoadRunSettings(o, run, store, settings, err)) return kExitUsage;
  TLoggingObject log;
  log.LogCallback = run.log.Callback();
  TSession session(run.dispatcher, settings, log);
  if (!BuildProject(o, session, err)) return kExitUsage;
  if (!session.SaveProject(o.output)) return kExitFailed;
  fs::path saved = o.output;
  // Prints the output name with its extension set to .vidproj.
  out << saved.replace_extension(".vidproj").string() << "\n";
  return kExitOk;
}

int Probe(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
  TRunLog run(err, "warning");
  TLoggingObject log;
  log.LogCallback = run.log.Callback();
  int status = kExitOk;
  for (const auto& name : files) {
    const TFileReport r = TSession::Report(name, log);
    run.dispatcher.Drain();
    // A file that can't be read is reported and skipped. The exit becomes kExitUsage, but later
    // files are still probed.
    if (!r.opened) {
      err << "vidoria-cli: \"" << name << "\" can't be read\n";
      status = kExitUsage;
      continue;
    }
    out << name << ": " << r.format << ", duration " << FormatHms(r.duration_us) << "\n";
    for (const auto& st : r.streams) {
      out << "  #" << st.index << " " << st.type << " " << st.codec;
      if (!st.details.empty()) out << " " << st.details;
      // The frame rate and aspect print only on the main video stream's line.
      if (st.mainVideo)
        out << " " << std::fixed << std::setprecision(3) << r.frame_rate << " fps, aspect " << std::setprecision(2)
            << r.display_aspect;
      if (!st.language.empty()) out << ", language " << st.language;
      out << "\n";
    }
    for (size_t c = 0; c < r.chapters.size(); ++c) {
      out << "  chapter " << c + 1 << " at " << FormatHms(r.chapters[c].start);
      if (!r.chapters[c].title.empty()) out << " \"" << r.chapters[c].title << "\"";
      out << "\n";
    }
  }
  return status;
}

// A DVD folder given to iso or burn: the folder itself, or VIDEO_TS inside it.
bool CheckDvdFolder(const fs::path& folder, std::ostream& err) {
  if (HoldsDvd(folder)) return true;
  err << "vidoria-cli: \"" << folder.string() << "\" holds no VIDEO_TS/VIDEO_TS.IFO\n";
  return false;
}

int Iso(const fs::path& picked, const fs::path& file, std::string volume, std::ostream& out, std::ostream& err,
        const std::atomic<bool>& interrupted) {
  if (!CheckDvdFolder(picked, err)) return kExitUsage;
  // The folder is made absolute before BurnFolderOf turns it into the folder that is imaged.
  // Without --volume, the name is derived from that folder.
  const fs::path folder = BurnFolderOf(fs::absolute(picked));
  if (volume.empty()) volume = DvdVolumeName(folder, {}, false);
  TProgress progress(err, ::isatty(STDERR_FILENO) == 1);
  progress.Title("image \"" + file.filename().string() + "\"");
  std::string error;
  const bool ok = WriteImageFile(
      folder, volume, file,
      [&](int64_t done, int64_t total) {
        progress.Update(total, done);
        progress.Draw();
      },
      &interrupted, error);
  progress.Stop();
  progress.Clear();
  if (ok) {
    out << file.string() << "\n";
    return kExitOk;
  }
  // A failure that follows an interrupt counts as a cancel, not an error.
  if (interrupted.load()) {
    err << "vidoria-cli: cancelled\n";
    return kExitCancelled;
  }
  err << "vidoria-cli: the image could not be written: " << error << "\n";
  return kExitFailed;
}

// The burn on a terminal: the media check starts the write as soon as a disc is
// accepted (running the command was the user's go), the write shows a progress bar. A
// disc that is refused (full, closed, too small) ends the command at once: nobody sits
// at a dialog to swap it, and an image file target never changes by itself.
class TCliBurnView : public IBurnView {
 public:
  TCliBurnView(TRunLog& run, TProgress& progress, std::ostream& err, const std::atomic<bool>& interrupted)
      : run_(run), progress_(progress), err_(err), interrupted_(interrupted) {}
  // Drains the dispatcher in 200 ms waits so that media events reach the check. Each new title and
  // status is printed once, on its own line. A disc that is accepted closes the check with ok at
  // once, without a countdown; Tick is never called. A refusal is logged and ends the wait.
  bool RunMediaCheck(TMediaCheck& check) override {
    std::string shown;
    while (check.IsOpen && !interrupted_.load()) {
      if (check.Accepted) {
        check.Close(true);
        break;
      }
      if (!check.Refusal.empty()) {
        run_.log.Error(check.Refusal);
        break;
      }
      const std::string text = check.Title + (check.Status.empty() ? "" : " (" + check.Status + ")");
      if (text != shown) {
        std::string line = text;
        for (auto& c : line)
          if (c == '\r' || c == '\n') c = ' ';
        err_ << line << "\n";
        shown = text;
      }
      run_.dispatcher.WaitAndDrain(std::chrono::milliseconds(200));
    }
    // A refusal or an interrupt leaves the check open. Closing it with false restores the engine's
    // handler and runs OnClosed(false).
    if (check.IsOpen) check.Close(false);
    return !interrupted_.load() && check.Accepted;
  }
  void StatusText(const std::string& text) override {
    if (text.empty()) return;
    progress_.Title(text);
    last_ = text;
  }
  // The last status the burn showed (on a pipe it is already a line of its own).
  const std::string& LastText() const { return last_; }
  // The burn's value is already on the 0..65535 scale, so it is passed as done out of 65535.
  void Progress(int value, const std::string&) override { progress_.Update(65535, value); }

 private:
  TRunLog& run_;
  TProgress& progress_;
  std::ostream& err_;
  const std::atomic<bool>& interrupted_;
  std::string last_;
};

int Burn(const fs::path& picked, const std::string& device, std::string speed, std::string volume, std::ostream& out,
         std::ostream& err, const std::atomic<bool>& interrupted) {
  if (!CheckDvdFolder(picked, err)) return kExitUsage;
  const fs::path folder = BurnFolderOf(fs::absolute(picked));
  if (volume.empty()) volume = DvdVolumeName(folder, {}, false);
  TRunLog run(err, "warning");
  const std::unique_ptr<TBurningEngine> drives = MakeBurningEngine(run.dispatcher, device);
  TBurningEngine& engine = *drives;
  engine.OnLog = run.log.Callback();
  // With no writer at all there is nothing to burn on, so the command fails before anything
  // starts.
  if (engine.GetWritersCount() == 0) {
    err << "vidoria-cli: no DVD writer found; name one with --device\n";
    return kExitFailed;
  }
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  TProgress progress(err, terminal);
  run.beforePrint = [&progress] { progress.Clear(); };
  TCliBurnView view(run, progress, err, interrupted);
  TLoggingObject log;
  log.LogCallback = run.log.Callback();
  TBurnSequence burn(engine, view, log);
  TBurnOptions options;
  options.writer = device;
  // An empty text or "max" becomes "Max", and "8" becomes "8x". This is the form
  // TMediaCheck::PreferredSpeed reads.
  if (speed.empty() || speed == "max" || speed == "Max") speed = "Max";
  else if (speed.back() != 'x') speed += "x";
  options.speed = speed;
  bool ended = false, ok = false;
  // The callback records the end and its outcome for WaitUntilEnded. A false return means the burn
  // never started, for example because the media check was interrupted or refused.
  if (!burn.StartBurn(folder, volume, options, [&](bool good) {
        ended = true;
        ok = good;
      })) {
    progress.Clear();
    if (interrupted.load()) {
      err << "vidoria-cli: cancelled\n";
      return kExitCancelled;
    }
    err << "vidoria-cli: the burn did not start (see the messages above)\n";
    return kExitFailed;
  }
  const bool cancelled = WaitUntilEnded(
      run.dispatcher, ended, interrupted,
      [&] {
        progress.Clear();
        run.log.Warning("User cancellation requested");
        burn.Cancel();
      },
      [&] { progress.Draw(); });
  progress.Stop();
  progress.Clear();
  // The closing line once: on a pipe the burn's last status already printed it.
  const std::string closing = TBurnSequence::CompletionText(burn.LastStatus());
  if (terminal || view.LastText() != closing) err << closing << "\n";
  if (ok) {
    // Prints the device that was written to: the one named, else the engine's first writer.
    out << (device.empty() ? engine.GetWriterDevice(0) : device) << "\n";
    return kExitOk;
  }
  return cancelled ? kExitCancelled : kExitFailed;
}

// The help footer lists the video and subtitle extensions the filters know.
std::string TypesText() {
  TExtensionFilter video, subs;
  FillVideoFilter(video);
  FillSubtitleFileFilter(subs);
  std::string v, s;
  for (const auto& e : video.Entries()) v += (v.empty() ? "" : " ") + e->extension;
  for (const auto& e : subs.Entries()) s += (s.empty() ? "" : " ") + e->extension;
  return "Video files: " + v + "\nSubtitle files: " + s;
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const std::atomic<bool>& interrupted) {
  CLI::App app("Vidoria: video files to a DVD-Video folder", "vidoria-cli");
  app.footer(TypesText());
  app.set_version_flag("--version", std::string("vidoria-cli ") + VIDORIA_VERSION);
  // Exactly one subcommand must be given, so at the end only build or save can remain.
  app.require_subcommand(1, 1);
  TOptions o;
  std::vector<std::string> files;

  CLI::App* build = app.add_subcommand("build", "Build a DVD folder: one title per file, or a saved project");
  build->add_option("files", files, "Video files, or one .vidproj project")->required();
  build->add_option("-o,--output", o.output, "Working folder; the DVD folder is made inside it");
  build->add_flag("--verify", o.verify, "Check the finished DVD folder (as the verify command does)");
  AddProjectOptions(*build, o);

  CLI::App* save = app.add_subcommand("save", "Write a project file from the same arguments");
  save->add_option("files", files, "Video files")->required();
  save->add_option("-o,--output", o.output, "Project file to write")->required();
  AddProjectOptions(*save, o);

  std::vector<std::string> probeFiles;
  CLI::App* probe = app.add_subcommand("probe", "Show the streams of video files");
  probe->add_option("files", probeFiles, "Video files")->required();

  fs::path discFolder, isoFile;
  std::string volume;
  CLI::App* iso = app.add_subcommand("iso", "Write a DVD folder as a disc image (ISO 9660 and UDF)");
  iso->add_option("folder", discFolder, "DVD folder (the one holding VIDEO_TS)")->required();
  iso->add_option("-o,--output", isoFile, "Image file to write")->required();
  iso->add_option("--volume", volume, "Volume name; the folder's name by default");

  fs::path verifyTarget;
  bool json = false;
  CLI::App* verify = app.add_subcommand("verify", "Check a DVD-Video folder or disc image: files, IFOs, streams, navigation");
  verify->add_option("target", verifyTarget, "DVD folder (or its VIDEO_TS) or image file")->required();
  verify->add_flag("--json", json, "Print the findings as JSON");

  std::string device, speed;
  CLI::App* burn = app.add_subcommand("burn", "Burn a DVD folder to a writable DVD");
  burn->add_option("folder", discFolder, "DVD folder (the one holding VIDEO_TS)")->required();
  burn->add_option("--device", device, "Writer, e.g. /dev/sr0, or stdio:/path/file.iso for an image file");
  burn->add_option("--speed", speed, "Write speed: N (times DVD speed) or max");
  burn->add_option("--volume", volume, "Volume name; the folder's name by default");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream msg, help;
    // Help and version requests also arrive as parse errors. app.exit puts their text on help with
    // code 0, and real errors on msg with a non-zero code.
    int code = app.exit(e, help, msg);
    out << help.str();
    err << msg.str();
    return code == 0 ? kExitOk : kExitUsage;
  }
  {
    // Messages follow the language chosen in the desktop program, else the locale's.
    TKeyValueStore store;
    store.Load();
    TLangList languages;
    languages.ListPacks();
    if (!languages.SelectSaved(store, false)) InstallTextStore(nullptr);
  }
  if (probe->parsed()) return Probe(probeFiles, out, err);
  if (verify->parsed()) return Verify(verifyTarget, json, out, err);
  if (iso->parsed()) return Iso(discFolder, isoFile, volume, out, err, interrupted);
  if (burn->parsed()) return Burn(discFolder, device, speed, volume, out, err, interrupted);
  CLI::App* cmd = build->parsed() ? build : save;
  // CollectInputs reads the parse order of the subcommand that ran, because build and save share
  // the files vector and the options.
  if (!CollectInputs(*cmd, o, err)) return kExitUsage;
  return build->parsed() ? Build(o, out, err, interrupted) : Save(o, out, err);
}

}  // namespace vidoria::cli
