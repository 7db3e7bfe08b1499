/*
 * Converts a project (its segment collection and its menu) to and from an XML document, and saves
 * and loads it as a file. Each kind of record has one field table, built from value kinds (text,
 * flag, bounded integer, colour) and combinators (`Field`, `Optional`, `OnRead`, `Record`,
 * `List`); `WriteFields` and `ReadFields` walk the same table in order. `SerializeProject` writes
 * a header of name and versions, then the menu and the segments. `ParseProject` reads into fresh
 * objects and throws `EFormat` at the first bad value, which becomes the error text. `LoadProject`
 * checks versions first, then parses, trims and drops segments whose files changed, and only then
 * replaces the caller's project and menu.
 */
#include "project/U_ProjectFile.h"

#include "platform/FileLock.h"
#include "platform/MessageFormat.h"

#include <pugixml.hpp>
#include <sys/stat.h>

#include <charconv>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#ifndef VIDORIA_VERSION
#define VIDORIA_VERSION "0.0.0"
#endif

namespace vidoria {
namespace fs = std::filesystem;

std::string ProgramVersion() {
  std::string v = VIDORIA_VERSION;
  int dots = 0;
  for (char c : v) dots += c == '.';
  for (; dots < 3; ++dots) v += ".0";
  return v;
}

namespace {

// 64 << 20 bytes is 64 MiB; `LoadProject` refuses a larger file before reading any of it.
constexpr size_t kMaxFileSize = 64u << 20;  // far beyond any real project

// Bounds for `TInt` ranges; `kI32Max` keeps a value within what an `int32_t` holds.
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

// ---- elements --------------------------------------------------------------------
// Reading checks every value; the first bad one refuses the file.

struct EFormat : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every required read goes through here, so a missing element refuses the whole file with a
// message naming it and its parent, such as missing "menu" in "Vidoria".
pugi::xml_node Need(pugi::xml_node parent, const char* name) {
  pugi::xml_node n = parent.child(name);
  if (!n) throw EFormat(std::string("missing element \"") + name + "\" in \"" + parent.name() + "\"");
  return n;
}

void Put(pugi::xml_node parent, const char* name, const std::string& v) {
  parent.append_child(name).text().set(v.c_str());
}
// An element that is present but empty yields "" rather than an error; fields that must not be
// empty (font name, file name) check that themselves.
std::string GetString(pugi::xml_node parent, const char* name) { return Need(parent, name).text().get(); }

// The kinds of value an element holds: how each is written and read back.
struct TText {
  using Value = std::string;
  void Write(pugi::xml_node parent, const char* name, const std::string& v) const { Put(parent, name, v); }
  std::string Read(pugi::xml_node parent, const char* name) const { return GetString(parent, name); }
};

// Writes only "true" or "false", but also reads "1" and "0"; any other text, including "True",
// refuses the file.
struct TFlag {
  using Value = bool;
  void Write(pugi::xml_node parent, const char* name, bool v) const {
    Put(parent, name, std::string(v ? "true" : "false"));
  }
  bool Read(pugi::xml_node parent, const char* name) const {
    std::string s = GetString(parent, name);
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    throw EFormat(std::string("invalid value \"") + s + "\" of \"" + name + "\"");
  }
};

// A whole number, refused outside [lo, hi].
struct TInt {
  using Value = int64_t;
  int64_t lo, hi;
  void Write(pugi::xml_node parent, const char* name, int64_t v) const { Put(parent, name, std::to_string(v)); }
  // The whole text must be one number inside [lo, hi]. `from_chars` accepts no leading blank or
  // '+', so " 5", "+5", "5 ", "5x" and a value overflowing `int64_t` are all refused, as is "-5"
  // when lo is 0.
  int64_t Read(pugi::xml_node parent, const char* name) const {
    std::string s = GetString(parent, name);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi)
      throw EFormat(std::string("invalid value \"") + s + "\" of \"" + name + "\"");
    return v;
  }
};

struct TColour {
  using Value = TRgb;
  void Write(pugi::xml_node parent, const char* name, TRgb v) const { Put(parent, name, v.ToHex()); }
  // An empty result from `FromHex` refuses the file, quoting the text that was found.
  TRgb Read(pugi::xml_node parent, const char* name) const {
    std::string s = GetString(parent, name);
    auto c = TRgb::FromHex(s);
    if (!c) throw EFormat(std::string("invalid colour \"") + s + "\" of \"" + name + "\"");
    return *c;
  }
};

// ---- records -----------------------------------------------------------------------
// Each kind of record (the menu, a segment, a stream, ...) lists its elements once, in
// the order files hold them, each with how it is written and how it is read back. Both
// directions walk the same list, so an element cannot be written under one name and
// read under another, or be left out of one of them.

template <typename T>
struct TField {
  // Only `OnRead` steps leave the name null; they have no `write`, and no `absent`, so nothing
  // ever looks the null name up.
  const char* name;  // none for a step of reading alone
  // Both functions receive the name as an argument, so one kind's Write or Read serves every
  // element it is used for.
  std::function<void(pugi::xml_node parent, const char* name, const T& record)> write;
  std::function<void(pugi::xml_node parent, const char* name, T& record)> read;
  // For an element files written before it was kept lack: what such a file means.
  std::function<void(T& record)> absent;
};

template <typename T>
using TFields = std::vector<TField<T>>;

template <typename T>
void WriteFields(pugi::xml_node node, const TFields<T>& fields, const T& record) {
  // Fields without `write` (the `OnRead` steps) add nothing to the file.
  for (const TField<T>& f : fields)
    if (f.write) f.write(node, f.name, record);
}

template <typename T>
void ReadFields(pugi::xml_node node, const TFields<T>& fields, T& record) {
  // Fields are read in table order, so a check or a `List` whose items depend on earlier elements
  // sees exactly the elements listed before it.
  for (const TField<T>& f : fields) {
    // Only an `Optional` field has `absent`; for every other field a missing element reaches
    // `read`, whose `Need` throws.
    if (f.absent && !node.child(f.name))
      f.absent(record);
    else
      f.read(node, f.name, record);
  }
}

// An element read and written through the record's accessors.
template <typename T, typename Kind, typename Get, typename Set>
TField<T> Field(const char* name, Kind kind, Get get, Set set) {
  return {name,
          [kind, get](pugi::xml_node parent, const char* n, const T& r) {
            // The getter's value is converted to the kind's value type, so an enumeration or a
            // narrow integer is written as the decimal text of an `int64_t`.
            kind.Write(parent, n, static_cast<typename Kind::Value>(get(r)));
          },
          [kind, set](pugi::xml_node parent, const char* n, T& r) { set(r, kind.Read(parent, n)); },
          {}};
}

// An element that is a data member of the record.
template <typename T, typename Kind, typename M>
TField<T> Field(const char* name, Kind kind, M T::*member) {
  // The value read is cast back to the member's type without a check, so the `TInt` range given
  // for the element is the only limit on what reaches the member.
  return Field<T>(
      name, kind, [member](const T& r) { return r.*member; },
      [member](T& r, const typename Kind::Value& v) { r.*member = static_cast<M>(v); });
}

// An element older files may lack. Reading such a file does `absent` instead; by
// default it leaves the record's value.
template <typename T>
TField<T> Optional(
    TField<T> field, std::type_identity_t<std::function<void(T&)>> absent = [](T&) {}) {
  // The default `absent` leaves the member as the freshly built record holds it, since reading
  // always fills new objects.
  field.absent = std::move(absent);
  return field;
}

// A step of reading at this point of the record, with nothing written: a check across
// elements, or what the elements read so far set up.
template <typename T>
TField<T> OnRead(std::function<void(T&)> step) {
  // Nothing is written and the node is ignored on reading; the step runs with the record as far as
  // it has been read.
  return {nullptr, {}, [step](pugi::xml_node, const char*, T& r) { step(r); }, {}};
}

// An element holding a record of its own, a data member of this one.
template <typename T, typename R>
TField<T> Record(const char* name, R T::*member, const TFields<R>& fields) {
  // `fields` is captured by reference, so it must outlive the returned field; the callers pass the
  // static tables of `FontFields` and `ClusterFields`.
  return {
      name,
      [member, &fields](pugi::xml_node parent, const char* n, const T& r) {
        // The nested record gets its own child element; reading requires that child through
        // `Need`.
        WriteFields(parent.append_child(n), fields, r.*member);
      },
      [member, &fields](pugi::xml_node parent, const char* n, T& r) { ReadFields(Need(parent, n), fields, r.*member); },
      {}};
}

// The elements of a collection as repeated elements `name` of `parent`.
template <typename E, typename C>
void WriteItems(pugi::xml_node parent, const char* name, const C& items, const TFields<E>& fields) {
  // One element per item, in the collection's order, which reading restores.
  for (const E& item : items) WriteFields(parent.append_child(name), fields, item);
}
template <typename E, typename C>
void ReadItems(pugi::xml_node parent, const char* name, C& items, const TFields<E>& fields) {
  // The element is added to the collection before its fields are read, so a throw leaves a partly
  // read item behind; `ParseProject` reads only into fresh objects, so it never reaches the
  // caller.
  for (pugi::xml_node item : parent.children(name)) ReadFields(item, fields, items.Add());
}

// An element holding one <Item> per element of a collection member. An item's fields
// may depend on the record that holds the collection (a stream's file is one of its
// segment's), so they are asked for with that record: as far as it is read, when reading.
template <typename T, typename E, typename C>
TField<T> List(const char* name, C T::*collection, TFields<E> (*fieldsOf)(const T&)) {
  // `fieldsOf` is called on every write and read, so its table may depend on the enclosing record.
  return {name,
          [collection, fieldsOf](pugi::xml_node parent, const char* n, const T& r) {
            // All items sit in one container element named `name`, each as an <Item>.
            WriteItems(parent.append_child(n), "Item", r.*collection, fieldsOf(r));
          },
          [collection, fieldsOf](pugi::xml_node parent, const char* n, T& r) {
            // The container element is required, but it may hold no <Item>, which gives an empty
            // collection.
            ReadItems(Need(parent, n), "Item", r.*collection, fieldsOf(r));
          },
          {}};
}

// ---- the project's records ---------------------------------------------------------

const TFields<TFontDesc>& FontFields() {
  using F = TFontDesc;
  // Built once, on the first call, and shared by every later call; `Record` fields keep a
  // reference to it.
  static const TFields<F> fields = {
      {"Name",
       [](pugi::xml_node parent, const char* n, const F& f) { Put(parent, n, f.Name); },
       [](pugi::xml_node parent, const char* n, F& f) {
         f.Name = GetString(parent, n);
         // An empty font name refuses the file.
         if (f.Name.empty()) throw EFormat(std::string("empty font name in \"") + parent.name() + "\"");
       },
       {}},
      Field<F>("Size", TInt{1, 500}, &F::Size),
      Field<F>("Bold", TFlag{}, &F::Bold),
      Field<F>("Italic", TFlag{}, &F::Italic),
      Field<F>("Underline", TFlag{}, &F::Underline),
      Field<F>("Color", TColour{}, &F::Color),
  };
  return fields;
}

const TFields<TMenuStorage>& MenuFields() {
  using M = TMenuStorage;
  // Elements that go through accessors (`present`, `entries_per_pages`) are read with the same
  // checks as the rest; entries per page must lie in 1..10 before the cast to `uint8_t`.
  static const TFields<M> fields = {
      Field<M>(
          "present", TFlag{}, [](const M& m) { return m.present(); }, [](M& m, bool v) { m.Set_present(v); }),
      Field<M>("auto_play", TFlag{}, &M::auto_play),
      Field<M>("loop_playback", TFlag{}, &M::loop_playback),
      Field<M>("sequential_play", TFlag{}, &M::sequential_play),
      Field<M>("title", TText{}, &M::title),
      Field<M>("background", TText{}, &M::background),
      Field<M>(
          "entries_per_pages", TInt{1, 10}, [](const M& m) { return m.entries_per_pages(); },
          [](M& m, int64_t v) { m.Set_entries_per_pages(static_cast<uint8_t>(v)); }),
      Record<M>("Items_Font", &M::Items_Font, FontFields()),
      Record<M>("Title_Font", &M::Title_Font, FontFields()),
      Field<M>("buttons_normal_color", TColour{}, &M::buttons_normal_color),
      Field<M>("buttons_selected_color", TColour{}, &M::buttons_selected_color),
      Field<M>("buttons_action_color", TColour{}, &M::buttons_action_color),
  };
  return fields;
}

// A member file of a cluster, as the file records it.
struct TStoredFile {
  std::string name;
  int64_t size = 0;
  int64_t offset = 0;  // where it starts in the cluster: the sizes of the files before it
};

// The `OnRead` check sits right after "FileName", so an empty name is refused before the sizes are
// read.
const TFields<TStoredFile>& StoredFileFields() {
  using S = TStoredFile;
  static const TFields<S> fields = {
      Field<S>("FileName", TText{}, &S::name),
      OnRead<S>([](S& f) {
        if (f.name.empty()) throw EFormat("empty file name in a file cluster");
      }),
      Field<S>("FileSize", TInt{0, kI64Max}, &S::size),
      Field<S>("Cluster_offset", TInt{0, kI64Max}, &S::offset),
  };
  return fields;
}

const TFields<TFileCluster>& ClusterFields() {
  using C = TFileCluster;
  static const TFields<C> fields = {
      Field<C>(
          "Path", TText{}, [](const C& c) { return c.Path(); }, [](C& c, const std::string& p) { c.SetPath(p); }),
      {"Files",
       [](pugi::xml_node parent, const char* n, const C& c) {
         pugi::xml_node files = parent.append_child(n);
         // Each atom is written as a `TStoredFile`: its name, current size and offset.
         for (size_t i = 0; i < c.Count(); ++i) {
           const TFileAtom& a = c.Item(i);
           WriteFields(files.append_child("Item"), StoredFileFields(),
                       TStoredFile{a.FileName.string(), a.FileSize(), a.Cluster_offset});
         }
       },
       [](pugi::xml_node parent, const char* n, C& c) {
         // Offsets must be the running sum of the sizes before them: sizes 100 and 250 need
         // offsets 0 and 100; any other offset refuses the file.
         int64_t offset = 0;
         for (pugi::xml_node item : Need(parent, n).children("Item")) {
           TStoredFile f;
           ReadFields(item, StoredFileFields(), f);
           if (f.offset != offset) throw EFormat("file cluster offsets do not follow the sizes");
           TFileAtom& atom = c.AddFile(f.name, -1);
           atom.SetFileSize(f.size);  // as recorded: a later check compares it with the disk
           // `MaxSize` takes the recorded size too, so the atom holds the recorded size in both
           // places.
           atom.MaxSize = f.size;
           offset += f.size;
         }
       },
       {}},
      OnRead<C>([](C& c) {
        // A cluster element without any <Item> refuses the file.
        if (c.Count() == 0) throw EFormat("a file cluster without files");
      }),
  };
  return fields;
}

// The segment argument is unused here; it matches the function type `List` asks for. The table is
// rebuilt on each call.
TFields<TAvFileCluster> FileSetFields(const TVideoSegmentstorage&) {
  using F = TAvFileCluster;
  return {
      Record<F>("Cluster", &F::Cluster, ClusterFields()),
      Field<F>("start_Pts", TInt{kI64Min, kI64Max}, &F::start_Pts),
      Field<F>("start_Dts", TInt{kI64Min, kI64Max}, &F::start_Dts),
      Field<F>("Sync_Ok", TFlag{}, &F::Sync_Ok),
      Field<F>("GroupID", TInt{0, kI32Max}, &F::GroupID),
      Field<F>("GroupIndex", TInt{0, kI32Max}, &F::GroupIndex),
      Field<F>("duration_from_file", TInt{0, kI64Max}, &F::duration_from_file),
      Field<F>("duration_from_user", TInt{0, kI64Max}, &F::duration_from_user),
      Field<F>("real_frame_rate", TInt{0, kI32Max}, &F::real_frame_rate),
      Field<F>("real_frame_rate_base", TInt{0, kI32Max}, &F::real_frame_rate_base),
      OnRead<F>([](F& f) {
        // A positive rate needs a nonzero denominator; a rate of 0 with a denominator of 0 is
        // accepted.
        if (f.real_frame_rate > 0 && f.real_frame_rate_base == 0) throw EFormat("a frame rate with a denominator of 0");
      }),
  };
}

// A stream names one of its segment's file clusters.
TFields<Tsegment_stream> StreamFields(const TVideoSegmentstorage& segment) {
  using S = Tsegment_stream;
  // Read after "FileSet", so a segment with 3 file clusters lets `file_index` run from 0 to 2. An
  // empty file set is refused before streams are read, so the range is never 0 to -1.
  const int64_t files = static_cast<int64_t>(segment.FileSet.Count());
  return {
      Field<S>("discard", TFlag{}, &S::discard),
      Field<S>("stream_index", TInt{0, kI32Max}, &S::stream_index),
      Field<S>("file_index", TInt{0, files - 1}, &S::file_index),
      Field<S>("description", TText{}, &S::description),
      Field<S>("stream_type", TInt{ST_UNKNOWN, ST_SUBTITLE}, &S::stream_type),
      Field<S>("language", TText{}, &S::language),
      // Projects saved before purposes were kept have none.
      Optional(Field<S>("purpose", TInt{STP_NONE, kStreamPurposeCount - 1}, &S::purpose)),
      Field<S>("delay", TInt{-3600000000LL, 3600000000LL}, &S::delay),
      Field<S>("Pts_Offset", TInt{kI64Min, kI64Max}, &S::Pts_Offset),
      Field<S>("Dts_Offset", TInt{kI64Min, kI64Max}, &S::Dts_Offset),
      Field<S>("Relative_start_time", TInt{kI64Min, kI64Max}, &S::Relative_start_time),
      Field<S>("Relative_end_time", TInt{kI64Min, kI64Max}, &S::Relative_end_time),
  };
}

TFields<Tchapter> ChapterFields(const TVideoSegmentstorage&) {
  // A chapter must start at 1 or later; one at 0 refuses the file.
  return {Field<Tchapter>("start", TInt{1, kI64Max / 90}, &Tchapter::start)};
}

TFields<TExternal_Subt> SubtitleFileFields(const TVideoSegmentstorage&) {
  using X = TExternal_Subt;
  return {
      Field<X>("filename", TText{}, &X::filename),
      Field<X>("language", TText{}, &X::language),
      Record<X>("Font", &X::Font, FontFields()),
      Field<X>("Relative_position", TInt{0, 100}, &X::Relative_position),
      Field<X>("outline_color", TColour{}, &X::outline_color),
      Field<X>("Outline_size", TInt{0, 16}, &X::Outline_size),
      Field<X>("code_page", TInt{0, 65535}, &X::code_page),
      Field<X>("line_break", TInt{0, 99}, &X::line_break),
      Field<X>(
          "Discard_Streams", TText{}, [](const X& x) { return x.Discard_Streams(); },
          [](X& x, const std::string& discard) {
            // Only the characters '0' and '1' are allowed; an empty string passes.
            if (discard.find_first_not_of("01") != std::string::npos)
              throw EFormat("invalid Discard_Streams \"" + discard + "\"");
            x.SetDiscard_Streams(discard);
          }),
  };
}

// The order of the table is the order of elements in each segment's <Item>.
const TFields<TVideoSegmentstorage>& SegmentFields() {
  using S = TVideoSegmentstorage;
  static const TFields<S> fields = {
      Field<S>("friendly_name", TText{}, &S::friendly_name),
      List<S, TAvFileCluster>("FileSet", &S::FileSet, FileSetFields),
      OnRead<S>([](S& s) {
        // Refused here, before streams are read; this also means `LoadProject` can always check
        // `FileSet[0]`.
        if (s.FileSet.Empty()) throw EFormat("a segment without files");
      }),
      List<S, Tsegment_stream>("Streams", &S::Streams, StreamFields),
      List<S, Tchapter>("Chapters", &S::Chapters, ChapterFields),
      OnRead<S>(
          [](S& s) { s.Chapters.StableSort([](const Tchapter& a, const Tchapter& b) { return a.start < b.start; }); }),
      List<S, TExternal_Subt>("External_Subts", &S::External_Subts, SubtitleFileFields),
      // The default subtitle names one of the segment's subtitle files, or none (-1).
      {"Default_Stt_file",
       [](pugi::xml_node parent, const char* n, const S& s) { Put(parent, n, std::to_string(s.Default_Stt_file())); },
       [](pugi::xml_node parent, const char* n, S& s) {
         // Read after the subtitle files, so with 2 files the range is -1 to 1; a file index
         // beyond the list refuses the file.
         const int64_t files = static_cast<int64_t>(s.External_Subts.Count());
         s.External_Subts.Default_Stt_file = static_cast<int32_t>(TInt{-1, files - 1}.Read(parent, n));
       },
       {}},
      Field<S>(
          "Default_Stt_Index", TInt{-1, 99}, [](const S& s) { return s.Default_Stt_Index(); },
          [](S& s, int64_t v) { s.External_Subts.Default_Stt_Index = static_cast<int32_t>(v); }),
      // Files from before the switch was kept have a default subtitle whenever one is named.
      Optional(Field<S>(
                   "Default_Stt_Enabled", TFlag{}, [](const S& s) { return s.External_Subts.Default_Stt_Enabled; },
                   [](S& s, bool v) { s.External_Subts.Default_Stt_Enabled = v; }),
               [](S& s) { s.External_Subts.Default_Stt_Enabled = s.External_Subts.Default_Stt_file >= 0; }),
      OnRead<S>([](S& s) {
        // The default reaches the collection only through `SetDefaultSubtitle`, and is enabled
        // only when the switch is on and both indexes are 0 or more: file 1 with index -1 is
        // stored disabled.
        Texternal_subt_collection& x = s.External_Subts;
        x.SetDefaultSubtitle(x.Default_Stt_file, x.Default_Stt_Index,
                             x.Default_Stt_Enabled && x.Default_Stt_file >= 0 && x.Default_Stt_Index >= 0);
      }),
  };
  return fields;
}

// The <segments> element: the project's name, then one <Item> per segment.
const TFields<TVideo_segments_collection>& ProjectFields() {
  using P = TVideo_segments_collection;
  // Segments are written as <Item> elements straight under <segments>, without a container
  // element, after the name and the optional folder name.
  static const TFields<P> fields = {
      Field<P>(
          "Project_Name", TText{}, [](const P& p) { return p.StoredProjectName(); },
          [](P& p, const std::string& name) { p.SetProject_Name(name); }),
      // Written only when the user named the folder: projects without it read as before.
      Optional(TField<P>{"Dvd_Folder_Name",
                         [](pugi::xml_node parent, const char* n, const P& p) {
                           // An empty folder name writes no element, and reading a file without
                           // one sets the name empty, so both directions agree.
                           if (!p.DvdFolderName().empty()) TText{}.Write(parent, n, p.DvdFolderName());
                         },
                         [](pugi::xml_node parent, const char* n, P& p) { p.SetDvdFolderName(TText{}.Read(parent, n)); },
                         {}},
               [](P& p) { p.SetDvdFolderName({}); }),
      {"Item",
       [](pugi::xml_node parent, const char* n, const P& p) { WriteItems(parent, n, p, SegmentFields()); },
       [](pugi::xml_node parent, const char* n, P& p) { ReadItems(parent, n, p, SegmentFields()); },
       {}},
  };
  return fields;
}

// False for a missing path and for anything that is not a regular file, such as a directory.
bool IsRegularFile(const std::string& name) {
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Pure conversion: builds the document in memory and returns its text without touching the disk.
std::string SerializeProject(const TVideo_segments_collection& project, const TMenuStorage& menu) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("Vidoria");
  // The header elements come first; `LoadProject` reads them on their own before the full parse.
  Put(root, "AppName", std::string("Vidoria"));
  Put(root, "AppVersion", ProgramVersion());
  Put(root, "AppMinVersion", std::string(kProjectMinVersion));

  // Menu before segments; `ParseProject` requires both elements, in any order.
  WriteFields(root.append_child("menu"), MenuFields(), menu);
  WriteFields(root.append_child("segments"), ProjectFields(), project);
  std::ostringstream out;
  // Indented with two spaces and encoded as UTF-8.
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// On any failure `error` holds the reason and the caller's `project` and `menu` are left as they
// were.
bool ParseProject(std::string_view xml, TVideo_segments_collection& project, TMenuStorage& menu, std::string& error) {
  pugi::xml_document doc;
  // Our files never carry a document type; one that does is refused rather than having
  // its entity definitions skipped silently.
  pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!parsed) {
    // The parser's description and the byte offset where it stopped.
    error = std::string("not a readable XML document: ") + parsed.description() + " at byte " +
            std::to_string(parsed.offset);
    return false;
  }
  pugi::xml_node root = doc.child("Vidoria");
  try {
    // Only the top-level nodes can hold a document type, so only they are checked.
    for (pugi::xml_node n : doc.children())
      if (n.type() == pugi::node_doctype) throw EFormat("the document declares a document type");
    if (!root) throw EFormat("the document is not a Vidoria project");
    // A missing <AppName> reads as "" and is refused like a wrong name.
    if (root.child("AppName").text().as_string() != std::string("Vidoria")) throw EFormat("the document is not a Vidoria project");
    // Both are read fully into fresh objects first; the caller's objects change only after both
    // succeed.
    TVideo_segments_collection fresh;
    TMenuStorage freshMenu;
    ReadFields(Need(root, "menu"), MenuFields(), freshMenu);
    ReadFields(Need(root, "segments"), ProjectFields(), fresh);
    project = std::move(fresh);
    menu.Assign(freshMenu);
    return true;
  } catch (const EFormat& e) {
    error = e.what();
    return false;
  }
}

bool SaveProject(const fs::path& fileName, TVideo_segments_collection& project, const TMenuStorage& menu,
                 const TLoggingObject& log) {
  // An empty project is not written and nothing is logged.
  if (project.Empty()) return false;
  fs::path target = fileName;
  // The extension is forced: "a.xml" and "a" both become "a.vidproj".
  target.replace_extension(".vidproj");
  // The stored project name becomes the file's stem before writing, and stays changed even when
  // the write fails.
  project.SetProject_Name(target.stem().string());
  std::string error;
  if (!WriteFileAtomically(target, SerializeProject(project, menu), &error)) {
    log.LogFmt(EVT_ERROR, "Project \"%s\" can't be saved: %s", target.string(), error);
    return false;
  }
  log.LogFmt(EVT_INFO, "Project \"%s\" saved.", target.string());
  return true;
}

TProjectLoadResult LoadProject(const fs::path& fileName, TVideo_segments_collection& project, TMenuStorage& menu,
                               const TLoggingObject& log) {
  TProjectLoadResult result;
  // Logs the file name and the reason on two lines; `loaded` is only set at the end of a full
  // load.
  auto refuse = [&](const std::string& why) {
    result.error = why;
    log.LogFmt(EVT_ERROR, "File \"%s\" is not a valid project file", fileName.string());
    log.Log(EVT_ERROR, why);
    return result;
  };
  struct stat st{};
  // `stat` is tried first, so a missing path or a directory is refused before any reading.
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("the file does not exist or is not a regular file");
  // A file over `kMaxFileSize` is refused without being read.
  if (static_cast<size_t>(st.st_size) > kMaxFileSize) return refuse("the file is far too large for a project");
  std::string xml, why;
  if (!ReadWholeFile(fileName, xml, &why)) return refuse(why);

  // Versions come first, so an old file gets the message that explains it.
  pugi::xml_document head;
  // A lenient parse only to find the version elements; if it fails, the checks are skipped and
  // `ParseProject` reports the error.
  if (head.load_buffer(xml.data(), xml.size())) {
    pugi::xml_node root = head.child("Vidoria");
    std::string version = root.child("AppVersion").text().as_string();
    std::string minimum = root.child("AppMinVersion").text().as_string();
    if (root && root.child("AppName").text().as_string() == std::string("Vidoria")) {
      // A file too old gets its own message and no "not a valid project file" line.
      if (CompareVersions(version, kProjectMinVersion) < 0) {
        log.LogFmt(EVT_ERROR, "File \"%s\" comes from an older version (%s) that is no longer supported.",
                   fileName.string(), version);
        result.error = "This project file is too old to be loaded. A more recent project file is needed.";
        return result;
      }
      // An empty <AppMinVersion> skips this check; a minimum above this program's version refuses
      // the file.
      if (!minimum.empty() && CompareVersions(minimum, ProgramVersion()) > 0)
        return refuse("the file needs Vidoria " + minimum + " or later");
      // An older but supported file loads, with a warning that saving updates it.
      if (CompareVersions(version, ProgramVersion()) < 0)
        log.LogFmt(EVT_WARNING, "File \"%s\" was created with an earlier version, you should save to update to this version.",
                   fileName.string());
    }
  }

  TVideo_segments_collection fresh;
  TMenuStorage freshMenu;
  if (!ParseProject(xml, fresh, freshMenu, why)) return refuse(why);

  // Extra segments are removed from the end down to `kMaxProjectSegments`, with a warning.
  if (fresh.Count() > kMaxProjectSegments) {
    log.LogFmt(EVT_WARNING, "This save contains more segments (%d) than the limit (%d). Last segments will be removed.",
               static_cast<int>(fresh.Count()), kMaxProjectSegments);
    while (fresh.Count() > kMaxProjectSegments) fresh.Delete(fresh.Count() - 1);
  }
  // Walks backwards, so `Delete(i)` shifts only entries already visited.
  for (size_t i = fresh.Count(); i-- > 0;) {
    TVideoSegmentstorage& seg = fresh[i];
    fs::path changed;
    // Only the first file cluster of each segment is compared with the disk; `changed` receives
    // the path that differs.
    if (!seg.FileSet[0].Cluster.CheckUnchanged(changed)) {
      log.LogFmt(EVT_WARNING, "File not found or changed: \"%s\"", changed.string());
      fresh.Delete(i);
      result.files_dropped = true;
      continue;
    }
    // Also backwards; every removed subtitle file clears the segment's default subtitle, since the
    // positions of the files after it shift.
    for (size_t k = seg.External_Subts.Count(); k-- > 0;) {
      if (IsRegularFile(seg.External_Subts[k].filename)) continue;
      log.LogFmt(EVT_WARNING, "Subtitle file not found or changed: \"%s\"", seg.External_Subts[k].filename);
      seg.External_Subts.Delete(k);
      seg.External_Subts.SetDefaultSubtitle(-1, -1, false);
      result.files_dropped = true;
    }
  }
  // When every segment was dropped the load fails and the caller's project and menu stay
  // unchanged.
  if (fresh.Empty()) {
    result.error = "None of the project's files can be found.";
    log.Log(EVT_ERROR, result.error);
    return result;
  }
  // Committed only here, after all checks and removals.
  project = std::move(fresh);
  menu.Assign(freshMenu);
  result.loaded = true;
  return result;
}

}  // namespace vidoria
