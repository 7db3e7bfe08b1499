#pragma once
// The kinds of subtitle files and tracks, and the limits every reader keeps to.

#include <cstddef>
#include <cstdint>

namespace vidoria {

// STTF_SSA stands for ".ssa" and ".ass" files; STTF_PICTURES for a picture track inside
// a video file.
enum E_Stt_File_Type : uint8_t {
  STTF_NONE = 0,
  STTF_SRT = 1,
  STTF_SUBIDX = 2,
  STTF_SSA = 3,
  STTF_VTT = 4,
  STTF_PICTURES = 5
};

// Whether files of this type hold text that is typeset and drawn.
constexpr bool IsTextSttFileType(E_Stt_File_Type t) { return t == STTF_SRT || t == STTF_SSA || t == STTF_VTT; }

constexpr int kMaxSttStreams = 32;
constexpr uint8_t kFirstSttStreamId = 0x20;
constexpr size_t kSubPackSize = 2048;
// Events read from one file at most; a film has a few thousand.
constexpr size_t kMaxSttEventsPerFile = 100000;
// Longest text line kept from a cue.
constexpr size_t kMaxSttLine = 1024;

}  // namespace vidoria
