// Text events of a title typeset, drawn with the four-colour rasteriser and encoded as
// sub-picture units (MakeTextEventRenderer, declared with the event list).
#include "subtitles/U_Subtitles.h"

#include "common/U_DVDPalette.h"
#include "platform/CodePages.h"
#include "subtitles/U_SubtitleMap8.h"

#include <algorithm>
#include <climits>

namespace vidoria {

namespace {

// Outline widths the settings offer.
constexpr int kMaxSttOutline = 16;

}  // namespace

// Fills the style from the frame's owning file, or from a default TSttFile when Owner is null,
// then lays out and draws the lines into `m`. The clipping warning is logged only when there is an
// owning file to log through.
void DrawTextEvent(const TSttFrame& frame, TSubtitleMap8& m) {
  const TSttFile* file = frame.Owner;
  const TSttFile defaults;
  const TSttFile& f = file ? *file : defaults;
  TTypeSettingEntry style;
  style.OutlineSize = 2;
  style.ShadowOffset = 2;
  // The break width is clamped to 0..1024, then any nonzero value is raised to at least
  // kMinLineBreak, while 0 stays 0.
  const int lineBreak = std::clamp(f.LineBreak, 0, 1024);
  style.LineBreak = static_cast<uint16_t>(lineBreak == 0 ? 0 : std::max(lineBreak, kMinLineBreak));
  // Replaces the outline of 2 set above with the file's value, clamped to 0..16.
  style.OutlineSize = static_cast<uint16_t>(std::clamp(f.OutlineSize, 0, kMaxSttOutline));
  TFont font;
  font.Name = f.Font.Name;
  font.Size = f.Font.Size;
  font.Style = static_cast<TFontStyles>((f.Font.Bold ? fsBold : 0) | (f.Font.Italic ? fsItalic : 0) |
                                        (f.Font.Underline ? fsUnderline : 0));
  font.Color = f.Font.Color.ToRgb();
  style.SetFont(font);
  style.BackgroundColor = kSttTransparent;
  style.OutlineColor = f.OutlineColor.ToRgb();
  style.Align = STTA_BOTTOM_CENTER;
  style.CodePage = f.CodePage;
  m.Style = style;
  // Computed after the style is set, because it uses that style's margins and outline. The outline
  // is subtracted twice, once for each side, so an outline of 2 takes 4 pixels beyond the margins.
  m.MaxLineWidth = m.Width() - style.LeftMargin - style.RightMargin - 2 * style.OutlineSize;
  bool rtl = IsRightToLeftCodePage(f.CodePage);
  // Right-to-left layout is used when either the code page or any single line calls for it.
  for (const auto& line : frame.Lines) rtl = rtl || HasRightToLeftText(line);
  m.RightToLeft = rtl;
  m.Position = f.RelativePosition;
  m.SetLines(frame.Lines);
  m.Render();
  if (m.Clipped() && file)
    file->LogFmt(EVT_WARNING, "Subtitle at %d ms (stream %d) does not fit the picture; its edges are cut",
                 frame.Start, static_cast<int>(frame.StreamId));
}

namespace {

struct TTextEventRenderer {
  std::shared_ptr<TDVDPalette> palette;
  std::unique_ptr<TSubtitleMap8> pal, ntsc;

  // Returns false for an event without a positive duration or when no unit can be built. One map
  // per standard is created on first use and kept, so each call redraws into the same map.
  bool Render(const TSttFrame& frame, bool isPal, std::vector<uint8_t>& unit) {
    const TSttFile* file = frame.Owner;
    if (frame.Duration <= 0) {
      // Without a stop time the event would stay on screen for good.
      if (file)
        file->LogFmt(EVT_WARNING, "Subtitle at %d ms (stream %d) skipped: it has no duration", frame.Start,
                     static_cast<int>(frame.StreamId));
      return false;
    }
    auto& map = isPal ? pal : ntsc;
    if (!map)
      map = std::make_unique<TSubtitleMap8>(kSttPictureWidth, *palette,
                                            isPal ? kSttPictureHeightPal : kSttPictureHeightNtsc);
    TSubtitleMap8& m = *map;
    DrawTextEvent(frame, m);
    const TSpuPicture picture = m.GetPicture();
    TSubPicture request;
    request.Start = 0;
    // The unit's times are relative to its own start. Durations beyond 32 bits are capped at
    // UINT32_MAX.
    request.Stop = static_cast<uint32_t>(std::min<int64_t>(frame.Duration, UINT32_MAX));
    request.Pictures = std::span(&picture, 1);
    request.Pal = isPal;
    TSPUH spu(*palette);
    if (file) spu.LogCallback = file->LogCallback;
    // A build result of 0 means no unit was produced, and `unit` is left untouched.
    if (spu.Build(request) == 0) return false;
    unit = spu.Data();
    return true;
  }
};

}  // namespace

// A null palette is replaced by a default TDVDPalette. The renderer is held by shared_ptr, so
// every copy of the returned function shares the same palette and maps.
TSttTextRenderer MakeTextEventRenderer(std::shared_ptr<TDVDPalette> palette) {
  if (!palette) palette = std::make_shared<TDVDPalette>();
  auto renderer = std::make_shared<TTextEventRenderer>();
  renderer->palette = std::move(palette);
  return [renderer](const TSttFrame& frame, bool pal, std::vector<uint8_t>& unit) {
    return renderer->Render(frame, pal, unit);
  };
}
}  // namespace vidoria
