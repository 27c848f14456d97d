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

#if defined(__x86_64__)
// The squares of one channel's 16-bit samples, mono or stereo, sixteen
// samples a step: the other channel's lanes are cleared, each square is a
// 32-bit lane of a multiply-add (at most 2^30), widened before it is added.
// Returns the frames done; their sum is added to squares.
template <SampleType T>
QTM_AUD_AVX2 int32_t squares16Avx2(const uint8_t* p, int32_t frames, int c, int channel,
                                   int64_t& squares) {
  const int32_t perStep = 16 / c;
  const __m256i keep = c == 1 ? _mm256_set1_epi32(-1)
                              : _mm256_set1_epi32(channel == 0 ? 0x0000ffff : int32_t(0xffff0000));
  __m256i acc = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + perStep <= frames; i += perStep) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + size_t(i) * size_t(c) * 2));
    if constexpr (T == SampleType::kS16BE)
      v = _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
    v = _mm256_and_si256(v, keep);
    const __m256i sq = _mm256_madd_epi16(v, v);
    acc = _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(sq)));
    acc = _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(sq, 1)));
  }
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
  squares += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  return i;
}
#endif

float channelLevel(const AudioFormat& format, const void* data, int frames, int channel) {
  if (frames <= 0 || channel < 0 || channel >= format.channels) return 0.0f;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  double sum = 0.0;
  int c = format.channels;
  bool ok = dispatch(format.sampleType(), [&]<SampleType T>() {
    if constexpr (T == SampleType::kS16LE || T == SampleType::kS16BE) {
      // A 16-bit sample's square is an integer times 2^-30, and below 2^23
      // frames so is every partial sum, exactly, in any order: the integer
      // sum scaled once is the double sum to the bit, without its chain of
      // dependent additions (the receiver measures every packet).
      if (frames < (1 << 23)) {
        int64_t squares = 0;
        int32_t i = 0;
#if defined(__x86_64__)
        if ((c == 1 || c == 2) && sample::hasAvx2())
          i = squares16Avx2<T>(p, frames, c, channel, squares);
#endif
        for (; i < frames; i++) {
          const int32_t v = sample::loadRaw<T>(p, i * c + channel) >> 8;
          squares += int64_t(v) * v;
        }
        sum = static_cast<double>(squares) * 0x1p-30;
        return;
      }
    }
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

#if defined(__x86_64__)
// The AVX2 forms of the loops below, eight samples a step, the rest left to
// them; they return where they stopped.
//
// Float samples take the ramp k / n without a division: below 2^24 samples
// it is k times the double reciprocal of n, rounded to float. That product
// is within 2^-52 of k / n, relative; a float rounding boundary (a midpoint
// between floats below 1) lies at least 2^-25 / n from k / n, relative, as
// k 2^(24-e) - (2j+1) n is a non-zero integer (k / n would need a
// denominator of 2^25 or more to be one): so both round alike. 16-bit
// samples divide: their two conversions already fill the converting units
// the reciprocal form would need.
template <SampleType T>
QTM_AUD_AVX2 int32_t fadeInAvx2(uint8_t* p, int32_t n) {
  int32_t k = 0;
  if (n >= (1 << 24)) return 0;
  if constexpr (T == SampleType::kFloat) {
    const __m256d inv = _mm256_set1_pd(1.0 / static_cast<double>(n));
    const __m256d step = _mm256_set1_pd(8);
    __m256d k0 = _mm256_setr_pd(0, 1, 2, 3), k1 = _mm256_setr_pd(4, 5, 6, 7);
    for (; k + 8 <= n; k += 8) {
      const __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(k1, inv)),
                                       _mm256_cvtpd_ps(_mm256_mul_pd(k0, inv)));
      sample::store8<T>(p, k, _mm256_mul_ps(sample::load8<T>(p, k), t));
      k0 = _mm256_add_pd(k0, step);
      k1 = _mm256_add_pd(k1, step);
    }
  } else if constexpr (sample::kHasVector<T>) {
    // Counting in floats is exact below 2^24.
    const __m256 div = _mm256_set1_ps(static_cast<float>(n)), step = _mm256_set1_ps(8);
    __m256 kv = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    for (; k + 8 <= n; k += 8) {
      const __m256 t = _mm256_div_ps(kv, div);
      sample::store8<T>(p, k, _mm256_mul_ps(sample::load8<T>(p, k), t));
      kv = _mm256_add_ps(kv, step);
    }
  }
  return k;
}

// One half of eight samples in doubles: s * t + d * (1 - t), each step
// rounded as the scalar form rounds it.
QTM_AUD_AVX2 inline __m128 crossFade4(__m128 s, __m128 d, __m256d t) {
  const __m256d a = _mm256_mul_pd(_mm256_cvtps_pd(s), t);
  const __m256d b = _mm256_mul_pd(_mm256_cvtps_pd(d), _mm256_sub_pd(_mm256_set1_pd(1.0), t));
  return _mm256_cvtpd_ps(_mm256_add_pd(a, b));
}

template <SampleType T>
QTM_AUD_AVX2 int32_t crossFadeAvx2(uint8_t* d, const uint8_t* s, int32_t n, double total) {
  int32_t k = 0;
  if constexpr (sample::kHasVector<T>) {
    const __m256d div = _mm256_set1_pd(total), step = _mm256_set1_pd(8);
    __m256d k0 = _mm256_setr_pd(0, 1, 2, 3), k1 = _mm256_setr_pd(4, 5, 6, 7);
    for (; k + 8 <= n; k += 8) {
      const __m256 sv = sample::load8<T>(s, k), dv = sample::load8<T>(d, k);
      const __m128 lo = crossFade4(_mm256_castps256_ps128(sv), _mm256_castps256_ps128(dv),
                                   _mm256_div_pd(k0, div));
      const __m128 hi = crossFade4(_mm256_extractf128_ps(sv, 1), _mm256_extractf128_ps(dv, 1),
                                   _mm256_div_pd(k1, div));
      sample::store8<T>(d, k, _mm256_set_m128(hi, lo));
      k0 = _mm256_add_pd(k0, step);
      k1 = _mm256_add_pd(k1, step);
    }
  }
  return k;
}
#endif

void fadeIn(const AudioFormat& format, void* data, int frames) {
  int32_t n = samplesOf(format, frames);
  uint8_t* p = static_cast<uint8_t*>(data);
  float total = static_cast<float>(n);
  dispatch(format.sampleType(), [&]<SampleType T>() {
#if defined(__x86_64__)
    if (sample::hasAvx2()) {
      const int32_t done = fadeInAvx2<T>(p, n);
      for (int32_t k = done; k < n; k++)
        store<T>(p, k, load<T>(p, k) * (static_cast<float>(k) / total));
      return;
    }
#endif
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
  auto one = [&]<SampleType T>(int32_t k) {
    double t = static_cast<double>(k) / total;
    double v =
        static_cast<double>(load<T>(s, k)) * t + static_cast<double>(load<T>(d, k)) * (1.0 - t);
    store<T>(d, k, static_cast<float>(v));
  };
  dispatch(format.sampleType(), [&]<SampleType T>() {
#if defined(__x86_64__)
    if (sample::hasAvx2()) {
      for (int32_t k = crossFadeAvx2<T>(d, s, n, total); k < n; k++) one.template operator()<T>(k);
      return;
    }
#endif
    forBlocks<T>(
        n,
        [&](int32_t k) {
          V4d t = __builtin_convertvector(sample::iota4(k), V4d) / total;
          V4d v = __builtin_convertvector(sample::load4<T>(s, k), V4d) * t +
                  __builtin_convertvector(sample::load4<T>(d, k), V4d) * (1.0 - t);
          sample::store4<T>(d, k, __builtin_convertvector(v, V4f));
        },
        [&](int32_t k) { one.template operator()<T>(k); });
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
