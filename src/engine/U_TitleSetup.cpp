/*
 * Builds project segments from files the user adds, and turns a segment back into a title the
 * build can convert. MakeSegment checks the input in order: found, opened, has video, not a still
 * picture, has a duration. Only then does it append the segment with the file's facts, chapters,
 * one entry per stream and any same-named subtitle files, and the first segment also seeds the
 * menu. OpenTitle reopens the segment's first file cluster and applies the project's stream
 * choices. It then attaches subtitles and gathers the facts the build decisions need into a
 * TTitleConversion.
 */
#include "engine/U_TitleSetup.h"

#include "app/C_TextStorage.h"

#include "engine/U_InputDurationScan.h"
#include "engine/U_TitleSubtitles.h"
#include "engine/U_UserChapters.h"
#include "subtitles/U_EmbeddedPictures.h"
#include "subtitles/U_EmbeddedText.h"
#include "subtitles/U_SubtitleFormats.h"
#include "subtitles/U_SubtitleMap.h"
#include "input/U_av_inputs.h"

#include <algorithm>

namespace vidoria {
namespace fs = std::filesystem;

namespace {

// Subtitle files named like the video (any letter case) go with it, with the settings'
// defaults; the first one becomes the disc's default subtitle when the settings ask.
void AttachCompanionSubtitles(TVideoSegmentstorage& seg, const fs::path& video, const TAuteurSettings& settings,
                              const TLoggingObject& log) {
  // Each known subtitle extension is tried in turn. An empty result from FindFileAnyCase means no
  // such file lies beside the video.
  for (const TSubtitleFormat& format : SubtitleFormats()) {
    fs::path wanted = video;
    wanted.replace_extension(std::string(".") + format.Extension);
    const fs::path found = TSttFile::FindFileAnyCase(wanted);
    // Files attached already are skipped here, so an automatic match does not raise
    // AttachSubtitleFile's "already included" warning.
    if (found.empty() || seg.External_Subts.Contains(found.string())) continue;
    AttachSubtitleFile(seg, found, {}, settings, log);
  }
}

}  // namespace

bool AttachSubtitleFile(TVideoSegmentstorage& seg, const fs::path& file, const std::string& language,
                        const TAuteurSettings& settings, const TLoggingObject& log) {
  // Duplicates are recognised by the path's string form only.
  if (seg.External_Subts.Contains(file.string())) {
    log.LogFmt(EVT_WARNING, "Subtitle File \"%s\" ignored, it is already included in this video segments.",
               DisplayName(file));
    return false;
  }
  TSttFile probe;
  probe.LogCallback = log.LogCallback;
  probe.SetFileName(file);
  // The probe opens the file only to learn its type and stream count, and nothing is added to the
  // segment when either shows no usable subtitles.
  if (probe.FileType() == STTF_NONE || probe.StreamCount() == 0) {
    log.LogFmt(EVT_WARNING, "Skipping subtitle file \"%s\". Reason: Empty or unsupported format", DisplayName(file));
    return false;
  }
  TExternal_Subt& x = seg.External_Subts.Add();
  x.filename = file.string();
  // A VobSub index names its languages; a text file gets the one given, else the user's.
  const std::string own = probe.FileType() == STTF_SUBIDX ? probe.GetStreamLanguage(0) : std::string();
  // Precedence example: language "de" gives "de"; with no language, a SUB/IDX whose first stream
  // is "fr" gives "fr"; otherwise the settings' default language is used.
  x.language = !language.empty() ? language : !own.empty() ? own : settings.Stt_default_language();
  x.Font = settings.Stt_Default_Font();
  x.Relative_position = settings.Stt_relative_position();
  x.Outline_size = 2;
  // The line length that suits the font, as the typesetter would choose it, so the
  // subtitle settings show the number in force.
  x.line_break = static_cast<uint8_t>(std::clamp(
      TSubtitleMap::RecommendedLineBreak(x.Font.Name, x.Font.Size, x.Font.Bold, x.Font.Italic), 1, 255));
  x.SetStreamCount(probe.StreamCount());
  // Default_Stt_file stays negative only until one file is chosen, so only the first attached file
  // becomes the default. Count() - 1 is the entry just added, and its first stream is the one
  // selected.
  if (settings.Stt_auto_select_on_dvd() && seg.External_Subts.Default_Stt_file < 0)
    seg.External_Subts.SetDefaultSubtitle(static_cast<int32_t>(seg.External_Subts.Count() - 1),
                                          probe.StreamByOrdinal(0), true);
  return true;
}

namespace {

// A picture file (PNG, JPEG, BMP, ...) that FFmpeg reads as a "video" of one frame: as a
// title it would last a single frame, gone before a player shows it.
bool IsStillPicture(const TAv_input_file& input) {
  const std::string format = input.FormatName();
  const auto endsWith = [&](std::string_view tail) {
    return format.size() >= tail.size() && format.compare(format.size() - tail.size(), tail.size(), tail) == 0;
  };
  // A suffix test catches FFmpeg's per-codec image demuxers such as "png_pipe" besides "image2".
  return format == "image2" || endsWith("_pipe");
}

}  // namespace

TVideoSegmentstorage* MakeSegment(const fs::path& file, const TAuteurSettings& settings,
                                  TVideo_segments_collection& project, TMenuStorage& menu, const TLoggingObject& log,
                                  TSegmentAttempt* attempt, const TDurationQuestion& askDuration) {
  // With no caller-supplied attempt, results go into this local, so the code below can write
  // through `tried` without null checks.
  TSegmentAttempt ignored;
  TSegmentAttempt& tried = attempt ? *attempt : ignored;
  TSegmentOutcome& result = tried.outcome;
  TAv_input_file input;
  input.LogCallback = log.LogCallback;
  input.Cluster.LoadSpannedSet(file);
  // An empty cluster means no part of the spanned set could be found. The reason shown to the user
  // is derived from the path alone.
  if (input.Cluster.Count() == 0) {
    tried.failure = InputFailureOfUnopenedFile(file);
    log.LogFmt(EVT_ERROR, "Cannot open \"%s\": %s", DisplayName(file),
               TTextStorage::Lookup(InputFailureWords(tried.failure)));
    result = TSegmentOutcome::NotFound;
    return nullptr;
  }
  if (!input.Open()) {
    tried.failure = input.Failure();
    result = TSegmentOutcome::Unsupported;
    return nullptr;
  }
  if (!input.Facts().HasVideo) {
    log.LogFmt(EVT_ERROR, "File \"%s\" has no video stream; a DVD title needs one", DisplayName(file));
    tried.failure = TInputFailure::NoVideo;
    result = TSegmentOutcome::NoVideo;
    return nullptr;
  }
  // This check comes after HasVideo because a picture file opens with a video stream of its own.
  if (IsStillPicture(input)) {
    log.LogFmt(EVT_ERROR,
               "File \"%s\" is a still picture, not a video. Make a video of it first, for example: ffmpeg -loop 1 "
               "-t 5 -i picture.png picture.mp4",
               DisplayName(file));
    tried.failure = TInputFailure::StillPicture;
    result = TSegmentOutcome::Unsupported;
    return nullptr;
  }
  input.AnalyseSync();
  // Unknown or non-positive length: with a callback the user is asked, and an answer of 0 or less
  // abandons the file as UnknownDuration. Without a callback a scan is tried, and when it finds
  // nothing the segment is still added with the length unknown.
  if (input.ContainerDuration() == kNoTime || input.ContainerDuration() <= 0) {
    if (askDuration) {
      TInputDurationScan scan(input);
      const int64_t asked = askDuration(scan);
      if (asked <= 0) {
        tried.failure = TInputFailure::NoDuration;
        result = TSegmentOutcome::UnknownDuration;
        return nullptr;
      }
      input.SetUserDuration(asked);
    } else if (const int64_t scanned = input.ScanDuration(); scanned > 0) {
      input.SetUserDuration(scanned);  // the title's length and size budget need it
    }
  }
  // From here on the segment is always added; nothing below returns nullptr.
  result = TSegmentOutcome::Added;

  // `first` is read before Add, so it tells whether this segment is the project's first, the one
  // that seeds the menu at the end.
  const bool first = project.Empty();
  TVideoSegmentstorage& seg = project.Add();
  TAvFileCluster& fc = seg.FileSet.Add();
  fc.Cluster.Assign(input.Cluster);
  fc.format_name = input.FormatName();
  fc.estimated_frame_rate = input.EstimatedFrameRate();
  // kNoTime is stored as 0 in the project. The start times below are treated the same way.
  fc.duration_from_file = input.ContainerDuration() == kNoTime ? 0 : input.ContainerDuration();
  fc.duration_from_user = input.Duration();
  fc.Sync_Ok = input.SyncOk();
  fc.start_Pts = input.StartPts() == kNoTime ? 0 : input.StartPts();
  fc.start_Dts = input.StartDts() == kNoTime ? 0 : input.StartDts();
  fc.real_frame_rate = input.Facts().FrameRate.num;
  fc.real_frame_rate_base = input.Facts().FrameRate.den;
  fc.display_aspect = static_cast<float>(input.Facts().DisplayAspect);

  // Chapters the file marks itself are the ones its maker chose; the automatic
  // interval is for files that have none.
  int fromFile = 0;
  for (const auto& mark : input.Chapters())
    if (seg.Chapters.AddChapter(mark.start / 1000) >= 0) ++fromFile;
  if (fromFile > 0)
    log.LogFmt(EVT_INFO, "%d chapter(s) taken from \"%s\"", fromFile, DisplayName(file));
  else
    AddAutomaticChapters(seg.Chapters, settings, fc.duration_from_user);

  // Each input stream gets one project entry, keyed by its input index. file_index is always 0,
  // since a new segment has a single file cluster.
  for (int i = 0; i < input.StreamCount(); ++i) {
    AVStream* st = input.Stream(i);
    Tsegment_stream& s = seg.Streams.Add();
    s.stream_index = i;
    s.file_index = 0;
    s.description = input.StreamDescription(i);
    s.stream_type = StreamTypeFromMediaType(st ? st->codecpar->codec_type : -1);
    // Every stream starts in the settings' audio language. It is replaced only when the stream's
    // metadata language converts to a non-empty two-letter code.
    s.language = settings.Aud_default_language();
    if (st) {
      if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0)) {
        std::string two = TwoLetterLanguage(lang->value);
        if (!two.empty()) s.language = two;
      }
    }
    // A purpose is recorded only for audio and subtitle streams.
    if (s.stream_type == ST_AUDIO || s.stream_type == ST_SUBTITLE) s.purpose = StreamPurpose(st);
    s.Pts_Offset = input.PtsOffset(i);
    s.Dts_Offset = input.DtsOffset(i);
    // Subtitle tracks go onto the disc as sub-pictures when they hold text or pictures
    // libavcodec can decode; other subtitle and data streams cannot be carried over, and
    // the user is told rather than left to wonder where they went.
    const bool subtitle = st && st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
    const bool usable =
        subtitle && (IsTextSubtitleCodec(st->codecpar->codec_id) ||
                     (IsBitmapSubtitleCodec(st->codecpar->codec_id) && avcodec_find_decoder(st->codecpar->codec_id)));
    // Video and audio streams are always kept; a subtitle stream is kept only when usable. A
    // bitmap codec also needs a decoder present, while a text codec needs none. Every other stream
    // type is discarded.
    s.discard = s.stream_type != ST_VIDEO && s.stream_type != ST_AUDIO && !usable;
    if (subtitle && !usable)
      log.LogFmt(EVT_WARNING, "Stream #%d (subtitle, %s) of \"%s\" is left out: it cannot be turned into sub-pictures.",
                 i, std::string(avcodec_get_name(st->codecpar->codec_id)), DisplayName(file));
  }
  // The display name is the file name without its extension: "Holiday.mkv" gives "Holiday".
  seg.friendly_name = file.stem().string();
  AttachCompanionSubtitles(seg, file, settings, log);

  // Menu defaults are applied only once, so settings changed later do not overwrite a menu the
  // user has already edited through later segments.
  if (first) {
    menu.Set_present(settings.Auth_Integrate_Menu());
    menu.auto_play = settings.Auth_Auto_Start();
    menu.loop_playback = settings.Auth_Loop_Playback();
    menu.sequential_play = settings.Auth_Sequential_Playback();
    menu.background = settings.Menu_Default_Background();
    menu.Set_entries_per_pages(static_cast<uint8_t>(settings.Menu_Entries_Per_Pages()));
    menu.title = settings.Menu_Default_title();
    menu.Title_Font = settings.Menu_Title_Font();
    menu.Items_Font = settings.Menu_Font();
  }
  return &seg;
}

std::unique_ptr<IConversionTitle> OpenTitle(TVideoSegmentstorage& segment, const TLoggingObject& log,
                                            TMuxSinkFactory sink, const TAuteurSettings* settings) {
  // A segment without files yields no title, and nothing is logged here.
  if (segment.FileSet.Empty()) return nullptr;
  TAvFileCluster& fc = segment.FileSet[0];
  auto set = std::make_unique<Tav_titleset>();
  set->LogCallback = log.LogCallback;
  AVRational rate{fc.real_frame_rate, fc.real_frame_rate_base};
  // If either part is not positive, the whole rate becomes {0,0}, so a half-valid rate such as
  // 25/0 is never passed on.
  if (rate.num <= 0 || rate.den <= 0) rate = {0, 0};
  TAv_input_file* file =
      set->AddFile(fc.Cluster, rate, nullptr, fc.duration_from_user > 0 ? fc.duration_from_user : kNoTime);
  if (!file) return nullptr;

  // Each project stream decides its input stream; streams the project does not know
  // (it was made elsewhere) keep their picture and sound.
  int audioOrdinal = 0;
  for (size_t i = 0; i < set->StreamCount(); ++i) {
    TAV_Input_Stream& s = set->Stream(i);
    // The title set may list streams of other files; only those of this file are matched to
    // project entries.
    if (s.InputFile != file) continue;
    const Tsegment_stream* st = nullptr;
    for (const auto& p : segment.Streams)
      if (p.file_index == 0 && p.stream_index == s.StreamIndex) st = &p;
    if (!st) {
      // A stream the project has no entry for keeps video and audio and drops everything else.
      s.Discard = !(s.Type == AVMEDIA_TYPE_VIDEO || s.Type == AVMEDIA_TYPE_AUDIO);
      continue;
    }
    // Subtitle tracks of the file reach the disc as sub-pictures made from their text or
    // pictures (AttachSubtitles), not as packets of the title loop.
    s.Discard = st->discard || s.Type == AVMEDIA_TYPE_SUBTITLE;
    s.Delay = st->delay;
    s.Purpose = st->purpose;
    file->SetPtsOffset(s.StreamIndex, st->Pts_Offset);
    file->SetDtsOffset(s.StreamIndex, st->Dts_Offset);
    if (s.Type == AVMEDIA_TYPE_AUDIO) {
      // audioOrdinal counts only audio streams that have a project entry. The n-th such stream
      // takes the language of the segment's n-th audio stream, cut to its first two characters.
      const Tsegment_stream* nth = segment.AudioStream(audioOrdinal++);
      if (nth && !nth->language.empty()) s.Language = nth->language.substr(0, 2);
    }
  }

  bool subtitlesOk = true;
  std::shared_ptr<TTitleSubtitles> subtitles = AttachSubtitles(segment, *set, file, log, subtitlesOk, settings);
  // A subtitle preparation failure refuses the whole title rather than building it without
  // subtitles.
  if (!subtitlesOk) return nullptr;

  TUserChapterList chapters;
  for (const auto& c : segment.Chapters) chapters.AddMs(c.start);

  TTitleFacts facts;
  facts.name = segment.friendly_name;
  facts.duration_us = set->Duration();
  facts.display_aspect = set->DisplayAspect();
  facts.estimated_fps = set->EstimatedFrameRate();
  facts.frame_rate_num = set->FrameRate().num;
  facts.frame_rate_den = set->FrameRate().den;
  facts.audio_bitrate = set->AudioBitrate();
  facts.audio_bytes = set->AudioBytes();
  facts.input_bytes = set->InputBytes();
  // One less than the list's count, since TTitleFacts counts chapter points besides the title's
  // start. For example, marks at 0, 10 and 20 minutes give 2.
  facts.chapter_count = static_cast<int>(chapters.Count()) - 1;
  if (subtitles) facts.subidx_height = subtitles->SubIdxHeight();
  if (fc.Cluster.Count() > 0) facts.first_file = fc.Cluster.Item(0).FileName;
  facts.video_stream = file->Facts().MainVideoStream;
  auto title =
      std::make_unique<TTitleConversion>(std::move(set), std::move(chapters), std::move(facts), std::move(sink));
  // The title shares the subtitle palette object, so colours added while preparing subtitles are
  // the ones it sees.
  if (subtitles) title->SetSubtitlePalette(subtitles->Palette());
  return title;
}

TTitleOpener MakeTitleOpener(TMuxSinkFactory sink, const TAuteurSettings* settings) {
  // sink and the settings pointer are copied into the closure, so the settings object must outlive
  // the opener.
  return [sink, settings](TVideoSegmentstorage& segment, const TLoggingObject& log) {
    return OpenTitle(segment, log, sink, settings);
  };
}

}  // namespace vidoria
