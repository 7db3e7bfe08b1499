/*
 * Reads and writes language pack files made of store-file records, and manages the installed
 * packs. ReadLanguagePack reads the header record for the language and revision, then the four
 * names. Revision 0 goes to its own entry reader. Later revisions read the flag and the header
 * fields by position, convert every text to UTF-8 once the character set is known, and then read
 * the component entries. WriteLanguagePack always writes revision 4 in a layout the reader accepts
 * back. TLangList scans its folders for numbered pack files, and SelectIndex loads, applies and
 * saves a choice in that order, keeping its state only once the pack applied.
 */
#include "app/C_LangPack.h"

#include "app/C_TextStorage.h"
#include "app/U_DataFolders.h"
#include "app/U_LanguageIds.h"
#include "platform/CodePages.h"
#include "platform/KeyValueStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace vidoria {
namespace fs = std::filesystem;

namespace {

// Returns false, so a caller can write `return Fail(error, ...)`; a null error pointer just drops
// the message.
bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Reads the first four payload bytes as a little-endian signed value, so bytes 07 04 04 00 give
// 0x00040407; a payload shorter than 4 bytes gives 0 rather than an error.
int32_t IntOf(const TStoreRecord& r) {
  const auto* b = reinterpret_cast<const uint8_t*>(r.Payload.data());
  if (r.Payload.size() < 4) return 0;
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

// The inverse of IntOf: always exactly 4 bytes, low byte first, so a negative value keeps its
// bits.
std::string IntPayload(int32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
  return out;
}

// Walks the records in order; running out is a damaged pack.
class TRecordCursor {
 public:
  // Keeps a reference to the record vector, so the cursor must not outlive it; Next gives null
  // past the end, and callers check Left first so they can dereference it.
  explicit TRecordCursor(const std::vector<TStoreRecord>& r) : records_(r) {}
  bool AtEnd() const { return at_ >= records_.size(); }
  size_t Left() const { return records_.size() - at_; }
  const TStoreRecord* Next() { return AtEnd() ? nullptr : &records_[at_++]; }

 private:
  const std::vector<TStoreRecord>& records_;
  size_t at_ = 0;
};

// Text that is already valid UTF-8 is kept as it is, whatever code page the pack claims. Code page
// 0 means 1252, and a failed conversion is retried with 1252, so every text comes out as UTF-8.
class TTextDecoder {
 public:
  explicit TTextDecoder(uint32_t codePage) : codePage_(codePage) {}
  std::string operator()(const std::string& bytes) const {
    if (IsValidUtf8(bytes)) return bytes;
    std::u32string wide;
    if (!DecodeCodePage(bytes, codePage_ ? codePage_ : 1252, wide, nullptr)) DecodeCodePage(bytes, 1252, wide, nullptr);
    return EncodeUtf8(wide);
  }

 private:
  uint32_t codePage_;
};

// The character set decides first; failing that, the language identifier's own code page, and 1252
// when the identifier is unknown or has none.
uint32_t CodePageOf(uint16_t languageId, uint8_t charset) {
  if (uint32_t cp = CodePageOfCharset(charset)) return cp;
  const TLanguageIdInfo* info = FindLanguageId(languageId);
  return info && info->CodePage ? info->CodePage : 1252;
}

// Revision 0 entries: the name record's tag gives the number of text records that follow (12 a
// list only, 11 caption, hint and list, the others caption and hint). An unknown tag, or fewer
// records left than the tag needs, refuses the whole pack.
bool ReadRevision0(TRecordCursor& c, TLanguagePack& out, const TTextDecoder& text, std::string* error) {
  auto translated = [&](uint32_t tag, const TStoreRecord& r) {
    TPackText t;
    t.Text = text(r.Payload);
    // Old packs carry no marks: a non-empty text replaces the designed one.
    if (!t.Text.empty()) t.Tag = tag | lptTranslatedBit;
    return t;
  };
  while (!c.AtEnd()) {
    const TStoreRecord& name = *c.Next();
    TPackEntry e;
    e.Path = text(name.Payload);
    size_t needed = 0;
    switch (name.Tag) {
      case 6: case 7: case 8: case 9: case 10: case 13: needed = 2; break;
      case 11: needed = 3; break;
      case 12: needed = 1; break;
      default: return Fail(error, "unknown entry kind " + std::to_string(name.Tag));
    }
    if (c.Left() < needed) return Fail(error, "entry \"" + e.Path + "\" is cut short");
    if (name.Tag == 12) {
      e.List = translated(lptList, *c.Next());
    } else {
      e.Caption = translated(lptCaption, *c.Next());
      e.Hint = translated(lptHint, *c.Next());
      if (name.Tag == 11) e.List = translated(lptList, *c.Next());
    }
    out.Entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace

// Linear search; with duplicate paths the first entry wins.
const TPackEntry* TLanguagePack::Find(std::string_view path) const {
  for (const TPackEntry& e : Entries)
    if (e.Path == path) return &e;
  return nullptr;
}

// Any failure leaves out reset to an empty pack (it is cleared first), apart from fields already
// filled. At least 6 records are required, which covers the header, four names and one more, so
// the unchecked Next calls up to the flag cannot run past the end.
bool ReadLanguagePack(std::string_view bytes, TLanguagePack& out, std::string* error) {
  out = TLanguagePack{};
  std::vector<TStoreRecord> records;
  if (!ParseStoreFile(bytes, kLangPackSignature, records, error)) return false;
  if (records.size() <= 5) return Fail(error, "a language pack holds more than 5 records");
  TRecordCursor c(records);
  const TStoreRecord& header = *c.Next();
  // A 2-byte header is revision 0 with only the language. A 4-byte header packs the revision in
  // the high half and the language in the low half, as WriteLanguagePack puts it: 0x00040407 is
  // revision 4, language 0x0407.
  if (header.Payload.size() == 2) {
    out.LanguageId = static_cast<uint16_t>(static_cast<uint8_t>(header.Payload[0]) | static_cast<uint8_t>(header.Payload[1]) << 8);
    out.Revision = 0;
  } else if (header.Payload.size() == 4) {
    const auto v = static_cast<uint32_t>(IntOf(header));
    out.LanguageId = static_cast<uint16_t>(v & 0xFFFF);
    out.Revision = static_cast<uint16_t>(v >> 16);
  } else {
    return Fail(error, "the header record is not a language pack's");
  }
  // Any revision above kLangPackRevision is refused.
  if (out.Revision > kLangPackRevision) return Fail(error, "Format not supported in this revision");

  // Names are read before the character set is known; they are converted below.
  std::vector<std::string*> raw;
  auto rawText = [&](std::string& into) {
    into = c.Next()->Payload;
    raw.push_back(&into);
  };
  rawText(out.Name1);
  rawText(out.Name2);
  rawText(out.Name3);
  rawText(out.FreeText);
  if (out.Revision == 0) {
    // Old packs: the flag is optional after the four texts.
    if (!c.AtEnd() && records[5].Tag == lptFlag) out.Flag = c.Next()->Payload;
    // Revision 0 has no charset field, so charset 1 (the struct's default) is passed and
    // CodePageOf decides from it or from the language.
    const TTextDecoder text(CodePageOf(out.LanguageId, 1));
    for (std::string* s : raw) *s = text(*s);
    return ReadRevision0(c, out, text, error);
  }
  // From revision 1 on, the flag is always present, and the size check above guarantees the record
  // exists.
  out.Flag = c.Next()->Payload;

  // The header fields are read by position: tag 516 stands for two different fields.
  const size_t headerFields = 4 + (out.Revision >= 2 ? 3 : 0) + (out.Revision >= 4 ? 1 : 0);
  if (c.Left() < headerFields) return Fail(error, "the pack's header is cut short");
  out.Version = static_cast<uint32_t>(IntOf(*c.Next()));
  if (out.Revision >= 2) {
    out.Reserved = IntOf(*c.Next());
    rawText(out.ReservedText1);
    rawText(out.ReservedText2);
  }
  rawText(out.InputMethod);
  rawText(out.FontName);
  out.Charset = static_cast<uint8_t>(IntOf(*c.Next()) & 0xFF);
  // Packs before revision 4 get 9, not the struct's default of 8.
  out.MinFontSize = out.Revision >= 4 ? IntOf(*c.Next()) : 9;
  const TTextDecoder text(CodePageOf(out.LanguageId, out.Charset));
  // The names, reserved texts, input method and font name are all collected in raw, so they are
  // converted together with the charset just read.
  for (std::string* s : raw) *s = text(*s);

  // Each entry is a name record, a layout record from revision 3 on, then caption, hint and list.
  // The name tag is not checked here, and each text keeps the tag it was stored with, so the
  // translated mark survives.
  const size_t perEntry = out.Revision >= 3 ? 5 : 4;
  while (!c.AtEnd()) {
    if (c.Left() < perEntry) return Fail(error, "the last entry is cut short");
    TPackEntry e;
    e.Path = text(c.Next()->Payload);
    if (out.Revision >= 3) e.Layout = IntOf(*c.Next());
    for (TPackText* t : {&e.Caption, &e.Hint, &e.List}) {
      const TStoreRecord& r = *c.Next();
      t->Tag = r.Tag;
      t->Text = text(r.Payload);
    }
    out.Entries.push_back(std::move(e));
  }
  return true;
}

// The size is checked against kMaxStoreFileSize before any bytes are allocated; a short read
// refuses the file.
bool ReadLanguagePackFile(const fs::path& file, TLanguagePack& out, std::string* error) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return Fail(error, file.string() + ": " + ec.message());
  if (size > kMaxStoreFileSize) return Fail(error, file.string() + ": file too large");
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return Fail(error, "cannot read " + file.string());
  return ReadLanguagePack(bytes, out, error);
}

// Tags and field order mirror the revision 4 branch of ReadLanguagePack, so a written pack reads
// back and writes out the same bytes.
std::string WriteLanguagePack(const TLanguagePack& pack) {
  std::vector<TStoreRecord> r;
  auto text = [&](uint32_t tag, const std::string& s) { r.push_back({tag, s}); };
  auto integer = [&](uint32_t tag, int32_t v) { r.push_back({tag, IntPayload(v)}); };
  integer(lptHeader, static_cast<int32_t>(uint32_t{kLangPackRevision} << 16 | pack.LanguageId));
  text(lptName1, pack.Name1);
  text(lptName2, pack.Name2);
  text(lptName3, pack.Name3);
  text(lptFreeText, pack.FreeText);
  text(lptFlag, pack.Flag);
  integer(lptVersion, static_cast<int32_t>(pack.Version));
  integer(lptReserved, pack.Reserved);
  text(lptReservedText1, pack.ReservedText1);
  text(lptReservedText2, pack.ReservedText2);
  text(lptInputMethod, pack.InputMethod);
  text(lptFontName, pack.FontName);
  integer(lptCharset, pack.Charset);
  integer(lptMinFontSize, pack.MinFontSize);
  for (const TPackEntry& e : pack.Entries) {
    // The entry name's tag counts the texts with a nonzero tag: with caption and hint only, the
    // tag is 530.
    const int properties = (e.Caption.Tag ? 1 : 0) + (e.Hint.Tag ? 1 : 0) + (e.List.Tag ? 1 : 0);
    text(lptEntryName + static_cast<uint32_t>(properties), e.Path);
    // The reader of revision 3 and later expects the layout record in every entry.
    integer(lptLayout, e.Layout);
    // A text whose tag is 0 is written empty, so an absent property never carries text.
    for (const TPackText* t : {&e.Caption, &e.Hint, &e.List}) text(t->Tag, t->Tag ? t->Text : std::string());
  }
  return SerializeStoreFile(kLangPackSignature, r);
}

uint32_t PackVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return std::min<uint32_t>(a, 255) << 24 | std::min<uint32_t>(b, 255) << 16 | std::min<uint32_t>(c, 63) << 10 |
         std::min<uint32_t>(d, 1023);
}

// Digits build the current part, capped at 100000 so that long runs cannot overflow before
// PackVersion clamps them. A dot moves to the next part, and anything after a fourth dot is
// ignored. Other characters are skipped, so "v2.1" gives 2.1.0.0.
uint32_t PackVersion(std::string_view text) {
  uint32_t n[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') n[i] = std::min<uint32_t>(n[i] * 10 + static_cast<uint32_t>(ch - '0'), 100000);
    else if (ch == '.' && ++i == 4) break;
  }
  return PackVersion(n[0], n[1], n[2], n[3]);
}

std::string VersionText(uint32_t v) {
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 10) & 0x3F) + "." +
         std::to_string(v & 0x3FF);
}

// Always eight hex digits, zero-padded: prefix "VRD_" and code 0x00010407 give "VRD_00010407.SPK".
std::string PackFileName(std::string_view prefix, uint32_t code) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", code);
  return std::string(prefix) + hex + ".SPK";
}

// Items are separated by CRLF, and line breaks inside an item are escaped, so each item stays on
// one line: {"a", "b\nc"} becomes a CRLF b \n c, written as backslash and n.
std::string JoinStoreItems(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += "\r\n";
    for (char ch : items[i]) {
      if (ch == '\\') out += "\\\\";
      else if (ch == '\n') out += "\\n";
      else if (ch == '\r') out += "\\r";
      else out += ch;
    }
  }
  return out;
}

// The inverse of JoinStoreItems. A CR directly before LF is dropped, and a bare LF also ends an
// item, while a lone CR stays in the text. After a backslash, n and r become line breaks and any
// other character is taken as itself. A trailing lone backslash is kept, and empty text gives no
// items rather than one empty item.
std::vector<std::string> SplitStoreItems(std::string_view text) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (ch == '\n') {
      out.emplace_back();
    } else if (ch == '\\' && i + 1 < text.size()) {
      const char e = text[++i];
      out.back() += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out.back() += ch;
    }
  }
  if (text.empty()) out.clear();
  return out;
}

// Only a list record marked translated is installed. Without one, or with no pack, the store is
// cleared so that the designed texts show.
void InstallTextStore(const TLanguagePack* pack) {
  const TPackEntry* store = pack ? pack->Find(kTextStorePath) : nullptr;
  if (!store || !store->List.Translated()) {
    TTextStorage::SetItems({});
    return;
  }
  TTextStorage::SetItems(SplitStoreItems(store->List.Text));
}

// ------------------------------------------------------------------ TLangList

std::vector<fs::path> TLangList::DefaultFolders() {
  std::vector<fs::path> out;
  if (const char* v = std::getenv("VIDORIA_LANG_DIR"); v && *v) out.emplace_back(v);
  // Wherever the program is installed (or built), never where its sources were.
  for (const fs::path& data : DataFolderCandidates()) out.push_back(data / "lang");
  if (const fs::path program = ProgramFolder(); !program.empty()) out.push_back(program / "lang");
  return out;
}

void TLangList::ListPacks() {
  packs_.clear();
  index_ = -1;
  // For each language, numbers 0, 1, 2 and so on are tried until a number has no file in any
  // folder. A file that exists but cannot be read is skipped without ending that language's
  // numbering.
  for (const TLanguageIdInfo& id : SearchedLanguageIds()) {
    for (uint16_t number = 0;; ++number) {
      const std::string name = PackFileName(FilePrefix, PackCode(id.Id, number));
      fs::path found;
      for (const fs::path& folder : Folders) {
        std::error_code ec;
        if (fs::is_regular_file(folder / name, ec)) {
          found = folder / name;
          break;
        }
      }
      if (found.empty()) break;  // the numbers of a language stop at the first gap
      TLanguagePack pack;
      if (!ReadLanguagePackFile(found, pack, nullptr)) continue;
      TAvailablePack a;
      a.Code = PackCode(id.Id, number);
      a.File = found;
      // Revision 0 packs have no version, so theirs is left out of the display text.
      a.Display = pack.Revision >= 1 ? pack.Name1 + " [" + VersionText(pack.Version) + "] - " + pack.Name3
                                      : pack.Name1 + " - " + pack.Name3;
      packs_.push_back(std::move(a));
    }
  }
}

// An exact code wins; otherwise the low 16 bits are matched as a language, exactly and then by
// primary language.
int TLangList::IndexOfCode(uint32_t code) const {
  for (size_t i = 0; i < packs_.size(); ++i)
    if (packs_[i].Code == code) return static_cast<int>(i);
  return IndexOfLanguage(static_cast<uint16_t>(code & 0xFFFF));
}

// Returns the first pack in list order at each stage; -1 when nothing matches.
int TLangList::IndexOfLanguage(uint16_t languageId) const {
  for (size_t i = 0; i < packs_.size(); ++i)
    if (packs_[i].LanguageId() == languageId) return static_cast<int>(i);
  for (size_t i = 0; i < packs_.size(); ++i)
    if (PrimaryLanguage(packs_[i].LanguageId()) == PrimaryLanguage(languageId)) return static_cast<int>(i);
  return -1;
}

// Each step can stop the switch: the veto, the read and then the apply. The index, the loaded pack
// and the saved choice change only after all three succeed, so a failure leaves the current
// language in place.
bool TLangList::SelectIndex(int index, TKeyValueStore* store, std::string* error) {
  if (index < 0 || index >= static_cast<int>(packs_.size())) return Fail(error, "no such language pack");
  const uint32_t oldCode = index_ >= 0 ? packs_[static_cast<size_t>(index_)].Code : 0;
  const TAvailablePack& wanted = packs_[static_cast<size_t>(index)];
  if (BeforeLanguageSwitch && !BeforeLanguageSwitch(oldCode, wanted.Code)) return false;
  auto pack = std::make_shared<TLanguagePack>();
  std::string why;
  if (!ReadLanguagePackFile(wanted.File, *pack, &why)) return Fail(error, wanted.File.string() + ": " + why);
  // Without ApplyPack, only the text store is installed, and that always counts as applied.
  const bool applied = ApplyPack ? ApplyPack(*pack) : (InstallTextStore(pack.get()), true);
  if (!applied) return Fail(error, wanted.File.string() + ": the language pack could not be applied");
  index_ = index;
  loaded_ = std::move(pack);
  if (store) {
    store->WriteInteger(RegKey, Name, wanted.Code);
    store->Save();
  }
  if (AfterLanguageSwitch) AfterLanguageSwitch();
  return true;
}

// A saved code takes precedence even when it matches no pack: the locale is then not tried. A
// locale identifier of 0 means none is known.
bool TLangList::SelectSaved(TKeyValueStore& store, bool saveChoice, std::string* error) {
  int index = -1;
  if (auto saved = store.ReadInteger(RegKey, Name)) index = IndexOfCode(static_cast<uint32_t>(*saved));
  else if (uint16_t id = UserLanguageId()) index = IndexOfLanguage(id);
  if (index < 0) return false;
  return SelectIndex(index, saveChoice ? &store : nullptr, error);
}

// Only pack number 0 of the language is looked at, and its file is read again on every call; an
// unreadable file gives an empty flag.
std::string TLangList::FlagOf(uint16_t languageId) const {
  for (const TAvailablePack& p : packs_) {
    if (p.Code != PackCode(languageId, 0)) continue;
    TLanguagePack pack;
    if (ReadLanguagePackFile(p.File, pack, nullptr)) return pack.Flag;
  }
  return {};
}

}  // namespace vidoria
