/*
 * Previews a title's first usable text subtitle. Load gathers candidate files into a TSttList,
 * first the kept text tracks of the video file and then the attached files, and keeps the first
 * that gives events, together with one of its streams. PictureAt finds that stream's frame
 * covering a time, typesets it on a PAL or NTSC sub-picture map and copies the result into a
 * 32-bit picture. PictureAt shows nothing until a Load succeeds, and a failed Load clears what an
 * earlier one held.
 */
#include "engine/U_SubtitlePreview.h"

#include "common/U_DVDPalette.h"
#include "engine/U_TitleSubtitles.h"
#include "platform/CodePages.h"
#include "subtitles/U_EmbeddedText.h"
#include "subtitles/U_SrtTagParser.h"
#include "subtitles/U_SubPictureUnit.h"
#include "subtitles/U_SubtitleMap8.h"
#include "subtitles/U_Subtitles.h"

#include <algorithm>

namespace vidoria {

struct TSubtitlePreview::TLoaded {
  TSttList list;
  TSttFile* file = nullptr;
  // Compared with each frame's StreamIndex in PictureAt.
  int stream = 0;  // the stream index shown
  // The title's palette as a build starts it: black and white, text colours added.
  std::shared_ptr<TDVDPalette> palette = std::make_shared<TDVDPalette>();
  // Made on first use, one per frame height, and reused by later calls; mutable because PictureAt
  // is const.
  mutable std::unique_ptr<TSubtitleMap8> pal, ntsc;
};

TSubtitlePreview::TSubtitlePreview() = default;
TSubtitlePreview::~TSubtitlePreview() = default;

bool TSubtitlePreview::Load(const TVideoSegmentstorage& segment, const TAuteurSettings& settings) {
  // Dropped first, so a failed Load leaves no preview.
  loaded_.reset();
  auto loaded = std::make_unique<TLoaded>();
  loaded->palette->Add(kBlack);
  loaded->palette->Add(kWhite);
  // The order a build gives the tracks: the video file's own first, then attached files.
  if (!segment.FileSet.Empty() && segment.FileSet[0].Cluster.Count() > 0) {
    const std::filesystem::path video = segment.FileSet[0].Cluster.Item(0).FileName;
    for (const Tsegment_stream& st : segment.Streams) {
      // Only kept subtitle streams of the first file (file_index 0) are tried.
      if (st.stream_type != ST_SUBTITLE || st.discard || st.file_index != 0) continue;
      std::vector<TSrtCue> cues;
      std::string error;
      // Picture tracks give no text cues and are passed over.
      if (!ExtractTextCues(video, st.stream_index, segment.FileSet[0].start_Pts, cues, error) || cues.empty()) continue;
      TSttFile& f = loaded->list.AddFile();
      f.Font = settings.Stt_Default_Font();
      f.RelativePosition = static_cast<uint8_t>(settings.Stt_relative_position());
      f.OutlineSize = 2;
      // A track whose cues load to nothing is skipped, and its empty entry stays in the list.
      if (f.LoadCues(std::move(cues), video) <= 0) continue;
      loaded->file = &f;
      loaded->stream = f.StreamByOrdinal(0);
      break;
    }
  }
  // Tried only when no embedded track was taken. The first text file that loads shows its first
  // stream that is not discarded.
  for (size_t i = 0; !loaded->file && i < segment.External_Subts.Count(); ++i) {
    const TExternal_Subt& subt = segment.External_Subts[i];
    TSttFile& f = loaded->list.AddFile();
    SetUpSubtitleFile(f, subt);
    if (!IsTextSttFileType(f.FileType())) continue;
    if (f.Load() <= 0) continue;
    for (int n = 0; n < f.StreamCount(); ++n)
      if (!subt.StreamDiscarded(n)) {
        loaded->file = &f;
        loaded->stream = f.StreamByOrdinal(n);
        break;
      }
  }
  if (!loaded->file) return false;
  loaded->list.LoadAll();
  loaded_ = std::move(loaded);
  return true;
}

bool TSubtitlePreview::PictureAt(int64_t ms, bool pal, TBitmap32& picture, std::string* text) const {
  picture = TBitmap32();
  if (text) text->clear();
  if (!loaded_) return false;
  TSttFrameList& frames = loaded_->list.Frames();
  const TSttFrame* shown = nullptr;
  // Takes the first frame of the chosen file and stream whose span [Start, Start+Duration) holds
  // ms. At exactly Start+Duration the frame no longer shows.
  for (size_t i = 0; i < frames.Count() && !shown; ++i) {
    const TSttFrame& f = frames.Item(i);
    if (f.Owner == loaded_->file && f.IsText() && f.StreamIndex() == loaded_->stream && f.Start <= ms &&
        ms < f.Start + f.Duration)
      shown = &f;
  }
  if (!shown) return false;
  auto& map = pal ? loaded_->pal : loaded_->ntsc;
  if (!map)
    map = std::make_unique<TSubtitleMap8>(kSttPictureWidth, *loaded_->palette,
                                          pal ? kSttPictureHeightPal : kSttPictureHeightNtsc);
  DrawTextEvent(*shown, *map);
  const TSpuPicture spu = map->GetPicture();
  // The canvas is the whole frame, filled with 0 (transparent); the sub-picture goes at its X, Y,
  // and pixels outside are clipped.
  if (!picture.SetSize(kSttPictureWidth, pal ? 576 : 480, 0)) return false;
  for (int y = 0; y < spu.Height; ++y) {
    const int ty = spu.Y + y;
    if (ty < 0 || ty >= picture.Height()) continue;
    for (int x = 0; x < spu.Width; ++x) {
      const int tx = spu.X + x;
      // Each pixel is a 2-bit index into the sub-picture's four colours.
      const uint8_t v = spu.Pixels[static_cast<size_t>(y) * static_cast<size_t>(spu.Stride) + static_cast<size_t>(x)] & 3;
      const uint32_t c = spu.Colours[v];
      // 0xTTRRGGBB with TT a transparency: 0 opaque, 255 invisible.
      const uint8_t alpha = static_cast<uint8_t>(255 - (c >> 24));
      // Example: TT 0 gives alpha 255, fully opaque; TT 255 gives 0, and the pixel stays
      // transparent.
      if (alpha != 0 && picture.Contains(tx, ty)) picture.SetPixel(tx, ty, SetAlpha(c, alpha));
    }
  }
  if (text) {
    // Lines are joined with newlines, with their markup stripped and converted from UTF-32 to
    // UTF-8.
    for (const std::u32string& line : shown->Lines) {
      if (!text->empty()) *text += '\n';
      *text += EncodeUtf8(StripTags(line));
    }
  }
  return true;
}

}  // namespace vidoria
