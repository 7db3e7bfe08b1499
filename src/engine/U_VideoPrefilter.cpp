#include "engine/U_VideoPrefilter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

#include <fmt/format.h>

namespace vidoria {

void TVideoPrefilter::GraphDeleter::operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }

std::string PrefilterChain(int rotation, TFieldWork fields) {
  std::string chain;
  auto add = [&](const char* f) { chain += (chain.empty() ? "" : ",") + std::string(f); };
  // Fields are split or matched where they lie, before the picture is turned.
  if (fields == TFieldWork::kSplit) add("bwdif=mode=send_field:parity=auto:deint=all");
  // fieldmatch pairs each field with the one of its film picture and flags what it
  // could not match (a cut, an edit in the cadence); bwdif rebuilds only those;
  // decimate drops the one repeated picture of every five.
  if (fields == TFieldWork::kInverseTelecine)
    add("fieldmatch=order=auto:combmatch=full,bwdif=mode=send_frame:parity=auto:deint=interlaced,decimate");
  switch (rotation) {
    case 90: add("transpose=clock"); break;
    case 180: add("hflip,vflip"); break;
    case 270: add("transpose=cclock"); break;
    default: break;
  }
  return chain.empty() ? "null" : chain;
}

TVideoPrefilter::TVideoPrefilter(int rotation, TFieldWork fields, AVRational frameRate)
    : TVideoPrefilter(PrefilterChain(rotation, fields), frameRate) {}

TVideoPrefilter::TVideoPrefilter(std::string chain, AVRational frameRate)
    : chain_(std::move(chain)), frameRate_(frameRate) {}

TVideoPrefilter::~TVideoPrefilter() = default;

bool TVideoPrefilter::Build(const AVFrame& p, AVRational tb, std::string& error) {
  graph_.reset(avfilter_graph_alloc());
  source_ = sink_ = nullptr;
  if (!graph_) {
    error = "no memory for the picture filters";
    return false;
  }
  graph_->nb_threads = 2;
  const AVRational sar = p.sample_aspect_ratio.num > 0 ? p.sample_aspect_ratio : AVRational{1, 1};
  std::string args = fmt::format("video_size={}x{}:pix_fmt={}:time_base={}/{}:pixel_aspect={}/{}", p.width,
                                 p.height, p.format, tb.num, tb.den, sar.num, sar.den);
  if (frameRate_.num > 0 && frameRate_.den > 0) args += fmt::format(":frame_rate={}/{}", frameRate_.num, frameRate_.den);
  int r = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                       graph_.get());
  if (r >= 0)
    r = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_.get());
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  if (r >= 0 && (!outputs || !inputs)) r = AVERROR(ENOMEM);
  if (r >= 0) {
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    r = avfilter_graph_parse_ptr(graph_.get(), chain_.c_str(), &inputs, &outputs,
                                 nullptr);
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (r >= 0) r = avfilter_graph_config(graph_.get(), nullptr);
  if (r < 0) {
    error = fmt::format("the picture filters \"{}\" can't be set up: {}", chain_,
                        AvErrorText(r));
    graph_.reset();
    return false;
  }
  width_ = p.width;
  height_ = p.height;
  format_ = p.format;
  return true;
}

bool TVideoPrefilter::Push(AVFrame* p, AVRational tb, std::string& error) {
  if (p && (!graph_ || p->width != width_ || p->height != height_ || p->format != format_)) {
    // The old graph is flushed before it is replaced; what it still holds is lost with it
    // either way, so a failed flush changes nothing.
    if (graph_ && av_buffersrc_add_frame_flags(source_, nullptr, 0) < 0) {
    }
    if (!Build(*p, tb, error)) return false;
  }
  if (!graph_) return true;
  const int r = av_buffersrc_add_frame_flags(source_, p, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (r < 0 && r != AVERROR_EOF) {
    error = fmt::format("the picture filters refused a picture: {}", AvErrorText(r));
    return false;
  }
  return true;
}

bool TVideoPrefilter::Pull(AVFrame* out) {
  if (!graph_) return false;
  return av_buffersink_get_frame(sink_, out) >= 0;
}

AVRational TVideoPrefilter::TimeBase() const {
  return sink_ ? av_buffersink_get_time_base(sink_) : AVRational{1, AV_TIME_BASE};
}

}  // namespace vidoria
