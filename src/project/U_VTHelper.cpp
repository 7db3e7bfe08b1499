/*
 * Implements the project model's behaviour: chapter lists kept in start order, per-file subtitle
 * discard flags stored as a string, the default subtitle choice shared between a collection and
 * its files, duplicate checks for attached subtitle files, the project name fallback, and the
 * menu's change notification. Chapter edits re-sort the collection and then look the chapter up
 * again by IndexOf. TMenuStorage fires OnChange only from its two guarded setters and from Assign.
 */
#include "project/U_VTHelper.h"

#include <algorithm>
#include <cctype>

namespace vidoria {

EStreamType StreamTypeFromMediaType(int mediaType) {
  switch (mediaType) {
    case 0: return ST_VIDEO;
    case 1: return ST_AUDIO;
    case 2: return ST_DATA;
    case 3: return ST_SUBTITLE;
    case 4: return ST_DATA;  // attachment
    default: return ST_UNKNOWN;
  }
}

void TAvFileCluster::Assign(const TAvFileCluster& o) {
  Cluster = o.Cluster;
  GroupID = o.GroupID;
  GroupIndex = o.GroupIndex;
  duration_from_file = o.duration_from_file;
  duration_from_user = o.duration_from_user;
  display_aspect = o.display_aspect;
  format_name = o.format_name;
  estimated_frame_rate = o.estimated_frame_rate;
  start_Dts = o.start_Dts;
  start_Pts = o.start_Pts;
  Sync_Ok = o.Sync_Ok;
}

void TChapter_collection::Sort() {
  StableSort([](const Tchapter& a, const Tchapter& b) { return a.start < b.start; });
}

// Starts from the last chapter, or from 0 when there is none, so the first new chapter lands one
// interval in. Example: last chapter at 60000 with count 3 and intervalMs 300000 appends 360000,
// 660000 and 960000. Nothing is re-sorted, so order holds only for a positive interval.
void TChapter_collection::AddRun(int count, int64_t intervalMs) {
  int64_t base = Empty() ? 0 : Item(Count() - 1).start;
  for (int i = 0; i < count; ++i) {
    base += intervalMs;
    Add().start = base;
  }
}

int TChapter_collection::AddChapter(int64_t startMs) {
  if (startMs <= 0) return -1;
  Tchapter& added = Add();
  added.start = startMs;
  Sort();
  return IndexOf(added);
}

int TChapter_collection::ChangeStart(size_t i, int64_t startMs) {
  Tchapter& c = Item(i);
  c.start = startMs;
  Sort();
  return IndexOf(c);
}

// A binary search, so it relies on the collection being sorted by start.
size_t TChapter_collection::Find(int64_t startMs) const {
  auto it = std::lower_bound(begin(), end(), startMs, [](const Tchapter& c, int64_t t) { return c.start < t; });
  return static_cast<size_t>(it - begin());
}

// Negative counts become 0. Resizing keeps the flags already set and drops those beyond n.
void TExternal_Subt::SetStreamCount(int n) {
  streamCount_ = std::max(n, 0);
  discard_.resize(static_cast<size_t>(streamCount_), false);
}

// Negative indexes are ignored, and an index past the end grows the flag list with false.
void TExternal_Subt::SetStreamDiscarded(int i, bool discarded) {
  if (i < 0) return;
  if (static_cast<size_t>(i) >= discard_.size()) discard_.resize(static_cast<size_t>(i) + 1, false);
  discard_[static_cast<size_t>(i)] = discarded;
}

std::string TExternal_Subt::Discard_Streams() const {
  // Before the file is read its stream count is unknown: keep what was stored.
  size_t n = streamCount_ > 0 ? static_cast<size_t>(streamCount_) : discard_.size();
  std::string out;
  // Each character is inserted at the front, so stream 0 ends up last. Example: flags {1,0,1} for
  // streams 0 to 2 build "1", then "01", then "101".
  for (size_t i = 0; i < n; ++i) out.insert(out.begin(), StreamDiscarded(static_cast<int>(i)) ? '1' : '0');
  return out;
}

// Reads from the end, so the last character is stream 0. Streams that the string does not reach
// stay not discarded, and the list keeps at least streamCount_ entries.
void TExternal_Subt::SetDiscard_Streams(const std::string& coded) {
  size_t n = std::max(coded.size(), static_cast<size_t>(streamCount_));
  discard_.assign(n, false);
  for (size_t i = 0; i < coded.size(); ++i) discard_[i] = coded[coded.size() - 1 - i] == '1';
}

namespace {
std::string LowerExt(const std::string& name) {
  std::string ext = std::filesystem::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}
std::string WithoutExt(const std::string& name) {
  std::filesystem::path p(name);
  return (p.parent_path() / p.stem()).string();
}
}  // namespace

bool TExternal_Subt::IsVobSubName(const std::string& name) {
  std::string ext = LowerExt(name);
  return ext == ".sub" || ext == ".idx";
}

void Texternal_subt_collection::Assign(const Texternal_subt_collection& other) {
  TOwnedCollection<TExternal_Subt>::Assign(other);
  Default_Stt_file = other.Default_Stt_file;
  Default_Stt_Index = other.Default_Stt_Index;
  Default_Stt_Enabled = other.Default_Stt_Enabled;
}

// Example: file 1, stream 2, enabled gives file 1 DefaultStream 2 and every other file -1. When
// disabled, every file gets -1, but the three fields still record the choice.
void Texternal_subt_collection::SetDefaultSubtitle(int32_t file, int32_t stream, bool enabled) {
  Default_Stt_file = file;
  Default_Stt_Index = stream;
  Default_Stt_Enabled = enabled;
  for (size_t i = 0; i < Count(); ++i)
    Item(i).DefaultStream = enabled && static_cast<int32_t>(i) == file ? stream : -1;
}

// A VobSub pair matches on its path without the extension, so a stored "a.idx" makes "a.sub" count
// as present. Any other file must match its full name exactly.
bool Texternal_subt_collection::Contains(const std::string& name) const {
  const bool vobsub = TExternal_Subt::IsVobSubName(name);
  for (const auto& s : *this) {
    if (TExternal_Subt::IsVobSubName(s.filename)) {
      if (vobsub && WithoutExt(s.filename) == WithoutExt(name)) return true;
    } else if (s.filename == name) {
      return true;
    }
  }
  return false;
}

void TVideoSegmentstorage::Assign(const TVideoSegmentstorage& o) {
  friendly_name = o.friendly_name;
  FileSet.Assign(o.FileSet);
  Streams.Assign(o.Streams);
  Chapters.Assign(o.Chapters);
  External_Subts.Assign(o.External_Subts);
}

// n counts down over audio streams only. n = 1 returns the second audio stream, and a negative n
// never matches.
Tsegment_stream* TVideoSegmentstorage::AudioStream(int n) {
  for (auto& s : Streams)
    if (s.stream_type == ST_AUDIO && n-- == 0) return &s;
  return nullptr;
}

int TVideoSegmentstorage::AudioStreamCount() const {
  return static_cast<int>(std::count_if(Streams.begin(), Streams.end(),
                                        [](const Tsegment_stream& s) { return s.stream_type == ST_AUDIO; }));
}

std::string TVideo_segments_collection::Project_Name() const {
  if (!projectName_.empty()) return projectName_;
  if (!Empty() && !Item(0).FileSet.Empty() && Item(0).FileSet[0].Cluster.Count() > 0) {
    std::string name = Item(0).FileSet[0].Cluster.Item(0).FileName.stem().string();
    // Trims spaces and tabs, so the stem "  Holiday " gives "Holiday". A stem that is all blanks
    // falls through to "New Project".
    size_t b = name.find_first_not_of(" \t"), e = name.find_last_not_of(" \t");
    if (b != std::string::npos) return name.substr(b, e - b + 1);
  }
  return "New Project";
}

void TVideo_segments_collection::DeleteSegment(size_t i) {
  if (i >= Count()) return;
  // Deleting the only segment clears the stored name, so Project_Name falls back to the default.
  // An out-of-range index changes nothing.
  if (Count() == 1) projectName_.clear();
  Delete(i);
}

void TMenuStorage::Set_present(bool v) {
  if (v == present_) return;
  present_ = v;
  if (OnChange) OnChange();
}

void TMenuStorage::Set_entries_per_pages(uint8_t v) {
  v = std::max<uint8_t>(v, 1);  // the menu divides the titles by it
  if (v == entriesPerPages_) return;
  entriesPerPages_ = v;
  if (OnChange) OnChange();
}

void TMenuStorage::Assign(const TMenuStorage& other) {
  // OnChange is moved aside first because the whole-object copy would otherwise replace it with
  // other's callback. It is then restored and fired even if nothing differed.
  auto onChange = std::move(OnChange);
  *this = other;
  OnChange = std::move(onChange);
  if (OnChange) OnChange();
}

void TMenuStorage::ResetDefaults() {
  present_ = true;
  auto_play = true;
  loop_playback = true;
  sequential_play = true;
  title = "Menu";
  background = "qor.jpg";
  entriesPerPages_ = 4;
  Items_Font = {"Tahoma", 18, true, false, false, kWhite};
  Title_Font = {"Tahoma", 24, true, false, true, kWhite};
  buttons_normal_color = TRgb::FromTColor(0x00FFFF);    // yellow
  buttons_selected_color = TRgb::FromTColor(0x0000FF);  // red
  buttons_action_color = TRgb::FromTColor(0xFF0000);    // blue
}

}  // namespace vidoria
