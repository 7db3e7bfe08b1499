/*
 * Gathers one title's subtitle sources — external files, embedded text tracks and embedded picture
 * tracks — into one list that shares a palette. AttachSubtitles fills it and gives each subtitle
 * stream the next output number, registering a matching subtitle stream in the title set. Prepare
 * must then load everything and hand the palette and text renderer to the list. During the build,
 * NextUnit draws packets from the list in time order and sorts them into one queue per output
 * stream. NextEventTime looks ahead in those queues, and AddEndNotes reports how many entries each
 * file delivered.
 */
#include "engine/U_TitleSubtitles.h"

#include "subtitles/U_EmbeddedPictures.h"
#include "subtitles/U_EmbeddedText.h"

#include "common/U_DVDPalette.h"
#include "input/U_AvUtils.h"
#include "subtitles/U_SrtTagParser.h"
#include "platform/MessageFormat.h"
#include "platform/CodePages.h"
#include "platform/TextRenderer.h"

namespace vidoria {

// The palette is shared: Prepare hands it to the list and text renderer, and OpenTitle hands it to
// the title.
TTitleSubtitles::TTitleSubtitles() : palette_(std::make_shared<TDVDPalette>()) {
  // Every title palette starts with black and white; text colours follow.
  palette_->Add(kBlack);
  // Black and white are added before any file or text colours.
  palette_->Add(kWhite);
}

// Copies a project subtitle entry's file name and display settings onto a reader; AddFile uses it
// before loading.
void SetUpSubtitleFile(TSttFile& f, const TExternal_Subt& subt) {
  f.SetFileName(subt.filename);
  f.Font = subt.Font;
  f.OutlineColor = subt.outline_color;
  f.OutlineSize = subt.Outline_size;
  f.CodePage = subt.code_page;
  f.LineBreak = subt.line_break;
  f.RelativePosition = subt.Relative_position;
}

TSttFile* TTitleSubtitles::AddFile(const TExternal_Subt& subt) {
  // The callback is copied on each call because AttachSubtitles sets LogCallback after
  // construction.
  list_.LogCallback = LogCallback;
  TSttFile& f = list_.AddFile();
  SetUpSubtitleFile(f, subt);
  f.DefaultStream = subt.DefaultStream;
  // Load returns the entry count, and a count of 0 or less makes AddFile return nullptr.
  const int entries = f.Load();
  if (entries <= 0) {
    LogFmt(EVT_WARNING, "Skipping subtitle file \"%s\". Reason: Empty or unsupported format",
           DisplayName(std::filesystem::path(subt.filename)));
    return nullptr;
  }
  LogFmt(EVT_INFO, "Ext. Subtitle file %s loaded - %d entries found", DisplayName(std::filesystem::path(subt.filename)),
         entries);
  // The project's language is that of the file's first stream; VobSub files name the
  // languages of the others.
  if (!subt.language.empty()) f.SetStreamLanguage(0, subt.language);
  // Discard flags are stored per ordinal in the project, and StreamByOrdinal maps each to the
  // reader's stream index.
  for (int n = 0; n < f.StreamCount(); ++n) f.SetStreamDiscarded(f.StreamByOrdinal(n), subt.StreamDiscarded(n));
  return &f;
}

TSttFile* TTitleSubtitles::AddEmbedded(const std::filesystem::path& video, int streamIndex, int64_t originUs,
                                       const std::string& language, const TFontDesc& font, uint8_t relativePosition) {
  list_.LogCallback = LogCallback;
  std::vector<TSrtCue> cues;
  std::string error;
  // The cue set is named after the video and track, as in "movie.mkv #3".
  const std::string name = DisplayName(video) + " #" + std::to_string(streamIndex);
  // A failed extraction and an empty result are both left out. The message gives the extractor's
  // error, or "it holds no text" when there is none.
  if (!ExtractTextCues(video, streamIndex, originUs, cues, error) || cues.empty()) {
    LogFmt(EVT_WARNING, "Subtitle stream #%d of \"%s\" is left out: %s", streamIndex, DisplayName(video),
           error.empty() ? std::string("it holds no text") : error);
    return nullptr;
  }
  TSttFile& f = list_.AddFile();
  f.Font = font;
  f.RelativePosition = relativePosition;
  f.OutlineSize = 2;
  const int entries = f.LoadCues(std::move(cues), name);
  if (!language.empty()) f.SetStreamLanguage(0, language);
  LogFmt(EVT_INFO, "Subtitle stream #%d of \"%s\" loaded - %d entries found", streamIndex, DisplayName(video), entries);
  return &f;
}

TSttFile* TTitleSubtitles::AddEmbeddedPictures(const std::filesystem::path& video, int streamIndex, int64_t originUs,
                                               const std::string& language, bool forced) {
  list_.LogCallback = LogCallback;
  std::vector<TPictureCue> cues;
  std::string error;
  if (!ExtractPictureCues(video, streamIndex, originUs, forced, cues, error) || cues.empty()) {
    LogFmt(EVT_WARNING, "Subtitle stream #%d of \"%s\" is left out: %s", streamIndex, DisplayName(video),
           error.empty() ? std::string("it holds no picture") : error);
    return nullptr;
  }
  TSttFile& f = list_.AddFile();
  // Picture cues carry their own colours, so no font or position is set here, unlike AddEmbedded.
  const int entries = f.LoadPictureCues(std::move(cues), DisplayName(video) + " #" + std::to_string(streamIndex));
  if (!language.empty()) f.SetStreamLanguage(0, language);
  LogFmt(EVT_INFO, "Subtitle stream #%d of \"%s\" loaded - %d entries found", streamIndex, DisplayName(video), entries);
  return &f;
}

void TTitleSubtitles::SetPictureArea(int width, int height, const TPadding& bands) {
  list_.SetPictureArea({width, height, bands.left, bands.top, bands.right, bands.bottom});
}

bool TTitleSubtitles::Prepare() {
  list_.LogCallback = LogCallback;
  // A failed LoadAll is logged but the palette and renderer are still set up. The result is
  // returned so AttachSubtitles can make OpenTitle refuse the title.
  const bool ok = list_.LoadAll();
  if (!ok) Log(EVT_ERROR, "Subtitle preparation failed, because SUB/IDX of different standard are included in the same sequence.");
  // VobSub units name their colours by index: the last file that brings a palette
  // decides the title's.
  for (size_t i = 0; i < list_.Count(); ++i) list_.Item(i).ApplyPalette(*palette_);
  list_.TextRenderer = MakeTextEventRenderer(palette_);
  list_.Palette = palette_;
  // This runs after loading, since it reads the frames the load produced.
  WarnOfMissingGlyphs();
  return ok;
}

// A character no installed font can draw shows as a box; the user can install a font
// or pick another, but only when told which characters and which fonts.
void TTitleSubtitles::WarnOfMissingGlyphs() {
  for (size_t i = 0; i < list_.Count(); ++i) {
    TSttFile& file = list_.Item(i);
    // Only text files are checked; picture subtitles draw no characters.
    if (!IsTextSttFileType(file.FileType())) continue;
    TFont font;
    font.Name = file.Font.Name;
    font.Size = file.Font.Size;
    TTextRenderer renderer(font);
    std::u32string missing;
    TSttFrameList& frames = list_.Frames();
    // Collection stops at 16 distinct characters per file. The limit is tested per frame, so the
    // last frame read can push the list a little past 16.
    for (size_t k = 0; k < frames.Count() && missing.size() < 16; ++k) {
      const TSttFrame& frame = frames.Item(k);
      // Frames of all files share one list, so each is matched to its owner.
      if (frame.Owner != &file) continue;
      for (const auto& line : frame.Lines)
        for (char32_t c : renderer.MissingCharacters(EncodeUtf8(StripTags(line))))
          if (missing.find(c) == std::u32string::npos) missing.push_back(c);
    }
    if (missing.empty()) continue;
    std::string codes;
    // Each character is listed as at least four hex digits, separated by spaces: "U+00E9 U+4E2D".
    for (char32_t c : missing) codes += SafeFormat("%sU+%.4X", codes.empty() ? "" : " ", static_cast<unsigned>(c));
    LogFmt(EVT_WARNING,
           "Subtitles of \"%s\": no installed font can draw \"%s\" (%s); fonts tried: \"%s\" (%s) and the "
           "system's fallback fonts. These characters show as boxes: install a font that has them.",
           DisplayName(file.FileName()), EncodeUtf8(missing), codes, font.Name, renderer.FaceFile().filename().string());
  }
}

std::optional<int> TTitleSubtitles::SubIdxHeight() const {
  for (size_t i = 0; i < list_.Count(); ++i) {
    const TSttFile& f = list_.Item(i);
    // The first SUB/IDX file with a DVD picture size decides the height; it feeds
    // TTitleFacts::subidx_height.
    if (f.FileType() == STTF_SUBIDX && IsDvdPictureSize(f.PictureWidth(), f.PictureHeight())) return f.PictureHeight();
  }
  return std::nullopt;
}

std::deque<TTitleSubtitles::TQueuedUnit>& TTitleSubtitles::Queue(int stream) {
  // Queues grow on demand: asking for stream 5 when none exist creates six.
  if (stream >= static_cast<int>(queues_.size())) queues_.resize(static_cast<size_t>(stream) + 1);
  return queues_[static_cast<size_t>(stream)];
}

void TTitleSubtitles::BindStream(TSttFile& file, int index, const TAV_Input_Stream* stream) {
  // The stored file pointer points into list_, and `stream` may be null when the title set added
  // none.
  bindings_.push_back({&file, index, stream});
}

bool TTitleSubtitles::NextUnit(int stream, int64_t until90, bool pal, ISubPictureSource::TUnit& unit) {
  if (stream < 0) return false;
  // Discard flags are copied from the title set only on the first call, once its stream choice is
  // final.
  if (!started_) {
    // The title set has made its choice of streams by now (a title holds 32 at most).
    started_ = true;
    for (const auto& b : bindings_)
      if (b.stream && b.stream->Discard) b.file->SetStreamDiscarded(b.index, true);
  }
  // Every packet due by until90 (90 kHz ticks) is drained from the shared list, whatever its
  // stream, and parked in its output stream's queue for later calls. A negative size ends the
  // draining; empty or unrouted packets are skipped.
  while (list_.PeekNextPts() <= until90) {
    TSttPacket packet;
    const int64_t size = list_.NextPacket(packet, pal);
    if (size < 0) break;
    if (size == 0 || packet.StreamIndex < 0) continue;
    Queue(packet.StreamIndex).push_back({packet.Frame->Owner, {std::move(packet.Data), packet.Pts, packet.Duration}});
  }
  auto& q = Queue(stream);
  // False when this stream has nothing due yet, even if other queues hold units.
  if (q.empty() || q.front().unit.pts90 > until90) return false;
  // The unit is counted for its file, so AddEndNotes can report delivered entries.
  ++delivered_[q.front().file];
  unit = std::move(q.front().unit);
  q.pop_front();
  return true;
}

int64_t TTitleSubtitles::NextEventTime(int stream) const {
  if (stream >= 0 && stream < static_cast<int>(queues_.size()) && !queues_[static_cast<size_t>(stream)].empty())
    return queues_[static_cast<size_t>(stream)].front().unit.pts90 * 100 / 9;
  // Frames() has no const overload; it is only read here.
  auto& frames = const_cast<TSttList&>(list_).Frames();
  // With nothing queued, the first undiscarded frame ahead that is routed to this output stream
  // gives the time. Start × 1000 puts it in the same microsecond unit.
  for (size_t i = frames.CurrentIndex(); i < frames.Count(); ++i) {
    const TSttFrame& f = frames.Item(i);
    if (f.Owner && !f.Owner->IsStreamDiscarded(f.StreamIndex()) && f.Owner->OutputStream(f.StreamIndex()).Index == stream)
      return f.Start * 1000;
  }
  return kNoTime;
}

void TTitleSubtitles::AddEndNotes(std::vector<std::string>& notes) const {
  for (size_t i = 0; i < list_.Count(); ++i) {
    const TSttFile& f = list_.Item(i);
    const auto it = delivered_.find(&f);
    const std::string line = SafeFormat("Ext. Subtitle file %s has provided %d / %d entries", DisplayName(f.FileName()),
                                        it == delivered_.end() ? 0 : it->second, f.EventCount());
    // A line already present is not added again, so repeated calls do not duplicate it.
    if (std::find(notes.begin(), notes.end(), line) == notes.end()) notes.push_back(line);
  }
}

std::shared_ptr<TTitleSubtitles> AttachSubtitles(const TVideoSegmentstorage& segment, Tav_titleset& set,
                                                 TAv_input_file* file, const TLoggingObject& log, bool& ok,
                                                 const TAuteurSettings* settings) {
  // ok stays true unless Prepare fails, including when no subtitles are found.
  ok = true;
  auto subs = std::make_shared<TTitleSubtitles>();
  subs->LogCallback = log.LogCallback;
  int next = 0;
  // Output numbers run from 0 in binding order. At the DVD limit the rest of that file is left
  // out, and each later file is warned about in turn.
  auto bind = [&](TSttFile& f, bool isDefaultFile, EStreamPurpose purpose) {
    for (int n = 0; n < f.StreamCount(); ++n) {
      const int index = f.StreamByOrdinal(n);
      if (next >= kMaxDvdSubtitleStreams) {
        log.LogFmt(EVT_WARNING, "A DVD title holds at most %d subtitle streams: \"%s\" is left out",
                   kMaxDvdSubtitleStreams, f.FileName().string());
        return;
      }
      const int out = next++;
      f.AttachOutputStream(n, out);
      auto source = std::make_shared<TSttStreamSource>(subs, out, f.GetStreamLanguage(n));
      const TAV_Input_Stream* s = set.AddSubtitleStream(source, file, f.IsStreamDiscarded(index),
                                                        isDefaultFile && f.DefaultStream == index, purpose);
      subs->BindStream(f, index, s);
    }
  };
  // The video file's own text and picture tracks that the user keeps.
  if (file && !segment.FileSet.Empty()) {
    // Without settings, a default-constructed TAuteurSettings supplies the font and position.
    const TAuteurSettings defaults;
    const TAuteurSettings& style = settings ? *settings : defaults;
    // Cue times count from the file's start, as the title's do.
    const int64_t origin = segment.FileSet[0].start_Pts;
    for (const Tsegment_stream& st : segment.Streams) {
      // Only kept subtitle streams of the segment's first file are read.
      if (st.stream_type != ST_SUBTITLE || st.discard || st.file_index != 0) continue;
      const AVStream* avs = file->Stream(st.stream_index);
      if (!avs) continue;
      const AVCodecID codec = avs->codecpar->codec_id;
      TSttFile* f = nullptr;
      if (IsTextSubtitleCodec(codec))
        f = subs->AddEmbedded(file->FileName(), st.stream_index, origin, st.language.substr(0, 2),
                              style.Stt_Default_Font(), static_cast<uint8_t>(style.Stt_relative_position()));
      else if (IsBitmapSubtitleCodec(codec))
        f = subs->AddEmbeddedPictures(file->FileName(), st.stream_index, origin, st.language.substr(0, 2),
                                      (avs->disposition & AV_DISPOSITION_FORCED) != 0);
      if (!f) continue;
      // Stream 0 becomes the default only when the track is flagged default and the settings ask
      // for automatic selection.
      f->DefaultStream = (avs->disposition & AV_DISPOSITION_DEFAULT) && style.Stt_auto_select_on_dvd() ? 0 : -1;
      bind(*f, true, st.purpose);
    }
  }
  for (const TExternal_Subt& x : segment.External_Subts) {
    TSttFile* f = subs->AddFile(x);
    if (f) bind(*f, true, STP_NONE);
  }
  // With nothing bound there is no subtitle object and Prepare is skipped; ok is still true, so
  // the title opens without subtitles.
  if (next == 0) return nullptr;
  ok = subs->Prepare();
  return subs;
}

}  // namespace vidoria
