/*
 * Adapts the DVD multiplexer to the mux sink interface. Open builds a VOBU collection from the
 * open parameters, opens the output for writing and gives the multiplexer one stream description
 * per input stream; Write passes packets straight through; Finish closes the multiplexer and then
 * the output. The commentary count lives only for one Open, so numbering starts again for each
 * sink opened.
 */
#include "engine/U_DvdMuxSink.h"

namespace vidoria {

namespace {
// The DVD's label for a track of `purpose`; a second commentary is the alternate one.
// Sub-pictures have no code for audio description, nor audio one for captions or
// forced parts: those stay unspecified.
uint8_t CodeExtension(TMuxPacketKind kind, EStreamPurpose purpose, int& commentaries) {
  if (kind == MPK_AUDIO) {
    switch (purpose) {
      // The count is shared by all of one Open's streams, so only the first audio commentary gets
      // the director's code and every later one the alternate code; sub-picture commentaries do
      // not add to it.
      case STP_COMMENTARY: return ++commentaries > 1 ? ACE_ALTERNATE_DIRECTORS_COMMENTS : ACE_DIRECTORS_COMMENTS;
      case STP_VISUALLY_IMPAIRED: return ACE_VISUALLY_IMPAIRED;
      default: return ACE_UNSPECIFIED;
    }
  }
  if (kind == MPK_SUBPICTURE) {
    switch (purpose) {
      case STP_COMMENTARY: return SCE_DIRECTORS_COMMENTS;
      case STP_HEARING_IMPAIRED: return SCE_NORMAL_CAPTIONS;
      case STP_FORCED: return SCE_FORCED;
      default: return SCE_UNSPECIFIED;
    }
  }
  // Any other kind of packet gets no extension code.
  return 0;
}
}  // namespace

TDvdMuxSink::TDvdMuxSink(const TLoggingObject& log, std::shared_ptr<TDVDPalette> palette) : palette_(std::move(palette)) {
  mux_.LogCallback = log.LogCallback;
}

bool TDvdMuxSink::Open(const TMuxOpenParams& params) {
  if (!params.output) return false;
  // The palette given with the open parameters wins over the one given at construction.
  collection_ = std::make_shared<TVobuCollection>(params.palette ? params.palette : palette_);
  collection_->SetFrameRate(params.pal ? 25 : 30);
  collection_->Widescreen = params.widescreen;
  collection_->Pulldown = params.pulldown;
  try {
    output_ = params.output->OpenWrite();
  } catch (const EStreamError& e) {
    mux_.LogFmt(EVT_ERROR, "%s", std::string(e.what()));
    return false;
  }
  TDvdMuxParams p;
  p.Standard = params.pal ? "pal" : "ntsc";
  p.Collection = collection_;
  p.Output = output_.get();
  p.TotalDurationUs = params.duration_us;
  int commentaries = 0;
  for (const auto& s : params.streams) {
    TDvdMuxStream ms;
    ms.CodeExtension = CodeExtension(s.kind, s.purpose, commentaries);
    ms.Kind = s.kind;
    ms.Codec = s.codec;
    ms.Channels = s.channels;
    ms.Language = s.language;
    p.Streams.push_back(ms);
  }
  return mux_.Open(p);
}

bool TDvdMuxSink::Write(const TMuxPacketIn& packet) { return mux_.Write(packet); }

bool TDvdMuxSink::Finish() {
  // The output's own error is checked after the multiplexer finishes, so a write failure turns a
  // success into false; the output is released either way.
  bool ok = mux_.Finish();
  if (output_ && !output_->Error().empty()) {
    mux_.LogFmt(EVT_ERROR, "%s", output_->Error());
    ok = false;
  }
  output_.reset();
  return ok;
}

TMuxSinkFactory DvdMuxSinkFactory(const TLoggingObject& log) {
  // The factory holds `log` by reference: it must outlive every sink the factory makes.
  return [&log] { return std::make_unique<TDvdMuxSink>(log); };
}

}  // namespace vidoria
