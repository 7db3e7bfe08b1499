#pragma once
// External subtitle files in a build: a title's files read into one event list, the
// title's palette, and one sub-picture source per kept stream for the title conversion.

#include "engine/U_TitleConversion.h"
#include "project/U_AuteurSettings.h"
#include "project/U_VTHelper.h"
#include "subtitles/U_Subtitles.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace vidoria {

// Points `file` at a subtitle file of the project, with the style the user gave it.
void SetUpSubtitleFile(TSttFile& file, const TExternal_Subt& subt);

// The subtitle files of one title, shared by the sources of its streams. Events come
// out of the list in time order whatever their stream; each unit waits in the queue
// of its stream until that stream's source asks for it.
class TTitleSubtitles : public TLoggingObject {
 public:
  TTitleSubtitles();

  TSttList& List() { return list_; }
  const std::shared_ptr<TDVDPalette>& Palette() const { return palette_; }

  // Adds a file with the user's settings and reads it; nullptr (logged) when it holds
  // no event.
  TSttFile* AddFile(const TExternal_Subt& subt);
  // Adds text track `streamIndex` of the video file `video` in the settings' subtitle
  // style; nullptr (logged with the reason) when it gives no event.
  TSttFile* AddEmbedded(const std::filesystem::path& video, int streamIndex, int64_t originUs, const std::string& language,
                        const TFontDesc& font, uint8_t relativePosition);
  // Adds picture track `streamIndex` of `video`; nullptr (logged) when it gives no event.
  TSttFile* AddEmbeddedPictures(const std::filesystem::path& video, int streamIndex, int64_t originUs,
                                const std::string& language, bool forced);
  // Where picture events go on the title's picture.
  void SetPictureArea(int width, int height, const TPadding& bands);
  // Loads every file into the event list, takes a VobSub palette, opens the .sub files
  // and plugs the text renderer in. False (logged) when the VobSub files are of
  // different picture heights or one cannot be opened.
  bool Prepare();
  // Records the title set's stream of stream `index` of `file`: when the title set drops
  // it, its events are neither rendered nor read.
  void BindStream(TSttFile& file, int index, const TAV_Input_Stream* stream);
  // Picture height of the first VobSub file of a DVD picture size (others are scaled to
  // the title's picture and decide nothing).
  std::optional<int> SubIdxHeight() const;

  // The next unit of output stream `stream` that starts no later than `until90`.
  bool NextUnit(int stream, int64_t until90, bool pal, ISubPictureSource::TUnit& unit);
  // Start of the next unit of `stream` not yet delivered, microseconds; kNoTime at the end.
  int64_t NextEventTime(int stream) const;
  // One line per file: units delivered to the title of the events it holds.
  void AddEndNotes(std::vector<std::string>& notes) const;

 private:
  struct TQueuedUnit {
    const TSttFile* file;
    ISubPictureSource::TUnit unit;
  };
  std::deque<TQueuedUnit>& Queue(int stream);
  void WarnOfMissingGlyphs();
  struct TBinding {
    TSttFile* file;
    int index;
    const TAV_Input_Stream* stream;
  };
  std::vector<TBinding> bindings_;
  bool started_ = false;
  TSttList list_;
  std::shared_ptr<TDVDPalette> palette_;
  std::vector<std::deque<TQueuedUnit>> queues_;
  std::map<const TSttFile*, int> delivered_;
};

// One sub-picture stream of a title, as the title set and the conversion see it.
class TSttStreamSource : public ISubPictureSource {
 public:
  TSttStreamSource(std::shared_ptr<TTitleSubtitles> subtitles, int stream, std::string language)
      : subtitles_(std::move(subtitles)), stream_(stream), language_(std::move(language)) {}
  std::string Language() const override { return language_; }
  int64_t NextEventTime() const override { return subtitles_->NextEventTime(stream_); }
  bool NextUnit(int64_t until90, bool pal, TUnit& unit) override {
    return subtitles_->NextUnit(stream_, until90, pal, unit);
  }
  void SetPictureArea(int width, int height, const TPadding& bands) override {
    subtitles_->SetPictureArea(width, height, bands);
  }
  void AddEndNotes(std::vector<std::string>& notes) const override { subtitles_->AddEndNotes(notes); }

 private:
  std::shared_ptr<TTitleSubtitles> subtitles_;
  int stream_;
  std::string language_;
};

// Attaches the segment's subtitle files to the title set `set`, bound to `file`: one
// subtitle stream per stream of each file, discarded as the project says. Returns the
// shared subtitles (none when the segment has no usable file), or false in `ok` when
// they cannot be prepared.
// Text and picture tracks inside the video file that the segment keeps come first, in the
// settings' subtitle style (`settings` may be none: the defaults).
std::shared_ptr<TTitleSubtitles> AttachSubtitles(const TVideoSegmentstorage& segment, Tav_titleset& set,
                                                 TAv_input_file* file, const TLoggingObject& log, bool& ok,
                                                 const TAuteurSettings* settings = nullptr);

}  // namespace vidoria
