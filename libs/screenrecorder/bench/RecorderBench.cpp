// The recorder's hot paths against well-known libraries: conversion to I420
// against libyuv's ARGBToI420, letterbox scaling against libyuv's bilinear
// ARGBScale, and a whole recorded frame against libvpx encoding the same
// I420 frame on its own.
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>
#include <unistd.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/File.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "qvutil/Scaler.h"
#include "rfb/ColorConverter.h"
#include "rfb/ManagedPixelBuffer.h"
#include "screenrecorder/ScreenRecorder.h"

namespace {

using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

// A desktop-like picture; `shift` moves it so that successive frames differ.
std::unique_ptr<ManagedPixelBuffer> picture(int w, int h, int shift = 0) {
  auto pb = std::make_unique<ManagedPixelBuffer>(PixelFormat::rgb888(), Rect(0, 0, w, h));
  auto* px = reinterpret_cast<uint32_t*>(pb->getPixelsRW(pb->getRect(), nullptr));
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const int32_t sy = y + shift;
      px[size_t(y) * size_t(w) + size_t(x)] =
          sy % 48 < 24
              ? 0x3050A0u
              : ((x / 9 + sy / 7) % 5 == 0 ? 0x202020u : uint32_t((x + sy) % 256) << 16 | 0xE0E0u);
    }
  return pb;
}

struct I420 {
  I420(int w, int h)
      : w(w), h(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(size_t(w / 2) * (h / 2)) {}
  int w, h;
  std::vector<uint8_t> y, u, v;
};

void BM_RecorderI420(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  auto pb = picture(w, h);
  I420 out(w, h);
  rfb::ColorConverter conv(0);
  conv.setSize(plat::Point(w, h));
  rfb::ColorConverter::Planes planes{out.y.data(), w, out.u.data(), w / 2, out.v.data(), w / 2};
  for (auto _ : state) {
    conv.convert(*pb, planes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}

void BM_LibyuvArgbToI420(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  auto pb = picture(w, h);
  I420 out(w, h);
  const uint8_t* src = pb->getPixelsR(pb->getRect(), nullptr);
  for (auto _ : state) {
    libyuv::ARGBToI420(src, w * 4, out.y.data(), w, out.u.data(), w / 2, out.v.data(), w / 2, w, h);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}

BENCHMARK(BM_RecorderI420)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvArgbToI420)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_RecorderI420/1920/1080", "BM_LibyuvArgbToI420/1920/1080");
QTM_BENCH_RATIO("BM_RecorderI420/3840/2160", "BM_LibyuvArgbToI420/3840/2160");

// A 1280 x 1024 desktop fitted into a 1920 x 1080 recording: 1350 x 1080.
constexpr int kSrcW = 1280, kSrcH = 1024, kFitW = 1350, kFitH = 1080, kRecW = 1920;

void BM_LetterboxScale(benchmark::State& state) {
  auto src = picture(kSrcW, kSrcH);
  ManagedPixelBuffer dst(PixelFormat::rgb888(), Rect(0, 0, kRecW, kFitH));
  qvutil::Scaler s;
  s.setSource(src.get(), true);
  s.setDstSize({kFitW, kFitH});
  s.chooseKernel();
  int32_t stride = 0;
  uint8_t* out = dst.getPixelsRW(Rect(285, 0, 285 + kFitW, kFitH), &stride);
  for (auto _ : state) {
    s.getImage(out, Rect(0, 0, kFitW, kFitH), stride);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFitW * kFitH * 4);
}

void BM_LibyuvArgbScaleBilinear(benchmark::State& state) {
  auto src = picture(kSrcW, kSrcH);
  ManagedPixelBuffer dst(PixelFormat::rgb888(), Rect(0, 0, kRecW, kFitH));
  const uint8_t* in = src->getPixelsR(src->getRect(), nullptr);
  int32_t stride = 0;
  uint8_t* out = dst.getPixelsRW(Rect(285, 0, 285 + kFitW, kFitH), &stride);
  for (auto _ : state) {
    libyuv::ARGBScale(in, kSrcW * 4, kSrcW, kSrcH, out, stride * 4, kFitW, kFitH,
                      libyuv::kFilterBilinear);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFitW * kFitH * 4);
}

BENCHMARK(BM_LetterboxScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvArgbScaleBilinear)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_LetterboxScale", "BM_LibyuvArgbScaleBilinear");

// Frames come at most 20 a second at the default settings: the recorder's
// clock (its thread's timer manager's) moves 50 ms a frame, so its
// timestamps are those of a real recording, and the baseline gets the same.
constexpr int64_t kFrameTicks = 50 * plat::kTicksPerMs;

int64_t framePts(int64_t index) { return 30 * index * kFrameTicks / plat::kTicksPerSecond; }

class SteppedClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return plat::timeNow(); }
  int64_t now = 0;
};

// A recorded 1080p frame at the default settings, into a file in the
// temporary folder; the limit itself is off so that every frame is taken.
void BM_RecordFrame1080p(benchmark::State& state) {
  plat::Configuration::global()->set("SessionRecordEncodingFrameRate", "0",
                                     plat::kPriorityPreference);
  std::unique_ptr<ManagedPixelBuffer> frames[2] = {picture(1920, 1080, 0), picture(1920, 1080, 8)};
  const std::string path =
      std::string(plat::tempDir()) + "/recorder-bench-" + std::to_string(::getpid()) + ".webm";
  {
    SteppedClock clock;
    plat::TimerManager timers(true, &clock);
    screenrecorder::ScreenRecorder rec;
    rec.startRecording(path.c_str());
    // The first frame sets up the encoder and the file: not a frame's cost.
    rec.recordFrame(*frames[1], false);
    int n = 0;
    for (auto _ : state) {
      clock.now += kFrameTicks;
      rec.recordFrame(*frames[n++ & 1], false);
    }
    rec.stopRecording();
  }
  ::unlink(path.c_str());
  plat::Configuration::global()
      ->get("SessionRecordEncodingFrameRate")
      ->unset(plat::kPriorityPreference);
  state.counters["budget_ms"] = 50;
}

// libvpx alone on the same frames, already in I420, with the recorder's
// settings.
void BM_VpxEncodeI420_1080p(benchmark::State& state) {
  vpx_codec_enc_cfg_t cfg{};
  vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &cfg, 0);
  cfg.g_w = 1920;
  cfg.g_h = 1080;
  cfg.g_timebase = {1, 30};
  cfg.g_profile = 0;
  cfg.rc_target_bitrate = 200;
  cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
  vpx_codec_ctx_t codec;
  vpx_codec_enc_init(&codec, vpx_codec_vp9_cx(), &cfg, 0);
  vpx_codec_control(&codec, VP8E_SET_CQ_LEVEL, 50);
  vpx_codec_control(&codec, VP8E_SET_CPUUSED, 5);
  vpx_image_t* images[2];
  rfb::ColorConverter conv(0);
  conv.setSize(plat::Point(1920, 1080));
  for (int i = 0; i < 2; i++) {
    images[i] = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, 1920, 1080, 4);
    auto pb = picture(1920, 1080, 8 * i);
    rfb::ColorConverter::Planes p{images[i]->planes[0], images[i]->stride[0], images[i]->planes[1],
                                  images[i]->stride[1], images[i]->planes[2], images[i]->stride[2]};
    conv.convert(*pb, p);
  }
  // As for the recorder: the first frame is not timed.
  vpx_codec_encode(&codec, images[1], 0, 1, VPX_EFLAG_FORCE_KF, VPX_DL_REALTIME);
  vpx_codec_iter_t first = nullptr;
  while (vpx_codec_get_cx_data(&codec, &first)) {
  }
  // The recorder's frames in its order: index n is the other picture
  // than n - 1, key frames every 30.
  int64_t n = 1;
  for (auto _ : state) {
    vpx_codec_encode(&codec, images[(n - 1) & 1], framePts(n), 1,
                     n % 30 == 0 ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME);
    n++;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter))
      benchmark::DoNotOptimize(pkt);
  }
  for (vpx_image_t* img : images) vpx_img_free(img);
  vpx_codec_destroy(&codec);
  state.counters["budget_ms"] = 50;
}

BENCHMARK(BM_RecordFrame1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VpxEncodeI420_1080p)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_RecordFrame1080p", "BM_VpxEncodeI420_1080p");

}  // namespace
