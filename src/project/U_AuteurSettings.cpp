/*
 * Loads, saves and resets the program settings, and translates dialog text to and from stored
 * values. Every setting is listed once in the VIDORIA_SETTINGS macro, and each method expands that
 * list. An entry's kind picks the matching TLoader or TSaver method, and its default, range and
 * dialog flag drive resets and name lists. TLoader reads the store and logs unusable values
 * through the settings object; TSaver writes every value before one Save. The free functions map
 * dialog choices and typed text to megabytes, quantizer levels and chapter times.
 */
#include "project/U_AuteurSettings.h"

#include "platform/XdgPaths.h"

#include <cctype>

namespace vidoria {

namespace {

// The top-level key of every plain setting; fonts live in subkeys below it.
const std::string kKey = TAuteurSettings::kSettingsKey;

// Reads one property at a time; anything missing takes its default quietly (a new
// property, a first start), anything unusable takes it with a warning.
class TLoader {
 public:
  TLoader(const TKeyValueStore& store, const TLoggingObject& log) : store_(store), log_(log) {}
  bool Clean() const { return clean_; }

  // Strings take any stored text. The range arguments are there only so every kind shares one call
  // shape.
  void Str(const char* name, std::string& v, const std::string& def, int64_t, int64_t) {
    v = store_.ReadString(kKey, name).value_or(def);
  }

  void Bool(const char* name, bool& v, bool def, int64_t, int64_t) { v = ReadBool(kKey, name, def); }

  // A missing value takes the default quietly. A value that is not an integer, or lies outside
  // lo..hi, warns and keeps the default: with range 0..10, a stored "12" gives the default.
  template <typename T>
  void Int(const char* name, T& v, T def, int64_t lo, int64_t hi) {
    v = def;
    auto raw = store_.ReadString(kKey, name);
    if (!raw) return;
    auto n = store_.ReadInteger(kKey, name);
    if (n && *n >= lo && *n <= hi) v = static_cast<T>(*n);
    else Invalid(name, *raw);
  }

  void Font(const char* name, TFontDesc& v, const TFontDesc& def, int64_t, int64_t) {
    // Each font is a subkey, the setting name joined to kKey by a backslash, holding Name, Size,
    // three style flags and Color.
    const std::string key = kKey + "\\" + name;
    v = def;
    v.Name = store_.ReadString(key, "Name").value_or(def.Name);
    // An empty stored name is unusable, so it warns and keeps the default name.
    if (v.Name.empty()) {
      Invalid((std::string(name) + ".Name").c_str(), "");
      v.Name = def.Name;
    }
    if (auto raw = store_.ReadString(key, "Size")) {
      auto n = store_.ReadInteger(key, "Size");
      // Sizes outside 1..500 warn and keep the default size.
      if (n && *n >= 1 && *n <= 500) v.Size = static_cast<int>(*n);
      else Invalid((std::string(name) + ".Size").c_str(), *raw);
    }
    v.Bold = ReadBool(key, "Bold", def.Bold);
    v.Italic = ReadBool(key, "Italic", def.Italic);
    v.Underline = ReadBool(key, "Underline", def.Underline);
    if (auto raw = store_.ReadString(key, "Color")) {
      // Colour text that TRgb::FromHex rejects warns and keeps the default colour.
      if (auto c = TRgb::FromHex(*raw)) v.Color = *c;
      else Invalid((std::string(name) + ".Color").c_str(), *raw);
    }
  }

 private:
  // A missing value means the default without a warning; one that is present but not a boolean
  // warns.
  bool ReadBool(const std::string& key, const char* name, bool def) {
    auto raw = store_.ReadString(key, name);
    if (!raw) return def;
    if (auto b = store_.ReadBool(key, name)) return *b;
    Invalid(name, *raw);
    return def;
  }

  void Invalid(const char* name, const std::string& raw) {
    log_.LogFmt(EVT_WARNING, "Invalid stored setting %s = \"%s\", the default is used", std::string(name), raw);
    // One bad value makes LoadSettings return false, although all the other values still load.
    clean_ = false;
  }

  const TKeyValueStore& store_;
  const TLoggingObject& log_;
  bool clean_ = true;
};

class TSaver {
 public:
  explicit TSaver(TKeyValueStore& store) : store_(store) {}
  void Str(const char* name, const std::string& v) { store_.WriteString(kKey, name, v); }
  void Bool(const char* name, bool v) { store_.WriteBool(kKey, name, v); }
  template <typename T>
  void Int(const char* name, T v) {
    store_.WriteInteger(kKey, name, static_cast<int64_t>(v));
  }
  void Font(const char* name, const TFontDesc& f) {
    const std::string key = kKey + "\\" + name;
    store_.WriteString(key, "Name", f.Name);
    store_.WriteInteger(key, "Size", f.Size);
    store_.WriteBool(key, "Bold", f.Bold);
    store_.WriteBool(key, "Italic", f.Italic);
    store_.WriteBool(key, "Underline", f.Underline);
    store_.WriteString(key, "Color", f.Color.ToHex());
  }

 private:
  TKeyValueStore& store_;
};

}  // namespace

// Defaults are set at once, so an object that never loads still holds a full set.
TAuteurSettings::TAuteurSettings(std::filesystem::path programFolder) : programFolder_(std::move(programFolder)) {
  ResetDefaults();
}

// The default working folder is Vidoria inside the user's documents folder.
std::string TAuteurSettings::DefaultWorkingFolder() const { return (xdg::DocumentsDir() / "Vidoria").string(); }

std::string TAuteurSettings::DefaultBackground() const {
  return (programFolder_ / "background" / "qor.jpg").string();
}

std::string TAuteurSettings::DefaultLanguage() { return xdg::UserLanguageCode(); }

// Every setting takes its default through its setter.
void TAuteurSettings::ResetDefaults() {
#define VIDORIA_RESET(kind, type, name, def, lo, hi, dialog) Set_##name(type(def));
  VIDORIA_SETTINGS(VIDORIA_RESET)
#undef VIDORIA_RESET
}

// Only the entries flagged for the dialog are reset; the others keep their values.
void TAuteurSettings::ResetDialogDefaults() {
#define VIDORIA_RESET(kind, type, name, def, lo, hi, dialog) \
  if (dialog) Set_##name(type(def));
  VIDORIA_SETTINGS(VIDORIA_RESET)
#undef VIDORIA_RESET
}

// Names come in the list's order, and dialogOnly keeps just the dialog's entries.
std::vector<std::string> TAuteurSettings::PropertyNames(bool dialogOnly) {
  std::vector<std::string> names;
#define VIDORIA_NAME(kind, type, name, def, lo, hi, dialog) \
  if (!dialogOnly || dialog) names.push_back(#name);
  VIDORIA_SETTINGS(VIDORIA_NAME)
#undef VIDORIA_NAME
  return names;
}

bool TAuteurSettings::LoadSettings(TKeyValueStore& store) {
  std::string why;
  // A store that cannot be read resets every setting, reports failure and leaves modified_
  // cleared.
  if (!store.Load(&why)) {
    LogFmt(EVT_ERROR, "Load settings error. Reset to defaults.");
    LogFmt(EVT_ERROR, "%s: %s", store.File().string(), why);
    ResetDefaults();
    modified_ = false;
    return false;
  }
  TLoader loader(store, *this);
// Each entry becomes a call to the loader method named by its kind, passing the quoted name, its
// member, the typed default and the range.
#define VIDORIA_LOAD(kind, type, name, def, lo, hi, dialog) loader.kind(#name, name##_, type(def), lo, hi);
  VIDORIA_SETTINGS(VIDORIA_LOAD)
#undef VIDORIA_LOAD
  modified_ = false;
  return loader.Clean();
}

bool TAuteurSettings::SaveSettings(TKeyValueStore& store) {
  TSaver saver(store);
#define VIDORIA_SAVE(kind, type, name, def, lo, hi, dialog) saver.kind(#name, name##_);
  VIDORIA_SETTINGS(VIDORIA_SAVE)
#undef VIDORIA_SAVE
  std::string why;
  // If Save fails, modified_ stays as it was, so the values still count as unsaved.
  if (!store.Save(&why)) {
    LogFmt(EVT_ERROR, "Settings can't be saved: %s", why);
    return false;
  }
  modified_ = false;
  return true;
}

// ---- dialog translations ------------------------------------------------------------

std::vector<std::string> TargetSizeChoices() {
  return {"DVD-5 (4400 MB)", "DVD-9 (8200 MB)", "Custom (enter value in MB)"};
}

std::optional<int64_t> TargetSizeTyped(std::string_view text) {
  const auto choices = TargetSizeChoices();
  // The two preset labels are not typed sizes.
  if (text == choices[0] || text == choices[1]) return std::nullopt;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t value = 0;
  size_t digits = 0;
  // Only the leading digits count, so "700 MB" gives 700. The value is capped at 1000000, so long
  // input never overflows.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), 1000000);
  // Text without a digit, such as the Custom label, gives no size.
  if (digits == 0) return std::nullopt;
  return value;
}

int32_t TargetSizeFromDialog(std::string_view text) {
  const auto choices = TargetSizeChoices();
  if (text == choices[0]) return 4400;
  if (text == choices[1]) return 8100;  // what fits a DVD-9 with room for the file system
  const std::optional<int64_t> typed = TargetSizeTyped(text);
  // Text with no number falls back to 4400, and typed sizes are clamped to the allowed range.
  if (!typed) return 4400;
  return static_cast<int32_t>(std::clamp<int64_t>(*typed, kSmallestTargetSize, kLargestTargetSize));
}

std::string TargetSizeToDialog(int32_t megabytes) {
  const auto choices = TargetSizeChoices();
  if (megabytes == 4400) return choices[0];
  if (megabytes == 8100) return choices[1];
  // Any other size is shown as text through the translated "%d MB" pattern.
  return FormatMessage(TTextStorage::Lookup("%d MB"), "%d MB", megabytes);
}

std::vector<std::string> QualityChoices() {
  return {"High quality / Slow encoding", "Medium quality / encoding speed (Recommended)",
          "Low quality / Fast encoding"};
}

// Item 0 maps to 1, item 2 to 3 and any other to 2. QminToDialog is the inverse and sends unknown
// values to the middle item.
int32_t QminFromDialog(int itemIndex) { return itemIndex == 0 ? 1 : itemIndex == 2 ? 3 : 2; }

int QminToDialog(int32_t qmin) { return qmin == 1 ? 0 : qmin == 3 ? 2 : 1; }

std::string ChapterTimeToDialog(int64_t milliseconds) {
  int64_t seconds = milliseconds / 1000;
  // Gives whole minutes and seconds and drops the milliseconds: 125000 gives "02:05".
  return SafeFormat("%.2d%s%.2d", seconds / 60, std::string(":"), seconds % 60);
}

std::optional<int64_t> ChapterTimeFromDialog(std::string_view text, int64_t minimumSeconds) {
  auto number = [](std::string_view s) -> std::optional<int64_t> {
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    if (b == std::string_view::npos) return std::nullopt;
    s = s.substr(b, e - b + 1);
    // At most nine digits are read, so minutes·60 stays far from overflowing.
    if (s.empty() || s.size() > 9) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  int64_t seconds;
  size_t colon = text.find(':');
  // A bare number counts as minutes, so "5" gives 300 s; "2:30" gives 150 s.
  if (colon == std::string_view::npos) {
    auto minutes = number(text);
    if (!minutes) return std::nullopt;
    seconds = *minutes * 60;
  } else {
    auto minutes = number(text.substr(0, colon));
    auto secs = number(text.substr(colon + 1));
    if (!minutes || !secs) return std::nullopt;
    seconds = *minutes * 60 + *secs;
  }
  // Times under the minimum are refused. The result is in milliseconds, so 150 s gives 150000.
  if (seconds < minimumSeconds) return std::nullopt;
  return seconds * 1000;
}

std::vector<std::string> PriorityChoices() {
  return {"Idle", "Lowest", "Below normal", "Normal", "Above normal", "Highest", "TimeCritical"};
}
std::vector<std::string> EncQualityChoices() {
  return {"Fast: quickest encoding", "Normal (Recommended)", "Best: slow, least bytes per picture quality"};
}
std::vector<std::string> VideoStandardChoices() { return {"Automatic", "PAL (Europe)", "NTSC (US, Asia)"}; }
std::vector<std::string> TvScreenChoices() { return {"Automatic", "4:3 (Fullscreen)", "16:9 (Widescreen)"}; }
std::vector<std::string> AudioFormatChoices() {
  return {"Automatic", "AC-3 (up to 6 Ch.)", "MPEG (up to 2 Ch.)", "PCM (lossless, up to 6 Ch.)"};
}

}  // namespace vidoria
