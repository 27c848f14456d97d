#include "aud/AudioSamples.h"

#include <cmath>
#include <cstring>

#include "aud/SampleAccess.h"
#include "plat/Assert.h"
#include "rdr/InStream.h"

namespace aud {

using sample::dispatch;
using sample::forBlocks;
using sample::load;
using sample::store;
using sample::V4f;
// Doubles stay inside one function: passed as such, 32-byte vectors
// would cross the ABI that differs without AVX.
using V4d = double __attribute__((vector_size(32)));

namespace {

int32_t samplesOf(const AudioFormat& f, int frames) {
  if (frames <= 0 || f.channels <= 0) return 0;
  int64_t n = int64_t(frames) * f.channels;
  PLAT_ASSERT(n * f.bytesPerSample() <= INT32_MAX);
  return static_cast<int32_t>(n);
}

constexpr float kSilenceLimit = 4.578e-5f;

}  // namespace

float channelLevel(const AudioFormat& format, const void* data, int frames, int channel) {
  if (frames <= 0 || channel < 0 || channel >= format.channels) return 0.0f;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  double sum = 0.0;
  int c = format.channels;
  bool ok = dispatch(format.sampleType(), [&]<SampleType T>() {
    for (int32_t i = 0; i < frames; i++) {
      double v = load<T>(p, i * c + channel);
      sum += v * v;
    }
  });
  if (!ok) return 0.0f;
  return static_cast<float>(std::sqrt(sum / frames));
}

bool isSilent(const AudioFormat& format, const void* data, int frames) {
  SampleType t = format.sampleType();
  if (t == SampleType::kNone) return false;
  int32_t n = samplesOf(format, frames);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (t != SampleType::kFloat) {
    int64_t bytes = n * format.bytesPerSample();
    uint8_t any = 0;
    for (int64_t i = 0; i < bytes; i++) any |= p[i];
    return any == 0;
  }
  for (int32_t k = 0; k < n; k++)
    if (!(std::fabs(load<SampleType::kFloat>(p, k)) <= kSilenceLimit)) return false;
  return true;
}

void fillSilence(const AudioFormat& format, void* data, int frames) {
  if (format.sampleType() == SampleType::kNone) return;
  std::memset(data, 0, static_cast<size_t>(samplesOf(format, frames) * format.bytesPerSample()));
}

void readL16Channel(const AudioFormat& format, void* dest, int frames, rdr::InStream& is,
                    int channel, float gain) {
  if (frames <= 0 || channel < 0 || channel >= format.channels) return;
  uint8_t* p = static_cast<uint8_t*>(dest);
  int c = format.channels;
  dispatch(format.sampleType(), [&]<SampleType T>() {
    if (std::fabs(static_cast<double>(gain)) < 0.005) {
      for (int32_t i = 0; i < frames; i++) store<T>(p, i * c + channel, 0.0f);
      return;
    }
    for (int32_t i = 0; i < frames; i++) {
      float x = static_cast<float>(is.readS16()) * sample::kFrom16 * gain;
      store<T>(p, i * c + channel, x);
    }
  });
}

void fadeIn(const AudioFormat& format, void* data, int frames) {
  int32_t n = samplesOf(format, frames);
  uint8_t* p = static_cast<uint8_t*>(data);
  float total = static_cast<float>(n);
  dispatch(format.sampleType(), [&]<SampleType T>() {
    forBlocks<T>(
        n,
        [&](int32_t k) {
          V4f t = __builtin_convertvector(sample::iota4(k), V4f) / total;
          sample::store4<T>(p, k, sample::load4<T>(p, k) * t);
        },
        [&](int32_t k) { store<T>(p, k, load<T>(p, k) * (static_cast<float>(k) / total)); });
  });
}

void crossFade(const AudioFormat& format, void* dest, const void* source, int frames) {
  int32_t n = samplesOf(format, frames);
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  double total = static_cast<double>(n);
  dispatch(format.sampleType(), [&]<SampleType T>() {
    forBlocks<T>(
        n,
        [&](int32_t k) {
          V4d t = __builtin_convertvector(sample::iota4(k), V4d) / total;
          V4d v = __builtin_convertvector(sample::load4<T>(s, k), V4d) * t +
                  __builtin_convertvector(sample::load4<T>(d, k), V4d) * (1.0 - t);
          sample::store4<T>(d, k, __builtin_convertvector(v, V4f));
        },
        [&](int32_t k) {
          double t = static_cast<double>(k) / total;
          double v = static_cast<double>(load<T>(s, k)) * t +
                     static_cast<double>(load<T>(d, k)) * (1.0 - t);
          store<T>(d, k, static_cast<float>(v));
        });
  });
}

const void* trimBlock(plat::MBuf& work, const AudioFormat& format, int limit, const void* data,
                      int* frames, int* drop) {
  int f = *frames;
  int d = *drop;
  if (d > limit || (d >= f && isSilent(format, data, f))) {
    *drop = f;
    *frames = 0;
    return nullptr;
  }
  int t = d < f / 2 ? d : f / 2;
  if (t < 0) t = 0;
  int bpf = format.bytesPerFrame();
  int64_t need = int64_t(f - t) * bpf;
  if (work.size() < need) work.assign(0, nullptr, static_cast<int32_t>(need));
  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (need > 0) std::memcpy(work.data(), src, static_cast<size_t>(need));
  crossFade(format, work.data() + int64_t(f - 2 * t) * bpf, src + int64_t(f - t) * bpf, t);
  *drop = t;
  *frames = f - t;
  return work.data();
}

}  // namespace aud
