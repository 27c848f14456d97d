#pragma once

#include <cstdint>

#include "aud/AudioFormat.h"
#include "plat/MBuf.h"
#include "rdr/PseudoRandomStream.h"
#include "rtp/AudioCodecs.h"

namespace rtp {

// Big-endian linear PCM ("L16", "L24"). Lost ticks are filled with noise at
// the loudness of the last 15 ms received, falling by 8 % a millisecond.
class AudioDecoderPcm : public AudioDecoder {
 public:
  // The most concealment one call makes, in milliseconds: a gap the peer's
  // timestamps claim beyond it is not played back as noise.
  static constexpr int kMaxConcealMs = 1000;

  AudioDecoderPcm(const SdpFormat& format, int depth);

  const aud::AudioFormat& format() const override { return fmt_; }
  // A lostTicks that is not positive as a signed count generates nothing.
  const uint8_t* decode(size_t length, const uint8_t* data, uint32_t& ticks,
                        uint32_t& lostTicks) override;
  uint32_t ticks(size_t length, const uint8_t* data) override;

  float level(int channel) const { return levels_[channel]; }

 private:
  aud::AudioFormat fmt_;
  plat::MBuf out_;
  float levels_[aud::AudioFormat::kMaxDefaultChannels] = {};
  rdr::PseudoRandomStream noise_{42, true};
};

class AudioDecoderFactoryPcm : public AudioDecoderFactory, public AudioCodecInfo {
 public:
  explicit AudioDecoderFactoryPcm(int depth);

  AudioCodecInfo& info() override { return *this; }
  std::unique_ptr<AudioDecoder> create(const SdpFormat& format) override;

  const char* name() const override { return name_; }
  // Without a capture format: "L16" offers 48000 Hz stereo and mono; "L24" nothing.
  void addOffer(SdpMedia& media, int32_t& nextPayloadType) override;
  void offerFormat(const SdpFormat& format, SdpMedia& media, int32_t& nextPayloadType) override;
  // Any rate; the channel count, when given, is 1 to 6.
  bool accept(const SdpFormat& offered, SdpFormat& answer) override;

 private:
  int depth_;
  char name_[8] = {};
};

}  // namespace rtp
