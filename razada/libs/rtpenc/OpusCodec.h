#pragma once

#include <cstdint>

#include "aud/AudioFormat.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "rtp/AudioCodecs.h"

struct OpusDecoder;

namespace plat {
class EnumParameter;
}

namespace rtp {

// An error code of libopus: "<operation>: <library text> (<code>)".
class OpusException : public plat::Exception {
 public:
  OpusException(const char* operation, int code);
  ~OpusException() override;
  int code() const { return code_; }

 private:
  int code_;
};

// What the viewer asks for in offers and answers alike.
constexpr const char* kOpusReceiveParams = "stereo=1;useinbandfec=1;usedtx=1";
// The most one Opus packet decodes to: 120 ms at 48000 Hz.
constexpr uint32_t kOpusMaxTicks = 5760;

// _OpusEnable: whether audio captured with this many channels may be sent as
// Opus. The viewer only receives; a sending side offers with it.
plat::EnumParameter& opusEnableParam();
bool opusSendingAllowed(int captureChannels);
// ";sprop-stereo=%d;sprop-maxcapturerate=%d" for a capture format.
std::string opusSpropParams(const aud::AudioFormat& capture);
// A gap of lost ticks as the Opus frame duration that conceals it (2.5 to 60 ms).
uint32_t opusConcealTicks(uint32_t lost);

class AudioDecoderOpus : public AudioDecoder {
 public:
  explicit AudioDecoderOpus(const SdpFormat& format);
  ~AudioDecoderOpus() override;

  const aud::AudioFormat& format() const override { return fmt_; }
  const uint8_t* decode(size_t length, const uint8_t* data, uint32_t& ticks,
                        uint32_t& lostTicks) override;
  uint32_t ticks(size_t length, const uint8_t* data) override;

 private:
  aud::AudioFormat fmt_;
  OpusDecoder* dec_ = nullptr;
  plat::MBuf out_;
};

class AudioDecoderFactoryOpus : public AudioDecoderFactory, public AudioCodecInfo {
 public:
  AudioCodecInfo& info() override { return *this; }
  std::unique_ptr<AudioDecoder> create(const SdpFormat& format) override;

  const char* name() const override { return "opus"; }
  void addOffer(SdpMedia& media, int32_t& nextPayloadType) override;
  void offerFormat(const SdpFormat& format, SdpMedia& media, int32_t& nextPayloadType) override;
  bool accept(const SdpFormat& offered, SdpFormat& answer) override;
};

}  // namespace rtp
