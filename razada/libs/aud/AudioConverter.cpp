#include "aud/AudioConverter.h"

#include <speex/speex_resampler.h>

#include <cmath>
#include <cstring>

#include "aud/SampleAccess.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"

namespace aud {

using sample::dispatch;

namespace {

plat::IntParameter gQuality("AudioResampleQuality",
                            "Quality level for resampling operations: -1 to use linear "
                            "interpolation, 0 to 10 to use the libspeexdsp resampler (Julius O. "
                            "Smith method)",
                            3, true, nullptr, -1, 10);

constexpr int32_t kMinWork = 1000;

uint8_t* grow(plat::MBuf& buf, int64_t bytes) {
  PLAT_ASSERT(bytes >= 0 && bytes <= INT32_MAX);
  if (buf.size() < bytes)
    buf.assign(0, nullptr, bytes > kMinWork ? static_cast<int32_t>(bytes) : kMinWork);
  return buf.data();
}

AudioFormat floatOf(const AudioFormat& f) {
  AudioFormat r = f;
  r.depth = 32;
  r.coding = AudioFormat::kFloat;
  return r;
}

#if defined(__x86_64__)
// Eight samples a step; returns where it stopped.
template <SampleType F, SampleType T>
QTM_AUD_AVX2 int32_t convertAvx2(const uint8_t* s, uint8_t* d, int32_t n) {
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) sample::store8<T>(d, k, sample::load8<F>(s, k));
  return k;
}
#endif

}  // namespace

plat::IntParameter& AudioConverter::qualityParam() { return gQuality; }

void AudioConverter::convertSamples(SampleType from, SampleType to, const void* src, void* dst,
                                    int64_t samples) {
  PLAT_ASSERT(samples >= 0 && samples * 4 <= INT32_MAX);
  int32_t n = static_cast<int32_t>(samples);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  dispatch(from, [&]<SampleType F>() {
    dispatch(to, [&]<SampleType T>() {
      if constexpr (F == T) {
        std::memcpy(
            d, s,
            static_cast<size_t>(n * ((F == SampleType::kFloat)                              ? 4
                                     : (F == SampleType::kS24BE || F == SampleType::kS24LE) ? 3
                                                                                            : 2)));
      } else if constexpr (sample::isInt(F) && sample::isInt(T)) {
        for (int32_t k = 0; k < n; k++) sample::storeRaw<T>(d, k, sample::loadRaw<F>(s, k));
      } else {
        int32_t k = 0;
#if defined(__x86_64__)
        if constexpr (sample::kHasVector<F> && sample::kHasVector<T>)
          if (sample::hasAvx2()) k = convertAvx2<F, T>(s, d, n);
#endif
        if constexpr (sample::kHasVector<F> && sample::kHasVector<T>)
          for (; k + 8 <= n; k += 8) {
            sample::store4<T>(d, k, sample::load4<F>(s, k));
            sample::store4<T>(d, k + 4, sample::load4<F>(s, k + 4));
          }
        for (; k < n; k++) sample::store<T>(d, k, sample::load<F>(s, k));
      }
    });
  });
}

AudioConverter::AudioConverter(const AudioFormat& in, const AudioFormat& out, int quality)
    : in_(in),
      out_(out),
      quality_(quality == kQualityFromSetting ? static_cast<int>(gQuality) : quality) {
  for (const AudioFormat* f : {&in, &out}) {
    if (!f->isConvertible()) {
      char text[AudioFormat::kTextSize];
      throw plat::ExceptionFmt("Unsupported audio format: %s", f->toString(text));
    }
  }
  if (!in.equalChannels(out)) {
    mix_ = true;
    mixer_.build(in, out);
  }
}

AudioConverter::~AudioConverter() {
  if (speex_) speex_resampler_destroy(speex_);
}

bool AudioConverter::needsProcessing(const AudioFormat& in, const AudioFormat& out) {
  if (in.sampleRate != out.sampleRate) return true;
  if (in.equalChannels(out)) return false;
  ChannelMixer mixer;
  mixer.build(in, out);
  return !mixer.hasSelection();
}

void AudioConverter::reset() {
  pos_ = 0.0;
  std::fill(saved_.begin(), saved_.end(), 0.0f);
  if (speex_) {
    int err = speex_resampler_reset_mem(speex_);
    PLAT_ASSERT(err == RESAMPLER_ERR_SUCCESS);
  }
}

const void* AudioConverter::convert(const void* in, int frames, int* outFrames) {
  *outFrames = frames;
  if (in_ == out_ || frames <= 0) {
    *outFrames = frames < 0 ? 0 : frames;
    return in;
  }
  AudioFormat w = in_;
  const uint8_t* p = static_cast<const uint8_t*>(in);
  int n = frames;
  bool resampling = in_.sampleRate != out_.sampleRate;
  if (in_.channels > out_.channels) {
    p = remix(w, p, n);
    if (resampling) p = resample(w, p, n, &n);
  } else {
    if (resampling) p = resample(w, p, n, &n);
    p = remix(w, p, n);
  }
  p = toType(w, out_, p, n);
  *outFrames = n;
  return p;
}

const uint8_t* AudioConverter::toType(const AudioFormat& from, const AudioFormat& to,
                                      const uint8_t* src, int frames) {
  PLAT_ASSERT(from.equalChannels(to));
  PLAT_ASSERT(from.sampleRate == to.sampleRate);
  if (frames == 0 || (from.depth == to.depth && from.coding == to.coding)) return src;
  int64_t n = int64_t(frames) * from.channels;
  uint8_t* dst = grow(typeBuf_, n * to.bytesPerSample());
  convertSamples(from.sampleType(), to.sampleType(), src, dst, n);
  return dst;
}

const uint8_t* AudioConverter::remix(AudioFormat& w, const uint8_t* src, int frames) {
  if (!mix_) return src;
  int ic = mixer_.inChannels();
  int oc = mixer_.outChannels();
  if (mixer_.hasSelection()) {
    int bps = static_cast<int>(w.bytesPerSample());
    uint8_t* dst = grow(remixBuf_, int64_t(frames) * oc * bps);
    const int32_t* map = mixer_.selection();
    for (int64_t f = 0; f < frames; f++) {
      const uint8_t* s = src + f * ic * bps;
      uint8_t* d = dst + f * oc * bps;
      for (int o = 0; o < oc; o++) {
        if (map[o] < 0)
          std::memset(d + o * bps, 0, static_cast<size_t>(bps));
        else
          std::memcpy(d + o * bps, s + map[o] * bps, static_cast<size_t>(bps));
      }
    }
    src = dst;
  } else {
    AudioFormat fw = floatOf(w);
    const float* s = reinterpret_cast<const float*>(toType(w, fw, src, frames));
    float* d = reinterpret_cast<float*>(grow(remixBuf_, int64_t(frames) * oc * 4));
    const float* m = mixer_.matrix();
    for (int64_t f = 0; f < frames; f++) {
      const float* sf = s + f * ic;
      float* df = d + f * oc;
      for (int o = 0; o < oc; o++) {
        float sum = 0.0f;
        for (int i = 0; i < ic; i++) {
          float g = m[o * ic + i];
          if (g != 0.0f) sum += g * sf[i];
        }
        df[o] = sum;
      }
    }
    w = fw;
    src = reinterpret_cast<const uint8_t*>(d);
  }
  w.channels = out_.channels;
  std::memcpy(w.layout, out_.layout, sizeof w.layout);
  return src;
}

const uint8_t* AudioConverter::resample(AudioFormat& w, const uint8_t* src, int frames,
                                        int* outFrames) {
  AudioFormat fw = floatOf(w);
  const float* f = reinterpret_cast<const float*>(toType(w, fw, src, frames));
  const uint8_t* r;
  if (quality_ < 0)
    r = resampleLinear(w.channels, double(in_.sampleRate) / double(out_.sampleRate), f, frames,
                       outFrames);
  else
    r = resampleSpeex(w.channels, in_.sampleRate, out_.sampleRate, f, frames, outFrames);
  w = fw;
  w.sampleRate = out_.sampleRate;
  return r;
}

const uint8_t* AudioConverter::resampleLinear(int c, double s, const float* src, int n,
                                              int* outFrames) {
  if (n == 0) {
    *outFrames = 0;
    return reinterpret_cast<const uint8_t*>(src);
  }
  if (static_cast<int>(saved_.size()) < c) saved_.resize(static_cast<size_t>(c), 0.0f);
  double p = pos_;
  // Output frames before input frame 0 (between the saved frame and it).
  int64_t b = p < 0 ? static_cast<int64_t>(std::ceil(-p / s)) : 0;
  while (b > 0 && std::floor((b - 1) * s + p) >= 0) b--;
  while (std::floor(b * s + p) < 0) b++;
  int64_t m = static_cast<int64_t>(std::ceil((n - 1 - p) / s)) - 1;
  if (m < b) m = b;
  while (m > b && std::floor((m - 1) * s + p) + 1 >= n) m--;
  while (std::floor(m * s + p) + 1 < n) m++;
  float* out = reinterpret_cast<float*>(grow(resampleBuf_, m * c * 4));
  const float* saved = saved_.data();
  for (int64_t i = 0; i < m; i++) {
    double x = i * s + p;
    double k = std::floor(x);
    double fr = x - k;
    int64_t ki = static_cast<int64_t>(k);
    const float* a = ki < 0 ? saved : src + ki * c;
    const float* bb = src + (ki + 1) * c;
    for (int ch = 0; ch < c; ch++)
      out[i * c + ch] = static_cast<float>(a[ch] * (1.0 - fr) + bb[ch] * fr);
  }
  pos_ = m * s + p - n;
  std::memcpy(saved_.data(), src + int64_t(n - 1) * c, static_cast<size_t>(c) * 4);
  *outFrames = static_cast<int>(m);
  return reinterpret_cast<const uint8_t*>(out);
}

const uint8_t* AudioConverter::resampleSpeex(int c, uint32_t inRate, uint32_t outRate,
                                             const float* src, int n, int* outFrames) {
  if (!speex_) {
    int err = 0;
    speex_ = speex_resampler_init(static_cast<spx_uint32_t>(c), inRate, outRate, quality_, &err);
    if (!speex_)
      throw plat::ExceptionFmt("speex_resampler_init: %s (%d)", speex_resampler_strerror(err), err);
  }
  if (n == 0) {
    *outFrames = 0;
    return reinterpret_cast<const uint8_t*>(src);
  }
  uint64_t room = uint64_t(n) * outRate / inRate + 128;
  float* out = reinterpret_cast<float*>(grow(resampleBuf_, static_cast<int64_t>(room) * c * 4));
  spx_uint32_t inLen = static_cast<spx_uint32_t>(n);
  spx_uint32_t outLen = static_cast<spx_uint32_t>(room);
  int err = speex_resampler_process_interleaved_float(speex_, src, &inLen, out, &outLen);
  if (err != RESAMPLER_ERR_SUCCESS)
    throw plat::ExceptionFmt("speex_resampler_process_interleaved_float: %s (%d)",
                             speex_resampler_strerror(err), err);
  PLAT_ASSERT(inLen == static_cast<unsigned>(n));
  *outFrames = static_cast<int>(outLen);
  return reinterpret_cast<const uint8_t*>(out);
}

}  // namespace aud
