#pragma once

#include <cstdint>
#include <vector>

#include "aud/AudioFormat.h"
#include "aud/ChannelMixer.h"
#include "plat/MBuf.h"

struct SpeexResamplerState_;

namespace plat {
class IntParameter;
}

namespace aud {

// Converts one continuous stream of blocks from one format to another:
// channel layout, sample rate, depth and coding. The resampler keeps its
// position and history from block to block.
class AudioConverter {
 public:
  // Quality taken from AudioResampleQuality at construction.
  static constexpr int kQualityFromSetting = -2;

  // Both formats must be convertible (AudioFormat::isConvertible); anything
  // else throws plat::Exception "Unsupported audio format: <text>".
  AudioConverter(const AudioFormat& in, const AudioFormat& out, int quality = kQualityFromSetting);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // One block; *outFrames gets the frames returned. The result is the input
  // itself or one of the converter's buffers, valid until the next call.
  // speexdsp errors throw plat::Exception with the state kept.
  const void* convert(const void* in, int frames, int* outFrames);
  // Forgets the resampler's history.
  void reset();

  // Rates differ, or the layouts need gains other than 0 and 1.
  static bool needsProcessing(const AudioFormat& in, const AudioFormat& out);
  // Every pair of the five sample types, samples counted over all channels.
  static void convertSamples(SampleType from, SampleType to, const void* src, void* dst,
                             int64_t samples);

  const AudioFormat& inFormat() const { return in_; }
  const AudioFormat& outFormat() const { return out_; }
  int quality() const { return quality_; }
  bool hasSpeexState() const { return speex_ != nullptr; }
  // Linear resampling's carried position, in input frames.
  double position() const { return pos_; }

  static plat::IntParameter& qualityParam();

 private:
  const uint8_t* toType(const AudioFormat& from, const AudioFormat& to, const uint8_t* src,
                        int frames);
  const uint8_t* resample(AudioFormat& w, const uint8_t* src, int frames, int* outFrames);
  const uint8_t* remix(AudioFormat& w, const uint8_t* src, int frames);
  const uint8_t* resampleLinear(int channels, double step, const float* src, int frames,
                                int* outFrames);
  const uint8_t* resampleSpeex(int channels, uint32_t inRate, uint32_t outRate, const float* src,
                               int frames, int* outFrames);

  AudioFormat in_;
  AudioFormat out_;
  bool mix_ = false;
  ChannelMixer mixer_;
  int quality_;
  plat::MBuf typeBuf_;
  plat::MBuf remixBuf_;
  plat::MBuf resampleBuf_;
  double pos_ = 0.0;
  std::vector<float> saved_;
  SpeexResamplerState_* speex_ = nullptr;
};

}  // namespace aud
