/*
 * Shared helpers for the input layer. Time conversions between a stream's units and microseconds
 * pass kNoTime through. DisplayName checks file names byte by byte as UTF-8. StreamPurpose reads a
 * stream's dispositions and title. The DTS frame scan feeds PlanAudio, which decides whether an
 * AC-3 or DTS track is copied as it is or encoded again.
 */
#include "input/U_AvUtils.h"

#include "platform/MessageFormat.h"

#include <algorithm>
#include <cctype>

namespace vidoria {

std::string AvErrorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

int64_t ToMicroseconds(int64_t t, AVRational timeBase) {
  // A zero denominator would make the rescale divide by zero, so it yields kNoTime instead.
  if (t == kNoTime || timeBase.den == 0) return kNoTime;
  return av_rescale_q(t, timeBase, AV_TIME_BASE_Q);
}

int64_t FromMicroseconds(int64_t us, AVRational timeBase) {
  // The target's numerator is a divisor in this rescale, so zero gives kNoTime.
  if (us == kNoTime || timeBase.num == 0) return kNoTime;
  return av_rescale_q(us, AV_TIME_BASE_Q, timeBase);
}

std::string DisplayName(const std::filesystem::path& file) {
  const std::string& s = file.native();
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4. A continuation byte or F8 to FF gives 0, which is invalid; for example C3 >>
    // 5 is 6, so its length is 2.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the name is invalid as well.
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    // Overlong forms and surrogates are not UTF-8 either.
    if (ok && len == 2) ok = c >= 0xC2;
    // E0 followed by a byte below A0 is an overlong form, and ED followed by A0 or above encodes a
    // surrogate.
    if (ok && len == 3) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && len == 4) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      // F0 followed by a byte below 90 is overlong; F4 followed by 90 or above, or any lead above
      // F4, lies beyond U+10FFFF.
      ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only the lead byte is skipped, so a valid sequence right after a broken one survives, and
      // each bad byte gives one replacement.
      ++i;
    }
  }
  return out;
}


EStreamPurpose StreamPurpose(const AVStream* stream) {
  if (!stream) return STP_NONE;
  const int d = stream->disposition;
  // The flags win over the title, and the title wins over forced: a forced track titled
  // "Director's Commentary" counts as commentary.
  if (d & AV_DISPOSITION_COMMENT) return STP_COMMENTARY;
  if (d & AV_DISPOSITION_VISUAL_IMPAIRED) return STP_VISUALLY_IMPAIRED;
  if (d & AV_DISPOSITION_HEARING_IMPAIRED) return STP_HEARING_IMPAIRED;
  if (const AVDictionaryEntry* title = av_dict_get(stream->metadata, "title", nullptr, 0)) {
    std::string lower(title->value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("commentary") != std::string::npos) return STP_COMMENTARY;
  }
  if (d & AV_DISPOSITION_FORCED) return STP_FORCED;
  return STP_NONE;
}

TDtsFrameShape FindDtsFrame(const uint8_t* data, size_t size) {
  // Core header: sync (32 bits), frame type (1), deficit samples (5), CRC flag (1),
  // blocks of 32 samples less one (7), frame bytes less one (14).
  for (size_t i = 0; data && i + 8 <= size; ++i) {
    // The loop bound keeps the 4 sync bytes and 4 header bytes inside the buffer.
    if (data[i] != 0x7F || data[i + 1] != 0xFE || data[i + 2] != 0x80 || data[i + 3] != 0x01) continue;
    const uint32_t bits = (uint32_t{data[i + 4]} << 24) | (uint32_t{data[i + 5]} << 16) |
                          (uint32_t{data[i + 6]} << 8) | data[i + 7];
    TDtsFrameShape frame;
    // Blocks field 15 gives (15 + 1) * 32 = 512 samples; a bytes field of 1005 gives 1006 bytes.
    frame.samples = static_cast<int>(((bits >> 18) & 0x7F) + 1) * 32;
    frame.bytes = static_cast<size_t>((bits >> 4) & 0x3FFF) + 1;
    if (frame.bytes >= 96) return frame;  // smaller is no frame: the bytes only look like a sync word
  }
  return {};
}

bool IsDvdDtsFrame(const TDtsFrameShape& frame) {
  return frame.samples == 512 && (frame.bytes == kDvdDtsFrameSmall || frame.bytes == kDvdDtsFrameLarge);
}

TAudioPlan PlanAudio(AVCodecID codec, int64_t inputBitrate, int channels, int sampleRate,
                     const TDtsFrameShape* dtsFrame) {
  TAudioPlan plan;
  if (codec == AV_CODEC_ID_AC3) {
    // An unknown rate (0) refuses the copy here, but a DTS track of unknown rate passes its rate
    // test.
    if (sampleRate == 48000 && inputBitrate > 0 && inputBitrate <= 448000) plan.copy = true;
    else plan.refused = AR_AC3_LIMITS;
  } else if (codec == AV_CODEC_ID_DTS) {
    if (sampleRate != 48000 || inputBitrate > 1536000) plan.refused = AR_DTS_LIMITS;
    else if (dtsFrame && !IsDvdDtsFrame(*dtsFrame)) plan.refused = AR_DTS_FRAMES;
    else plan.copy = true;
  }
  if (plan.copy) {
    plan.bitrate = inputBitrate;
    plan.channels = channels;
    return plan;
  }
  // Every codec other than AC-3 and DTS arrives here with no refusal; 8 channels become 6, and 0
  // becomes 1.
  plan.channels = std::clamp(channels, 1, 6);
  if (codec == AV_CODEC_ID_AAC && channels == 1) plan.channels = 2;
  plan.bitrate = plan.channels > 2 ? 448000 : 192000;
  return plan;
}

}  // namespace vidoria
