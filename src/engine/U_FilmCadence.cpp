/*
 * Decides whether a video stream is 3:2 telecined film by decoding its first pictures, running
 * them through libavfilter's idet, and tallying for each place of a five-picture cycle the
 * pictures found with a repeated field. ProbeFilmCadence opens the file, decodes only the chosen
 * stream and feeds idet; after every counted picture the tally may end the probe, once the answer
 * is settled or the picture limit is reached. IsFilmCadence then judges the resulting count.
 */
#include "engine/U_FilmCadence.h"

#include "engine/U_VideoPrefilter.h"
#include "input/U_av_inputs.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <algorithm>
#include <array>
#include <cstring>

namespace vidoria {

namespace {

constexpr int kCycle = 5;
// Fewer pictures than this say nothing either way.
constexpr int kMinPictures = 40;

struct TCadenceTally {
  std::array<int, kCycle> byPlace{};
  TCadenceCount count;

  void Add(bool repeated) {
    if (repeated) {
      ++count.repeats;
      // The place is the picture's index modulo five, taken before this picture is counted.
      ++byPlace[static_cast<size_t>(count.pictures % kCycle)];
    }
    ++count.pictures;
    std::array<int, kCycle> sorted = byPlace;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    // Recomputed after every picture: the sum of the two busiest places, so places holding 16, 16,
    // 1, 0, 0 give 32.
    count.inCadence = sorted[0] + sorted[1];
  }
  // Clearly film, or clearly video: moving pictures with no repeats.
  bool Settled() const {
    if (count.pictures < 2 * kMinPictures) return false;
    // At least 80 pictures are needed; video is settled when at most one picture in fifty repeats.
    return IsFilmCadence(count) || count.repeats * 50 <= count.pictures;
  }
};

}  // namespace

bool IsFilmCadence(const TCadenceCount& c) {
  if (c.pictures < kMinPictures) return false;
  const int cycles = c.pictures / kCycle;
  const int strays = c.repeats - c.inCadence;
  // Example: 100 pictures give 20 cycles; 32 in cadence out of 36 repeats leaves 4 strays, and 16
  // ≤ 32, so it is film.
  return c.inCadence >= cycles && strays * 4 <= c.inCadence;
}

TCadenceCount ProbeFilmCadence(const TFileCluster& cluster, int streamIndex, int maxPictures) {
  TCadenceTally tally;
  TAv_input_file file;
  file.Cluster = cluster;
  if (!file.Open()) return tally.count;
  const AVStream* st = file.Stream(streamIndex);
  if (!st) return tally.count;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return tally.count;
  AvCodecContextPtr dec(avcodec_alloc_context3(codec));
  if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) return tally.count;
  dec->pkt_timebase = st->time_base;
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return tally.count;

  TVideoPrefilter idet("idet");
  AvPacketPtr pkt = MakePacket();
  AvFramePtr picture = MakeFrame(), out = MakeFrame();
  bool done = false, ended = false;
  std::string error;
  // Every picture that comes out of idet tells whether one of its fields repeats one
  // of the picture before it.
  auto drain = [&] {
    while (!done && idet.Pull(out.get())) {
      const AVDictionaryEntry* e = av_dict_get(out->metadata, "lavfi.idet.repeated.current_frame", nullptr, 0);
      tally.Add(e && std::strcmp(e->value, "neither") != 0);
      av_frame_unref(out.get());
      // Checked after each picture, so the count stops at exactly maxPictures.
      done = tally.count.pictures >= maxPictures || tally.Settled();
    }
  };
  auto receive = [&] {
    while (!done && avcodec_receive_frame(dec.get(), picture.get()) >= 0) {
      // A picture idet refuses ends the probe with what was counted so far.
      if (!idet.Push(picture.get(), st->time_base, error)) {
        done = true;
        break;
      }
      av_frame_unref(picture.get());
      drain();
    }
  };
  while (!done && !ended) {
    const int r = file.ReadPacket(pkt.get());
    if (r < 0) {
      ended = true;
      // At the end of the file the decoder is flushed with a null packet so the pictures it still
      // holds are counted too.
      if (avcodec_send_packet(dec.get(), nullptr) >= 0) receive();
      break;
    }
    if (pkt->stream_index == streamIndex && avcodec_send_packet(dec.get(), pkt.get()) >= 0) receive();
    av_packet_unref(pkt.get());
  }
  return tally.count;
}

}  // namespace vidoria
