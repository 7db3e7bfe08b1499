/*
 * Holds what the multiplexer records for one VOB file set: VOBUs and cells appended in order,
 * registered audio and sub-picture streams, and buffer statistics. From these it derives the
 * attribute bytes, stream control words, totals and time map the IFO builder writes. Audio
 * attributes and control answer only for slots below the number registered, so audio slots are
 * expected to be registered from 0 upward.
 */
#include "mux/U_VobuCollection.h"

#include <algorithm>
#include <cmath>

namespace vidoria {

// Anything not AC-3, DTS or in the PCM block counts as MPEG-1 audio.
TAudioCoding AudioCodingOf(AVCodecID codec) {
  if (codec == AV_CODEC_ID_AC3) return AC_AC3;
  if (codec == AV_CODEC_ID_DTS) return AC_DTS;
  // The PCM codecs occupy their own block of identifiers.
  if (codec >= AV_CODEC_ID_PCM_S16LE && codec < AV_CODEC_ID_ADPCM_IMA_QT) return AC_LPCM;
  return AC_MPEG1;
}

TVobuCollection::TVobuCollection(std::shared_ptr<TDVDPalette> palette) : Palette(std::move(palette)) {
  // Each sub-picture slot starts offered in all four display modes.
  for (auto& modes : SubpictureModes) modes.fill(true);
}

// SubpictureModes, Palette, FrameCount, Widescreen and Pulldown keep their values.
void TVobuCollection::Clear() {
  Vobus.clear();
  Cells.clear();
  LastSector = 0;
  FrameRate = 25;
  AudioStreamCount = 0;
  AudioLanguage = {};
  AudioCodingMode = {};
  AudioChannels = {};
  AudioCodeExtension = {};
  audioRegistered_ = {};
  SubpicturePresent = {};
  SubpictureLanguage = {};
  SubpictureCodeExtension = {};
  BytesWritten = 0;
  UnderflowCount = LargestUnderflow = OverflowCount = LargestOverflow = 0;
  SubpicturePackCount = AudioPackCount = 0;
  DefaultSubpictureStream = -1;
}

namespace {
// Takes the first two characters lower-cased, so "EN" and "eng" both give "en". Anything shorter
// leaves both zero, which HasLanguage reads as no language.
std::array<char, 2> LanguageLetters(std::string_view language) {
  std::array<char, 2> letters{};
  if (language.size() >= 2)
    for (size_t i = 0; i < 2; ++i)
      letters[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(language[i])));
  return letters;
}
bool HasLanguage(const std::array<char, 2>& l) { return l[0] != 0 || l[1] != 0; }
}  // namespace

bool TVobuCollection::RegisterAudioStream(unsigned slot, AVCodecID codec, int channels, std::string_view language,
                                          uint8_t codeExtension) {
  // An out-of-range or already registered slot returns false and changes nothing, so the count
  // rises once per slot.
  if (slot >= kAudioSlots || audioRegistered_[slot]) return false;
  audioRegistered_[slot] = true;
  AudioCodingMode[slot] = AudioCodingOf(codec);
  // Channel counts are clamped to 1-8.
  AudioChannels[slot] = static_cast<uint8_t>(std::clamp(channels, 1, 8));
  AudioLanguage[slot] = LanguageLetters(language);
  AudioCodeExtension[slot] = codeExtension;
  ++AudioStreamCount;
  return true;
}

// Repeated calls overwrite the language and extension.
void TVobuCollection::RegisterSubpictureStream(unsigned slot, std::string_view language, uint8_t codeExtension) {
  if (slot >= kSubpictureSlots) return;
  SubpicturePresent[slot] = true;
  SubpictureLanguage[slot] = LanguageLetters(language);
  SubpictureCodeExtension[slot] = codeExtension;
}

void TVobuCollection::AddVobu(const TVobuData& vobu, uint32_t sectorCount) {
  Vobus.push_back(vobu);
  // The count includes the navigation pack: start 200 with 15 sectors ends at 214. LastSector
  // never decreases.
  const int64_t last = int64_t{vobu.StartSector} + sectorCount - 1;
  if (last > LastSector) LastSector = static_cast<int32_t>(last);
}

std::array<uint8_t, 8> TVobuCollection::AudioAttributes(unsigned slot) const {
  std::array<uint8_t, 8> a{};
  if (slot >= kAudioSlots || static_cast<int32_t>(slot) >= AudioStreamCount) return a;
  const bool language = HasLanguage(AudioLanguage[slot]);
  // Coding mode in the top three bits plus 0x04 when a language is set: MPEG-1 with language gives
  // 0x44. Byte 1 holds channels minus one.
  a[0] = static_cast<uint8_t>(AudioCodingMode[slot] << 5 | (language ? 0x04 : 0));
  a[1] = static_cast<uint8_t>(std::max(AudioChannels[slot], uint8_t{1}) - 1);  // 16 bits, 48 kHz
  a[2] = static_cast<uint8_t>(AudioLanguage[slot][0]);
  a[3] = static_cast<uint8_t>(AudioLanguage[slot][1]);
  a[5] = AudioCodeExtension[slot];
  return a;
}

std::array<uint8_t, 6> TVobuCollection::SubpictureAttributes(unsigned slot) const {
  std::array<uint8_t, 6> a{};
  if (slot >= kSubpictureSlots || !SubpicturePresent[slot]) return a;
  a[0] = HasLanguage(SubpictureLanguage[slot]) ? 0x01 : 0x00;
  a[2] = static_cast<uint8_t>(SubpictureLanguage[slot][0]);
  a[3] = static_cast<uint8_t>(SubpictureLanguage[slot][1]);
  a[5] = SubpictureCodeExtension[slot];
  return a;
}

uint16_t TVobuCollection::AudioControl(unsigned index) const {
  if (static_cast<int32_t>(index) >= AudioStreamCount || index >= kAudioSlots) return 0;
  // Bit 15 marks the stream present, with its number in the byte above the low one: index 2 gives
  // 0x8200.
  return static_cast<uint16_t>(0x8000 | index << 8);
}

uint32_t TVobuCollection::SubpictureControl(unsigned slot) const {
  if (slot >= kSubpictureSlots || !SubpicturePresent[slot]) return 0;
  const auto& m = SubpictureModes[slot];
  // The slot number goes into each byte whose display mode is enabled: slot 3 in all modes gives
  // 0x83030303.
  return 0x80000000u | (m[0] ? slot << 24 : 0) | (m[1] ? slot << 16 : 0) | (m[2] ? slot << 8 : 0) | (m[3] ? slot : 0);
}

unsigned TVobuCollection::PresentSubpictureCount() const {
  return static_cast<unsigned>(std::count(SubpicturePresent.begin(), SubpicturePresent.end(), true));
}

int64_t TVobuCollection::TotalFrames() const {
  // Adds VOBU lengths, ignoring gaps, and converts by truncating: 180000 ticks at 25 give 50
  // frames.
  int64_t ticks = 0;
  for (const TVobuData& v : Vobus) ticks += v.Length();
  return ticks * FrameRate / 90000;
}

// The last VOBU's end in milliseconds, not a sum of lengths.
int64_t TVobuCollection::TotalDurationMs() const { return Vobus.empty() ? 0 : Vobus.back().EndTime / 90; }

std::optional<TTimeMap> TVobuCollection::TimeMap(int unitSeconds) const {
  if (unitSeconds <= 0 || Vobus.empty()) return std::nullopt;
  // Duration over unit, rounded to nearest: 26 s with a 10 s unit gives 3 entries, 4 s gives none.
  const double count = std::nearbyint(static_cast<double>(TotalDurationMs()) / (unitSeconds * 1000.0));
  if (count < 1) return std::nullopt;
  TTimeMap map;
  map.FrameRate = FrameRate;
  map.Unit = unitSeconds;
  map.Entries.reserve(static_cast<size_t>(count));
  uint8_t lastCell = 1;
  size_t k = 1;
  for (int64_t j = 1; j <= static_cast<int64_t>(count); ++j) {
    const int64_t time = j * unitSeconds * 90000;
    while (k < Vobus.size() && Vobus[k].StartTime < time) ++k;
    if (k >= Vobus.size()) {
      // Nothing starts that late: the last VOBU plays then. An entry of 0 would send a
      // player back to the start of the title.
      map.Entries.push_back(Vobus.back().StartSector);
      continue;
    }
    uint32_t entry = Vobus[k - 1].StartSector;
    // Compares the cell of Vobus[k] with the last one flagged, starting from cell 1.
    if (Vobus[k].CellId != lastCell) {
      entry |= 0x80000000u;
      lastCell = Vobus[k].CellId;
    }
    map.Entries.push_back(entry);
  }
  return map;
}

}  // namespace vidoria
