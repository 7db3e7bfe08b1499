/*
 * Keeps a title's subtitle events in one start-ordered list and hands them to the conversion one
 * packet at a time. TSttFile picks a reader from the file name, pairing a .sub with its .idx,
 * files the cues or VobSub units into the list it was given and trims text timings, while TSttList
 * owns the files and that list. LoadAll must run first; it loads, fixes timings, opens .sub files
 * and rewinds the iterator, after which PeekNextPts and NextPacket walk the list.
 */
#include "subtitles/U_Subtitles.h"

#include "common/U_DVDPalette.h"
#include "platform/UserLocale.h"
#include "subtitles/U_SpuDecoder.h"
#include "subtitles/U_SttReader.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace vidoria {

// ---- Event list ---------------------------------------------------------------------------

TSttFrame& TSttFrameList::Insert(std::unique_ptr<TSttFrame> frame) {
  // lower_bound stops at the first event whose start is not earlier, so the new event goes before
  // any of equal start and the list stays sorted by start.
  auto it = std::lower_bound(items_.begin(), items_.end(), frame->Start,
                             [](const std::unique_ptr<TSttFrame>& f, int64_t start) { return f->Start < start; });
  it = items_.insert(it, std::move(frame));
  // The iterator is left on the new event, so loading moves it; LoadAll rewinds it afterwards.
  index_ = static_cast<size_t>(it - items_.begin());
  return **it;
}

namespace {

std::unique_ptr<TSttFrame> NewFrame(TSttFile* file, uint8_t streamId, int64_t start, int64_t duration) {
  auto f = std::make_unique<TSttFrame>();
  f->Owner = file;
  f->StreamId = streamId;
  f->Start = start;
  f->Duration = duration;
  return f;
}

}  // namespace

TSttFrame& TSttFrameList::AddTextFrame(TSttFile* file, uint8_t streamId, int64_t start, int64_t duration,
                                       std::vector<std::u32string> lines) {
  auto f = NewFrame(file, streamId, start, duration);
  f->Lines = std::move(lines);
  return Insert(std::move(f));
}

TSttFrame& TSttFrameList::AddSubFrame(TSttFile* file, uint8_t streamId, int64_t start, int64_t filePos) {
  // Duration 0, since the unit carries its own stop time; a FilePos of 0 or more makes IsText
  // false.
  auto f = NewFrame(file, streamId, start, 0);
  f->FilePos = filePos;
  return Insert(std::move(f));
}

TSttFrame& TSttFrameList::AddPictureFrame(TSttFile* file, uint8_t streamId, int64_t start, int64_t duration,
                                          std::shared_ptr<const TBitmapEvent> picture) {
  auto f = NewFrame(file, streamId, start, duration);
  f->Bitmap = std::move(picture);
  return Insert(std::move(f));
}

void TSttFrameList::Remove(const std::vector<const TSttFrame*>& frames) {
  if (frames.empty()) return;
  std::unordered_set<const TSttFrame*> gone(frames.begin(), frames.end());
  size_t kept = 0, newIndex = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    // Taken before the skip, so when the current event is removed the iterator lands on the next
    // kept one: A B C D on B, removing B, gives A C D on C.
    if (i == index_) newIndex = kept;
    if (gone.count(items_[i].get())) continue;
    items_[kept++] = std::move(items_[i]);
  }
  if (index_ >= items_.size()) newIndex = kept;
  items_.resize(kept);
  index_ = newIndex;
}

void TSttFrameList::Clear() {
  items_.clear();
  index_ = 0;
}

TSttFrame* TSttFrameList::First() {
  index_ = 0;
  return Current();
}

bool TSttFrameList::Next() {
  if (index_ < items_.size()) ++index_;
  return Current() != nullptr;
}

// ---- Subtitle file ----------------------------------------------------------------------

TSttFile::TSttFile(TSttFrameList* frameList) : frameList_(frameList) {
  // Every stream starts in the user's locale language; Load replaces it with the file's own
  // declaration unless the user chose one.
  streamLanguage_.fill(DefaultLanguage());
}

TSttFile::~TSttFile() = default;  // here, where TSpuDecoder is complete

std::string TSttFile::DefaultLanguage() {
  const std::vector<std::string> locales = UserLocaleNames();
  if (locales.empty()) return {};
  const std::string_view s = locales.front();
  // Only the first locale counts, and only when two lower-case letters end it or are followed by
  // '_', '.' or '@': "fr_FR.UTF-8" gives "fr", "C" or "eng" give empty.
  if (s.size() >= 2 && s[0] >= 'a' && s[0] <= 'z' && s[1] >= 'a' && s[1] <= 'z' &&
      (s.size() == 2 || s[2] == '_' || s[2] == '.' || s[2] == '@'))
    return std::string(s.substr(0, 2));
  return {};
}

std::filesystem::path TSttFile::FindFileAnyCase(const std::filesystem::path& name) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) return name;
  std::filesystem::path dir = name.has_parent_path() ? name.parent_path() : std::filesystem::path(".");
  auto lower = [](std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return s;
  };
  const std::string wanted = lower(name.filename().string());
  std::filesystem::path found;
  // Any error listing the folder ends the scan, leaving what was found so far, empty at the start.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (lower(it->path().filename().string()) != wanted || !it->is_regular_file(ec)) continue;
    // Several candidates: take the first in name order, so the choice does not depend
    // on the order the folder lists them.
    if (found.empty() || it->path().filename() < found.filename()) found = it->path();
  }
  return found;
}

void TSttFile::SetFileName(const std::filesystem::path& name) {
  // Counters, the default stream and the user's language choices are reset, and an open .sub is
  // closed, before the new name is taken.
  loaded_ = false;
  eventCount_ = 0;
  pictureWidth_ = pictureHeight_ = 0;
  packetCount_ = 0;
  DefaultStream = -1;
  languageChosen_.fill(false);
  CloseSubStream();
  std::string ext = name.extension().string();
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  idxFileName_.clear();
  fileName_ = name;
  fileType_ = SttFileTypeOf(name);
  // A pair is named by either file: the other extension is looked for in any letter case, else the
  // swapped name is used as is; fileName_ becomes the .sub side, idxFileName_ the .idx side.
  if (fileType_ == STTF_SUBIDX) {
    std::filesystem::path other = name;
    other.replace_extension(ext == ".sub" ? ".idx" : ".sub");
    std::filesystem::path found = FindFileAnyCase(other);
    if (found.empty()) found = other;
    fileName_ = ext == ".sub" ? name : found;
    idxFileName_ = ext == ".sub" ? found : name;
  }
  // Only a standalone file loads here, to count events; a read that fails or gives none makes it
  // STTF_NONE.
  if (!frameList_ && fileType_ != STTF_NONE && Load() == 0) fileType_ = STTF_NONE;
}

int TSttFile::Load() {
  // A failed read leaves loaded_ false and no events, so a later call tries again.
  if (eventCount_ != 0 || loaded_) return eventCount_;
  hasPalette_ = false;
  std::unique_ptr<ISttReader> reader = MakeSttReader(fileType_);
  TSttContents c;
  streamPresent_.fill(false);
  if (!reader || !reader->Read({fileName_, idxFileName_, CodePage}, *this, c)) return 0;
  loaded_ = true;
  pictureWidth_ = c.Width;
  pictureHeight_ = c.Height;
  if (c.HasPalette) {
    palette_ = c.Palette;
    hasPalette_ = true;
  }
  streamPresent_ = c.StreamPresent;
  for (size_t i = 0; i < c.Language.size(); ++i)
    if (!c.Language[i].empty() && !languageChosen_[i]) streamLanguage_[i] = c.Language[i];
  const std::string shown = (idxFileName_.empty() ? fileName_ : idxFileName_).filename().string();
  // Each list is cut to kMaxSttEventsPerFile on its own, e.g. 150000 units become 100000.
  if (c.Cues.size() + c.Units.size() > kMaxSttEventsPerFile) {
    LogFmt(EVT_WARNING, "%s: only the first %d subtitles are used", shown, static_cast<int>(kMaxSttEventsPerFile));
    c.Cues.resize(std::min(c.Cues.size(), kMaxSttEventsPerFile));
    c.Units.resize(std::min(c.Units.size(), kMaxSttEventsPerFile));
  }
  eventCount_ = AddCues(std::move(c.Cues));
  // Stable, so units of equal start keep the file's order; each gets stream id kFirstSttStreamId
  // plus its stream index, e.g. 3 gives 0x23.
  std::stable_sort(c.Units.begin(), c.Units.end(),
                   [](const TIdxEntry& a, const TIdxEntry& b) { return a.Start < b.Start; });
  for (const auto& e : c.Units) {
    currentStreamId_ = static_cast<uint8_t>(kFirstSttStreamId + e.StreamIndex);
    if (frameList_) frameList_->AddSubFrame(this, currentStreamId_, e.Start, e.FilePos);
    // Counted even without an event list, so a standalone file still learns its count.
    ++eventCount_;
  }
  return eventCount_;
}

int TSttFile::AddCues(std::vector<TSrtCue> cues) {
  currentStreamId_ = kFirstSttStreamId;
  // In time order, each insertion lands at the end of this file's events.
  std::stable_sort(cues.begin(), cues.end(), [](const TSrtCue& a, const TSrtCue& b) { return a.Start < b.Start; });
  if (frameList_)
    for (auto& cue : cues)
      frameList_->AddTextFrame(this, currentStreamId_, cue.Start, cue.Duration, std::move(cue.Lines));
  return static_cast<int>(cues.size());
}

int TSttFile::LoadCues(std::vector<TSrtCue> cues, const std::filesystem::path& name) {
  // Bypasses the readers: the cues come ready, and loaded_ makes a later Load return the count
  // instead of reading a file.
  fileType_ = STTF_SRT;
  fileName_ = name;
  idxFileName_.clear();
  streamPresent_.fill(false);
  streamPresent_[0] = true;
  if (cues.size() > kMaxSttEventsPerFile) cues.resize(kMaxSttEventsPerFile);
  eventCount_ = AddCues(std::move(cues));
  loaded_ = true;
  return eventCount_;
}

int TSttFile::LoadPictureCues(std::vector<TPictureCue> cues, const std::filesystem::path& name) {
  fileType_ = STTF_PICTURES;
  fileName_ = name;
  idxFileName_.clear();
  currentStreamId_ = kFirstSttStreamId;
  streamPresent_.fill(false);
  streamPresent_[0] = true;
  if (cues.size() > kMaxSttEventsPerFile) cues.resize(kMaxSttEventsPerFile);
  if (frameList_)
    for (auto& cue : cues)
      if (cue.Event) frameList_->AddPictureFrame(this, currentStreamId_, cue.Start, cue.Duration, std::move(cue.Event));
  loaded_ = true;
  // Counts every cue, including ones without a picture that were not filed.
  eventCount_ = static_cast<int32_t>(cues.size());
  return eventCount_;
}

int TSttFile::FixTimings() {
  if (!frameList_) return 0;
  int adjusted = 0;
  for (int stream = 0; stream < kMaxSttStreams; ++stream) {
    const uint8_t id = static_cast<uint8_t>(kFirstSttStreamId + stream);
    // VobSub events carry their stop time in the unit, so only text events are checked.
    std::vector<TSttFrame*> events;
    // The list is sorted by start, so events come in time order; they are gathered afresh per
    // stream because Remove below frees frames.
    for (size_t i = 0; i < frameList_->Count(); ++i) {
      TSttFrame& f = frameList_->Item(i);
      if (f.Owner == this && f.StreamId == id && f.IsText()) events.push_back(&f);
    }
    std::vector<TSttFrame*> kept;
    std::vector<const TSttFrame*> dropped;
    auto drop = [&](TSttFrame* f, size_t position) {
      LogFmt(EVT_WARNING, "Subtitle frame #%d (stream %d) deleted as its duration is inferior to 30 ms",
             static_cast<int>(position), static_cast<int>(f->StreamId), f->Duration);
      dropped.push_back(f);
    };
    for (TSttFrame* cur : events) {
      if (cur->Duration <= kMinSttDurationMs) {
        drop(cur, kept.size());
        continue;
      }
      if (!kept.empty()) {
        TSttFrame* prev = kept.back();
        // Gap is next start minus previous end, negative on overlap. Example: previous at 1000 ms
        // for 2000 ms, next at 3020: gap 20, so the previous becomes 3020 - 1000 - 50 = 1970 ms,
        // ending at 2970.
        if (cur->Start - (prev->Start + prev->Duration) < kMinSttGapMs) {
          prev->Duration = cur->Start - prev->Start - kMinSttGapMs;
          ++adjusted;
          LogFmt(EVT_WARNING,
                 "Subtitle frame #%d (stream %d) duration adjusted to %d ms to avoir overlap with next subtitle",
                 static_cast<int>(kept.size() - 1), static_cast<int>(prev->StreamId), prev->Duration);
          // Shortening can leave it too short; then it is dropped as well, and the current event
          // becomes the one the next is checked against.
          if (prev->Duration <= kMinSttDurationMs) {
            kept.pop_back();
            drop(prev, kept.size());
          }
        }
      }
      kept.push_back(cur);
    }
    // Frames are freed only after the stream's pass, so the pointers above stay valid during it.
    frameList_->Remove(dropped);
  }
  return adjusted;
}

int TSttFile::StreamCount() const {
  return static_cast<int>(std::count(streamPresent_.begin(), streamPresent_.end(), true));
}

int TSttFile::StreamByOrdinal(int n) const {
  // Negative n and n beyond the present streams both fall through to stream 0.
  for (int i = 0; i < kMaxSttStreams; ++i)
    if (streamPresent_[static_cast<size_t>(i)] && n-- == 0) return i;
  return 0;
}

std::string TSttFile::GetStreamLanguage(int n) const { return streamLanguage_[static_cast<size_t>(StreamByOrdinal(n))]; }

void TSttFile::SetStreamLanguage(int n, std::string_view code) {
  const size_t index = static_cast<size_t>(StreamByOrdinal(n));
  std::string& lang = streamLanguage_[index];
  // Marked as chosen even when cleared, so the file's declaration does not bring a language back.
  languageChosen_[index] = true;
  if (code.size() < 2) {
    lang.clear();
    return;
  }
  // Keeps the first two characters, lower-cased in ASCII: "EN-us" gives "en"; one character or
  // none clears the language.
  lang = std::string(code.substr(0, 2));
  for (char& c : lang) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

void TSttFile::SetStreamDiscarded(int index, bool discarded) {
  if (index >= 0 && index < kMaxSttStreams) streamDiscarded_[static_cast<size_t>(index)] = discarded;
}

bool TSttFile::IsStreamDiscarded(int index) const {
  return index >= 0 && index < kMaxSttStreams && streamDiscarded_[static_cast<size_t>(index)];
}

bool TSttFile::AttachOutputStream(int n, int outputIndex) {
  TSttOutputStream& slot = outputStreams_[static_cast<size_t>(StreamByOrdinal(n))];
  // The slot is overwritten either way; the result only tells whether it was free before.
  bool wasEmpty = slot.Index < 0;
  slot.Index = outputIndex;
  return wasEmpty;
}

bool TSttFile::OpenSubStream() {
  if (fileType_ != STTF_SUBIDX) return true;
  if (subStream_.IsOpen()) return true;
  std::string error;
  if (!subStream_.Open(fileName_, &error)) {
    LogFmt(EVT_ERROR, "subtitle file loading error: [%s]", fileName_.string() + ": " + error);
    return false;
  }
  return true;
}

void TSttFile::CloseSubStream() { subStream_.Close(); }

bool TSttFile::ReadUnit(const TSttFrame& frame, std::vector<uint8_t>& unit, std::string& error) {
  if (!subStream_.IsOpen()) {
    error = "the .sub file is not open";
    return false;
  }
  return ReadSubPictureUnit(subStream_, frame.FilePos, frame.StreamId, unit, error);
}

bool TSttFile::NeedsRescale(const TSttPictureArea& area) const {
  // Only VobSub files of known size: a 720×480 file on a 720×576 area is redrawn, one of the same
  // size is copied.
  return fileType_ == STTF_SUBIDX && pictureWidth_ > 0 && pictureHeight_ > 0 &&
         (pictureWidth_ != area.Width || pictureHeight_ != area.Height);
}

bool TSttFile::RescaleUnit(std::vector<uint8_t>& unit, const TSttPictureArea& area, bool pal, TDVDPalette& palette,
                           std::string& error) {
  // Opened on the first unit with the file's picture size and palette and then kept; when Open
  // fails nothing is kept, so the next unit tries again.
  if (!spuDecoder_) {
    auto decoder = std::make_unique<TSpuDecoder>();
    if (!decoder->Open(pictureWidth_, pictureHeight_, hasPalette_ ? &palette_ : nullptr, error)) return false;
    spuDecoder_ = std::move(decoder);
  }
  TBitmapEvent event;
  int64_t durationMs = 0;
  if (!spuDecoder_->Decode(unit, event, durationMs, error)) return false;
  std::vector<uint8_t> redrawn;
  if (!BuildBitmapUnit(event, area, pal, durationMs, palette, *this, redrawn)) {
    error = "nothing of it shows on the title's picture";
    return false;
  }
  // The unit is replaced only after decoding and redrawing both succeed.
  unit = std::move(redrawn);
  return true;
}

void TSttFile::Assign(const TSttFile& source) {
  // SetFileName runs first because it resets state and, for a standalone file, loads; the settings
  // copied after it, palette included, override what loading found.
  SetFileName(source.fileName_.empty() ? source.idxFileName_ : source.fileName_);
  streamLanguage_ = source.streamLanguage_;
  languageChosen_ = source.languageChosen_;
  Font = source.Font;
  OutlineColor = source.OutlineColor;
  OutlineSize = source.OutlineSize;
  LineBreak = source.LineBreak;
  CodePage = source.CodePage;
  palette_ = source.palette_;
  hasPalette_ = source.hasPalette_;
  RelativePosition = source.RelativePosition;
  streamDiscarded_ = source.streamDiscarded_;
  DefaultStream = source.DefaultStream;
}

void TSttFile::ApplyPalette(TDVDPalette& palette) const {
  if (!hasPalette_) return;
  std::array<TRgb, 16> colours;
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = TRgb::FromRgb(palette_[i]);
  palette.Load16(colours);
}

// ---- Subtitle files of a title ------------------------------------------------------------

TSttFile& TSttList::AddFile() {
  // Each file gets the title's event list, so all events share one timeline.
  files_.push_back(std::make_unique<TSttFile>(&frames_));
  files_.back()->LogCallback = LogCallback;
  return *files_.back();
}

bool TSttList::LoadAll() {
  bool result = true;
  int32_t height = 0;
  bool first = true;
  for (auto& file : files_) {
    // Every file is loaded and fixed even after a failure; result only reports it.
    file->Load();
    file->FixTimings();
    if (file->FileType() != STTF_SUBIDX) continue;
    if (!file->OpenSubStream()) result = false;
    // Units of other sizes are scaled to the title's picture, whatever its standard.
    if (file->PictureHeight() != 0 && !IsDvdPictureSize(file->PictureWidth(), file->PictureHeight())) continue;
    // Reached for DVD sizes and for unknown height 0; a 0 height lets the next file set the
    // reference, and 720×576 then 720×480 gives false.
    if (first || height == 0) height = file->PictureHeight();
    else if (file->PictureHeight() != height) result = false;
    first = false;
  }
  // Loading left the iterator on the last inserted event; packets must start from the first.
  frames_.First();
  return result;
}

bool TSttList::DetectSubIdxStandard(bool& pal) {
  for (auto& file : files_) {
    if (file->FileType() != STTF_SUBIDX) continue;
    file->Load();
    if (!IsDvdPictureSize(file->PictureWidth(), file->PictureHeight())) continue;
    // Load above gives the size; 576 lines mean PAL, 480 NTSC.
    pal = file->PictureHeight() > 480;
    return true;
  }
  return false;
}

void TSttList::CloseAll() {
  for (auto& file : files_) file->CloseSubStream();
}

int64_t TSttList::PtsOf(const TSttFrame& frame) const {
  // Milliseconds to 90 kHz ticks: 1500 ms gives 135000, plus the output stream's start time when
  // positive.
  int64_t pts = frame.Start * 90;
  if (frame.Owner) {
    int64_t delay = frame.Owner->OutputStream(frame.StreamIndex()).StartTime;
    if (delay > 0) pts += delay;
  }
  return pts;
}

bool TSttList::RenderPicture(const TSttFrame& frame, bool pal, std::vector<uint8_t>& unit) const {
  if (!Palette || !frame.Owner) return false;
  return BuildBitmapUnit(*frame.Bitmap, PictureArea(pal), pal, frame.Duration, *Palette, *frame.Owner, unit);
}

int64_t TSttList::PeekNextPts() const {
  const TSttFrame* f = frames_.Current();
  return f ? PtsOf(*f) : INT64_MAX;
}

int64_t TSttList::NextPacket(TSttPacket& packet, bool pal) {
  const TSttFrame* frame = frames_.Current();
  if (!frame) return -1;
  // Reset on every call; Frame and Pts are filled even when the event gives no data.
  packet = TSttPacket{};
  packet.Frame = frame;
  packet.Pts = PtsOf(*frame);
  TSttFile* file = frame->Owner;
  int64_t result = 0;
  if (file && !file->IsStreamDiscarded(frame->StreamIndex())) {
    packet.StreamIndex = file->OutputStream(frame->StreamIndex()).Index;
    std::string error;
    bool ok;
    if (frame->IsText()) {
      // A missing TextRenderer gives no packet; text and picture durations go from ms to 90 kHz,
      // while VobSub units keep 0.
      ok = TextRenderer && TextRenderer(*frame, pal, packet.Data);
      packet.Duration = frame->Duration * 90;
    } else if (frame->Bitmap) {
      ok = RenderPicture(*frame, pal, packet.Data);
      packet.Duration = frame->Duration * 90;
    } else {
      ok = file->ReadUnit(*frame, packet.Data, error);
      const TSttPictureArea area = PictureArea(pal);
      if (ok && file->NeedsRescale(area))
        ok = Palette ? file->RescaleUnit(packet.Data, area, pal, *Palette, error)
                     : (error = "the title has no palette", false);
      if (!ok)
        file->LogFmt(EVT_WARNING, "Subtitle unit at %d ms (stream %d) skipped: %s", frame->Start,
                     static_cast<int>(frame->StreamId), error);
    }
    if (ok && packet.StreamIndex < 0) {
      // Without an output stream the unit would land in some other stream of the title.
      file->LogFmt(EVT_WARNING, "Subtitle unit at %d ms (stream %d) skipped: the stream has no output stream",
                   frame->Start, static_cast<int>(frame->StreamId));
      ok = false;
    }
    // An empty unit counts as no packet; only sent packets raise the file's packet count.
    if (ok && !packet.Data.empty()) {
      file->CountPacket();
      result = static_cast<int64_t>(packet.Data.size());
    } else {
      packet.Data.clear();
    }
  }
  // Always moves on, so a discarded or bad event never stalls the conversion loop.
  frames_.Next();
  return result;
}

}  // namespace vidoria
