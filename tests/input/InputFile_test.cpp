// TAv_input_file over files made by the ffmpeg command, checked against ffprobe.

#include "input/U_av_inputs.h"

#include "input/InputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>

namespace vidoria {
namespace {
namespace fs = std::filesystem;
using test::LogCollector;
using test::MakeMedia;
using test::Probe;
using test::ProbeResult;
using test::TempDir;

// lavfi sources make synthetic input, so no media files are needed; the trailing space lets more
// arguments be appended directly.
const std::string kVideo = "-f lavfi -i testsrc=size=320x240:rate=25 ";
const std::string kSine = "-f lavfi -i sine=frequency=440:sample_rate=48000 ";

// Opens `file` (with its spanned parts) into `in`, logging into `log`.
bool OpenInput(TAv_input_file& in, const fs::path& file, LogCollector& log) {
  // The callback is set before loading and opening so the messages from Open are collected too.
  in.LogCallback = log.Callback();
  in.Cluster.LoadSpannedSet(file);
  return in.Open();
}

// Packets per stream when reading the whole input.
std::map<int, int> CountPackets(TAv_input_file& in) {
  std::map<int, int> counts;
  AvPacketPtr pkt = MakePacket();
  // Stops at the first negative return, whether end of input or a read error.
  while (in.ReadPacket(pkt.get()) >= 0) {
    ++counts[pkt->stream_index];
    // Unref before the next read lets the same packet object be reused without leaking its data.
    av_packet_unref(pkt.get());
  }
  return counts;
}

void SplitFile(const fs::path& whole, const std::vector<fs::path>& parts) {
  std::string data = test::ReadFile(whole);
  // The +1 makes parts * per cover every byte; for 1000 bytes in 3 parts, per is 334 and the parts
  // hold 334, 334 and 332 bytes.
  size_t per = data.size() / parts.size() + 1;
  for (size_t i = 0; i < parts.size(); ++i)
    test::WriteFile(parts[i], data.substr(std::min(data.size(), i * per), per));
}

// ---- every container through the same path -------------------------------------------

struct ContainerCase {
  const char* name;
  const char* file;
  std::string args;  // "{dir}" stands for the scratch folder
  // Expected as a substring of FormatName(), since the library can report several names at once,
  // such as a matroska name for webm.
  const char* format;
  AVCodecID video;
  AVCodecID audio;
  int channels;
  // The exact frame rate expected from Facts(), compared with av_cmp_q and not as a double.
  AVRational rate;
};

class ContainerTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerTest, OpensAndClassifiesLikeFfprobe) {
  const ContainerCase& c = GetParam();
  TempDir dir;
  // The mkv case attaches this file, so it must exist before the encoder runs.
  test::WriteFile(dir / "cover.bin", "attached data");
  std::string args = c.args;
  // Replaces every "{dir}" (five characters) with the scratch folder path.
  for (size_t p; (p = args.find("{dir}")) != std::string::npos;) args.replace(p, 5, dir.path().string());
  fs::path file = dir / c.file;
  ASSERT_TRUE(MakeMedia(file, args));
  ProbeResult probe = Probe(file);

  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, file, log)) << log.All();
  EXPECT_FALSE(log.Has(EVT_ERROR, "")) << log.All();
  EXPECT_NE(in.FormatName().find(c.format), std::string::npos) << in.FormatName();
  const TInputFacts& f = in.Facts();
  // Every stream ffprobe reports, whatever its kind, must be counted by StreamCount.
  EXPECT_EQ(in.StreamCount(), probe.CountStreams("video") + probe.CountStreams("audio") +
                                  probe.CountStreams("subtitle") + probe.CountStreams("attachment") +
                                  probe.CountStreams("data"));

  const int v = probe.FirstStream("video");
  ASSERT_GE(v, 0);
  const std::string vs = "streams." + std::to_string(v) + ".";
  ASSERT_TRUE(f.HasVideo);
  EXPECT_EQ(f.MainVideoStream, v);
  EXPECT_EQ(in.Stream(v)->codecpar->codec_id, c.video);
  EXPECT_EQ(f.Width, probe.Number(vs + "width"));
  EXPECT_EQ(f.Height, probe.Number(vs + "height"));
  EXPECT_EQ(av_cmp_q(f.FrameRate, c.rate), 0) << f.FrameRate.num << "/" << f.FrameRate.den;
  EXPECT_NEAR(av_q2d(f.FrameRate), probe.Ratio(vs + "r_frame_rate"), 1e-6);
  // Frame duration in microseconds is den * 1000000 / num: 40000 for 25/1 and 80000 for the 25/2
  // case.
  EXPECT_EQ(f.FrameDuration, av_rescale(1000000, c.rate.den, c.rate.num));
  // For the mp4 case with sample aspect 32/27 this is 320/240 * 32/27 = 128/81, about 1.58.
  EXPECT_NEAR(f.DisplayAspect, probe.Ratio(vs + "display_aspect_ratio"), 1e-3);

  ASSERT_EQ(static_cast<int>(f.AudioStreams.size()), probe.CountStreams("audio"));
  const int a = probe.FirstStream("audio");
  ASSERT_GE(a, 0);
  EXPECT_EQ(f.AudioStreams.front(), a);
  EXPECT_EQ(in.Stream(a)->codecpar->codec_id, c.audio);
  EXPECT_EQ(in.Stream(a)->codecpar->ch_layout.nb_channels, c.channels);
  EXPECT_EQ(c.channels, probe.Number("streams." + std::to_string(a) + ".channels"));

  // The container's duration must agree with ffprobe within one millisecond.
  EXPECT_NEAR(static_cast<double>(in.ContainerDuration()), probe.Number("format.duration") * 1e6, 1000.0);
  // Duration() is allowed 150 ms either side of the one second that was encoded.
  EXPECT_NEAR(static_cast<double>(in.Duration()), 1e6, 150000.0);
}

// Each case is named by its name field, so a failure shows which container broke.
INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerTest,
    ::testing::Values(
        ContainerCase{"avi", "a.avi", kVideo + kSine + "-t 1 -c:v mpeg4 -c:a libmp3lame", "avi", AV_CODEC_ID_MPEG4,
                      AV_CODEC_ID_MP3, 1, {25, 1}},
        ContainerCase{"mkv", "a.mkv",
                      kVideo + kSine +
                          "-t 1 -c:v libx264 -preset ultrafast -c:a aac -ac 6 -attach {dir}/cover.bin "
                          "-metadata:s:t mimetype=application/octet-stream",
                      "matroska", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 6, {25, 1}},
        ContainerCase{"mp4_sar_32_27", "a.mp4",
                      kVideo + kSine + "-t 1 -vf setsar=32/27 -c:v libx264 -preset ultrafast -c:a aac", "mp4",
                      AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 1, {25, 1}},
        ContainerCase{"mpeg_ps", "a.mpg", kVideo + kSine + "-t 1 -c:v mpeg2video -c:a ac3 -ac 2 -f vob", "mpeg",
                      AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, 2, {25, 1}},
        ContainerCase{"mpeg_ts", "a.ts", kVideo + kSine + "-t 1 -c:v mpeg2video -c:a mp2", "mpegts",
                      AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 1, {25, 1}},
        ContainerCase{"webm", "a.webm",
                      kVideo + kSine + "-t 1 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus",
                      "matroska", AV_CODEC_ID_VP9, AV_CODEC_ID_OPUS, 1, {25, 1}},
        ContainerCase{"asf", "a.wmv", kVideo + kSine + "-t 1 -c:v wmv2 -c:a wmav2", "asf", AV_CODEC_ID_WMV2,
                      AV_CODEC_ID_WMAV2, 1, {25, 1}},
        ContainerCase{"ogg", "a.ogv", kVideo + kSine + "-t 1 -c:v libtheora -c:a libvorbis", "ogg",
                      AV_CODEC_ID_THEORA, AV_CODEC_ID_VORBIS, 1, {25, 1}},
        ContainerCase{"rate_12_5", "b.avi",
                      "-f lavfi -i testsrc=size=320x240:rate=12.5 " + kSine + "-t 1 -c:v mpeg4 -c:a libmp3lame",
                      "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, 1, {25, 2}}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// ---- aspect without aspect data --------------------------------------------------------

struct AspectCase {
  int width;
  double aspect;
};
class MissingAspectTest : public ::testing::TestWithParam<AspectCase> {};

// MPEG-2 marks its aspect in every sequence header; clearing the field leaves the
// stream without aspect data.
TEST_P(MissingAspectTest, Mpeg2WithoutAspectData) {
  TempDir dir;
  // A 480x480 picture expects 4:3 rather than the 1.0 of its pixel grid, while 720x480 expects
  // 1.5, its plain width over height.
  const auto [width, aspect] = GetParam();
  ASSERT_TRUE(MakeMedia(dir / "raw.m2v", "-f lavfi -i testsrc=size=" + std::to_string(width) +
                                             "x480:rate=25 -t 0.5 -c:v mpeg2video -f mpeg2video"));
  std::string data = test::ReadFile(dir / "raw.m2v");
  const std::string seq("\x00\x00\x01\xB3", 4);
  // For each match, search resumes four bytes on, past the marker just found.
  for (size_t p = data.find(seq); p != std::string::npos; p = data.find(seq, p + 4))
    data[p + 7] = static_cast<char>(data[p + 7] & 0x0F);
  test::WriteFile(dir / "noaspect.m2v", data);
  // Confirms with ffprobe that the edit really removed the sample aspect before testing the class.
  EXPECT_EQ(Probe(dir / "noaspect.m2v").Get("streams.0.sample_aspect_ratio"), "");

  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, dir / "noaspect.m2v", log)) << log.All();
  EXPECT_NEAR(in.Facts().DisplayAspect, aspect, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Mpeg2, MissingAspectTest,
                         ::testing::Values(AspectCase{480, 4.0 / 3.0}, AspectCase{720, 1.5}));

TEST(InputFile, AudioOnlyFileHasNoMainVideo) {
  TempDir dir;
  ASSERT_TRUE(MakeMedia(dir / "a.mp3", kSine + "-t 1 -c:a libmp3lame"));
  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, dir / "a.mp3", log)) << log.All();
  EXPECT_FALSE(in.Facts().HasVideo);
  // With no video stream, MainVideoStream is -1.
  EXPECT_EQ(in.Facts().MainVideoStream, -1);
  EXPECT_EQ(in.Facts().AudioStreams, std::vector<int>{0});
  EXPECT_NEAR(static_cast<double>(in.Duration()), Probe(dir / "a.mp3").Number("format.duration") * 1e6, 1000.0);
}

// ---- sync analysis ---------------------------------------------------------------------

TEST(InputFile, AnalyseSyncFindsDelayedAudio) {
  TempDir dir;
  fs::path file = dir / "late.mkv";
  // -itsoffset applies to the input that follows it, so only the audio is shifted by 0.3 s.
  ASSERT_TRUE(MakeMedia(file, kVideo + "-itsoffset 0.3 " + kSine + "-t 1 -c:v mpeg4 -c:a ac3"));
  ProbeResult probe = Probe(file);
  // The expected offset is the gap between the two stream start times as ffprobe reports them, in
  // microseconds.
  const double expected = (probe.Number("streams.1.start_time") - probe.Number("streams.0.start_time")) * 1e6;

  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, file, log)) << log.All();
  EXPECT_TRUE(in.AnalyseSync());
  EXPECT_TRUE(in.SyncAnalysed());
  // The video stream is the reference, so its offset is zero.
  EXPECT_EQ(in.PtsOffset(0), 0);
  EXPECT_NEAR(static_cast<double>(in.PtsOffset(1)), expected, 1000.0);
  EXPECT_NEAR(static_cast<double>(in.PtsOffset(1)), 300000.0, 10000.0);  // the encoder's priming is a few ms
  // An index that names no stream gives 0 rather than failing.
  EXPECT_EQ(in.PtsOffset(99), 0);
  // Reading starts over at the first packet.
  AvPacketPtr pkt = MakePacket();
  ASSERT_GE(in.ReadPacket(pkt.get()), 0);
  EXPECT_EQ(pkt->stream_index, 0);
  // A first packet at time zero shows AnalyseSync rewound the input after reading ahead.
  EXPECT_EQ(ToMicroseconds(pkt->pts, in.Stream(0)->time_base), 0);
}

// ---- seeking, scanning, decoding --------------------------------------------------------

TEST(InputFile, SeekLandsOnTheKeyFrameBefore) {
  TempDir dir;
  fs::path file = dir / "gop.mkv";
  // -g 25 at 25 fps puts a key frame at every whole second.
  ASSERT_TRUE(MakeMedia(file, kVideo + "-t 3 -c:v mpeg4 -g 25"));
  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, file, log));
  // 2.2 s falls between the key frames at 2.0 s and 3.0 s, so the seek must land on 2.0 s.
  ASSERT_TRUE(in.Seek(2200000));
  AvPacketPtr pkt = MakePacket();
  ASSERT_GE(in.ReadPacket(pkt.get()), 0);
  EXPECT_TRUE(pkt->flags & AV_PKT_FLAG_KEY);
  EXPECT_EQ(ToMicroseconds(pkt->pts, in.Stream(0)->time_base), 2000000);
}

TEST(InputFile, FailedSeeksAreLoggedWithThePosition) {
  TempDir dir;
  // A raw H.264 stream has neither index nor timestamps to seek by.
  fs::path file = dir / "raw.264";
  ASSERT_TRUE(MakeMedia(file, kVideo + "-t 1 -c:v libx264 -preset ultrafast -f h264"));
  LogCollector log;
  TAv_input_file in;
  // The start time is set before Open, so Open attempts the seek and logs its failure while still
  // succeeding.
  in.SetStartTime(100000000);
  ASSERT_TRUE(OpenInput(in, file, log));
  // 100000000 µs is logged as seconds with three decimals.
  EXPECT_TRUE(log.Has(EVT_WARNING, ": could not seek to position 100.000 sec.")) << log.All();
  EXPECT_FALSE(in.Seek(200000000));
  // A later failed Seek returns false and logs the file name with the position.
  EXPECT_TRUE(log.Has(EVT_WARNING, file.string() + ": could not seek to position 200.000")) << log.All();
}

TEST(InputFile, ScanDurationReadsToTheEndAndRewinds) {
  TempDir dir;
  fs::path file = dir / "scan.avi";
  ASSERT_TRUE(MakeMedia(file, kVideo + kSine + "-t 2 -c:v mpeg4 -c:a libmp3lame"));
  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, file, log));
  int calls = 0;
  int64_t lastBytes = 0;
  // The callback receives the time scanned so far, the bytes read and the total bytes.
  int64_t d = in.ScanDuration([&](int64_t, int64_t bytes, int64_t total) {
    ++calls;
    EXPECT_LE(bytes, total);
    lastBytes = bytes;
  });
  EXPECT_TRUE(in.ScanComplete());
  EXPECT_EQ(d, 2000000);
  // 50 progress calls are expected, the number of video frames in 2 s at 25 fps.
  EXPECT_EQ(calls, 50);
  // The last report must be past half the file, so the scan really read towards the end.
  EXPECT_GT(lastBytes, in.TotalBytes() / 2);
  AvPacketPtr pkt = MakePacket();
  ASSERT_GE(in.ReadPacket(pkt.get()), 0);
  // After the scan, reading starts again from the first packet.
  EXPECT_EQ(pkt->pts, 0);
}

TEST(InputFile, InputThatCannotSeekIsOpenedAgainToRewind) {
  TempDir dir;
  fs::path file = dir / "raw.264";
  ASSERT_TRUE(MakeMedia(file, kVideo + "-t 1 -c:v libx264 -preset ultrafast -f h264"));
  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, file, log));
  // Set after Open, so the test can check it survives the reopening used for rewinding.
  in.SetFrameRate({30000, 1001});
  AvPacketPtr pkt = MakePacket();
  ASSERT_GE(in.ReadPacket(pkt.get()), 0);
  // Keeps the bytes of the first packet to compare with the first packet after the rewind.
  const std::string first(reinterpret_cast<char*>(pkt->data), pkt->size);
  av_packet_unref(pkt.get());
  auto openings = [&] {
    return std::count_if(log.Entries.begin(), log.Entries.end(),
                         [](const auto& e) { return e.Text.rfind("Opening file", 0) == 0; });
  };
  EXPECT_GT(in.ScanDuration(), 0);
  // The input must still count as open after the scan even though it cannot seek back.
  ASSERT_TRUE(in.IsOpen()) << log.All();
  // Opened again only when read again: a caller that wanted only the length pays nothing.
  EXPECT_EQ(openings(), 1);
  ASSERT_GE(in.ReadPacket(pkt.get()), 0);
  EXPECT_EQ(openings(), 2);
  // The packet after reopening must equal the very first one, so reading really started over.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pkt->data), pkt->size), first);
  // What the caller set survives the new opening.
  EXPECT_EQ(av_cmp_q(in.Facts().FrameRate, AVRational{30000, 1001}), 0);
  // The scan's completed state also survives the reopening.
  EXPECT_TRUE(in.ScanComplete());
}

TEST(InputFile, StoppedScanExtrapolatesFromBytesRead) {
  TempDir dir;
  fs::path file = dir / "scan.avi";
  ASSERT_TRUE(MakeMedia(file, kVideo + "-t 4 -c:v mpeg4 -q:v 3"));
  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, file, log));
  int64_t d = in.ScanDuration([&](int64_t soFar, int64_t, int64_t) {
    // Calls StopScan from inside the callback once one second is reached; ScanDuration then ends
    // early.
    if (soFar >= 1000000) in.StopScan();
  });
  EXPECT_FALSE(in.ScanComplete());
  // The estimate from the bytes read so far must be within 1.2 s of the four seconds encoded.
  EXPECT_NEAR(static_cast<double>(d), 4e6, 1.2e6);
}

struct DecodeCase {
  const char* name;
  const char* file;
  const char* codecArgs;
};
class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, FirstPictureComesOutAsYuv420) {
  TempDir dir;
  fs::path file = dir / GetParam().file;
  ASSERT_TRUE(MakeMedia(file, kVideo + "-t 0.5 " + GetParam().codecArgs));
  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, file, log));
  ASSERT_TRUE(in.OpenDecoders()) << log.All();
  AvPacketPtr pkt = MakePacket();
  const AVFrame* picture = nullptr;
  bool got = false;
  while (!got && in.ReadPacket(pkt.get()) >= 0) {
    // DecodePicture may succeed without a picture while the decoder buffers frames; got tells when
    // one comes out.
    EXPECT_TRUE(in.DecodePicture(pkt.get(), picture, got));
    av_packet_unref(pkt.get());
  }
  // A null packet flushes pictures the decoder still holds; at most 20 tries stop the loop if none
  // arrives.
  for (int drain = 0; !got && drain < 20; ++drain) in.DecodePicture(nullptr, picture, got);
  ASSERT_TRUE(got);
  ASSERT_NE(picture, nullptr);
  // Every case, including the yuv444p source, must come out as YUV420P.
  EXPECT_EQ(picture->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(picture->width, 320);
  EXPECT_EQ(picture->height, 240);
  // testsrc is a pattern, not a flat picture.
  const uint8_t* row = picture->data[0] + picture->linesize[0] * 120;
  auto [lo, hi] = std::minmax_element(row, row + 320);
  EXPECT_GT(*hi - *lo, 100);
  in.CloseDecoders();
  // After CloseDecoders no decoder is left for stream 0.
  EXPECT_EQ(in.Decoder(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pictures, DecodeTest,
                         ::testing::Values(DecodeCase{"yuv420", "v.mkv", "-c:v mpeg4"},
                                           DecodeCase{"yuv444_converted", "v.mkv",
                                                      "-c:v libx264 -preset ultrafast -pix_fmt yuv444p"},
                                           // Windows Media goes through the library's own decoders.
                                           DecodeCase{"wmv2", "v.wmv", "-c:v wmv2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- spanned inputs --------------------------------------------------------------------

struct SpanCase {
  const char* name;
  const char* whole;
  std::vector<const char*> parts;
  std::string args;
};
class SpannedTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpannedTest, PartsReadAsTheWholeFile) {
  const SpanCase& c = GetParam();
  TempDir dir;
  // The whole file and its parts live in separate folders because they share names, and the whole
  // file must not be read as part of a set.
  fs::path whole = dir / "whole" / c.whole;
  fs::create_directories(whole.parent_path());
  ASSERT_TRUE(MakeMedia(whole, c.args));
  std::vector<fs::path> parts;
  for (const char* p : c.parts) parts.push_back(dir / "split" / p);
  SplitFile(whole, parts);

  LogCollector wholeLog, splitLog;
  TAv_input_file a, b;
  ASSERT_TRUE(OpenInput(a, whole, wholeLog)) << wholeLog.All();
  // Opening the first part must load the others through LoadSpannedSet.
  ASSERT_TRUE(OpenInput(b, parts.front(), splitLog)) << splitLog.All();
  ASSERT_EQ(b.Cluster.Count(), parts.size());
  EXPECT_TRUE(splitLog.Has(EVT_INFO, "Cluster of files opened:"));
  EXPECT_EQ(b.TotalBytes(), a.TotalBytes());
  EXPECT_EQ(b.ContainerDuration(), a.ContainerDuration());
  auto expected = CountPackets(a);
  // More than 20 packets on stream 0 makes sure the comparison covers real data and not just a
  // header.
  EXPECT_GT(expected[0], 20);
  EXPECT_EQ(CountPackets(b), expected);
  // After reading everything, the bytes read must equal the combined size of all parts.
  EXPECT_EQ(b.BytesRead(), b.TotalBytes());
}

INSTANTIATE_TEST_SUITE_P(
    Clusters, SpannedTest,
    ::testing::Values(SpanCase{"numbered", "movie.avi", {"movie.avi", "movie.avi.001", "movie.avi.002"},
                               kVideo + kSine + "-t 2 -c:v mpeg4 -c:a libmp3lame"},
                      SpanCase{"vob", "VTS_01_1.VOB", {"VTS_01_1.VOB", "VTS_01_2.VOB"},
                               kVideo + kSine + "-t 2 -c:v mpeg2video -c:a ac3 -f vob"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- bad inputs ------------------------------------------------------------------------

struct BadCase {
  const char* name;
  const char* file;
  // Fills the file from a good one (empty when the file should be missing).
  std::function<std::string(const std::string& good)> make;
  const char* error;
  // The reason the user is given, where one case has a definite one.
  std::optional<TInputFailure> failure = std::nullopt;
};
class BadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInputTest, FailsWithALoggedError) {
  const BadCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(MakeMedia(dir / "good.mkv", kVideo + kSine + "-t 1 -c:v mpeg4 -c:a ac3"));
  fs::path file = dir / c.file;
  // Each bad file is built from the same good file so cases that cut it have real media to cut.
  if (c.make) test::WriteFile(file, c.make(test::ReadFile(dir / "good.mkv")));
  LogCollector log;
  TAv_input_file in;
  EXPECT_FALSE(OpenInput(in, file, log));
  EXPECT_FALSE(in.IsOpen());
  EXPECT_TRUE(log.Has(EVT_ERROR, c.error)) << log.All();
  // The error must name the file in its display form, which also covers names that are not valid
  // UTF-8.
  EXPECT_TRUE(log.Has(EVT_ERROR, DisplayName(file))) << log.All();
  EXPECT_FALSE(log.Has(EVT_ERROR, "[Code")) << "no bare error numbers for the user";
  EXPECT_NE(in.Failure(), TInputFailure::None);
  if (c.failure) EXPECT_EQ(in.Failure(), *c.failure);
  // Nothing to read from a closed file.
  AvPacketPtr pkt = MakePacket();
  // Every call below must fail on an input whose Open failed.
  EXPECT_LT(in.ReadPacket(pkt.get()), 0);
  EXPECT_FALSE(in.Seek(0));
  EXPECT_FALSE(in.AnalyseSync());
  EXPECT_EQ(in.StreamDescription(0), "Not a valid stream");
}

std::string RandomBytes(const std::string&) {
  // 64 KiB of noise from a fixed seed, the same on every run; each byte is the top eight bits of
  // the generator state.
  std::string s(65536, '\0');
  uint32_t x = 12345;
  for (char& ch : s) {
    x = x * 1664525u + 1013904223u;
    ch = static_cast<char>(x >> 24);
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    ::testing::Values(BadCase{"empty", "empty.avi", [](const std::string&) { return std::string(); },
                              "Cannot open", TInputFailure::Empty},
                      BadCase{"text", "notes.avi", [](const std::string&) { return std::string(4000, 'x'); },
                              "it is not a video or audio file", TInputFailure::NotMedia},
                      BadCase{"random", "noise.mpg", RandomBytes, "Cannot"},
                      BadCase{"random_non_utf8_name", "noise\xff\xfe.avi", RandomBytes, "Cannot"},
                      BadCase{"truncated_header", "cut.mkv", [](const std::string& g) { return g.substr(0, 300); },
                              ""},
                      BadCase{"missing", "missing.mkv", nullptr, "the file does not exist", TInputFailure::Missing},
                      // A play list may not make the program reach out to the network.
                      BadCase{"playlist_to_network", "list.m3u8",
                              [](const std::string&) {
                                // A play list whose only segment points at a network address;
                                // opening it must fail instead of fetching it.
                                return std::string("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n"
                                                   "http://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n");
                              },
                              ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputFile, TruncatedFileReadsWhatIsThere) {
  TempDir dir;
  ASSERT_TRUE(MakeMedia(dir / "good.mkv", kVideo + kSine + "-t 1 -c:v mpeg4 -c:a ac3"));
  std::string good = test::ReadFile(dir / "good.mkv");
  // Keeps only the first half of the good file.
  test::WriteFile(dir / "cut.mkv", good.substr(0, good.size() / 2));
  LogCollector log;
  TAv_input_file whole, cut;
  ASSERT_TRUE(OpenInput(whole, dir / "good.mkv", log));
  ASSERT_TRUE(OpenInput(cut, dir / "cut.mkv", log));
  auto all = CountPackets(whole), part = CountPackets(cut);
  EXPECT_GT(part[0], 0);
  // The cut file must give some packets on stream 0, but fewer than the whole file.
  EXPECT_LT(part[0], all[0]);
}

TEST(InputFile, NonUtf8FileNameOpensAndLogsReadably) {
  TempDir dir;
  fs::path file = dir / "film\xe9t\xe9.mkv";  // Latin-1 bytes
  ASSERT_TRUE(MakeMedia(file, kVideo + "-t 0.5 -c:v mpeg4"));
  LogCollector log;
  TAv_input_file in;
  ASSERT_TRUE(OpenInput(in, file, log)) << log.All();
  // Each byte that is not valid UTF-8 must appear in the log as the three-byte sequence in the
  // expected string, so the log stays readable text.
  EXPECT_TRUE(log.Has(EVT_INFO, "Opening file \"" + (dir.path() / "film\xEF\xBF\xBDt\xEF\xBF\xBD.mkv").string()))
      << log.All();
  // FileName() keeps the raw bytes, so the file can still be opened by its real name.
  EXPECT_EQ(in.FileName(), file);
}

}  // namespace
}  // namespace vidoria
