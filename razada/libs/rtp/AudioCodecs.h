#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aud/AudioFormat.h"
#include "plat/Exception.h"
#include "rtp/SdpMedia.h"

namespace rtp {

// What one audio codec says in SDP. The viewer only receives, so the
// capture format and can-send arguments of a sending side are not here.
class AudioCodecInfo {
 public:
  // The encoding name ("opus", "L16"), or null for the registry itself.
  virtual const char* name() const = 0;
  virtual void addOffer(SdpMedia& media, int32_t& nextPayloadType) = 0;
  virtual void offerFormat(const SdpFormat& format, SdpMedia& media, int32_t& nextPayloadType) = 0;
  virtual bool accept(const SdpFormat& offered, SdpFormat& answer) = 0;
  virtual ~AudioCodecInfo();
};

// A codec's settings, copied from the format it was made for.
class AudioCodec {
 public:
  explicit AudioCodec(const SdpFormat& format) : format_(format) {}
  virtual ~AudioCodec();
  const SdpFormat& sdpFormat() const { return format_; }

 protected:
  SdpFormat format_;
};

class AudioDecoder : public AudioCodec {
 public:
  using AudioCodec::AudioCodec;
  // The format of what decode returns.
  virtual const aud::AudioFormat& format() const = 0;
  // Decodes one payload after lostTicks missing ticks: on return ticks is the
  // payload's count and lostTicks the concealment made, which comes first in
  // the result. The result stays the decoder's until the next call.
  virtual const uint8_t* decode(size_t length, const uint8_t* data, uint32_t& ticks,
                                uint32_t& lostTicks) = 0;
  virtual uint32_t ticks(size_t length, const uint8_t* data) = 0;
};

class AudioCodecFactory {
 public:
  const char* name() { return info().name(); }
  virtual AudioCodecInfo& info() = 0;
  virtual ~AudioCodecFactory();
};

class AudioDecoderFactory : public AudioCodecFactory {
 public:
  virtual std::unique_ptr<AudioDecoder> create(const SdpFormat& format) = 0;
};

class BadAudioCodec : public plat::Exception {
 public:
  explicit BadAudioCodec(const char* name);
  ~BadAudioCodec() override;
};

// The registered codecs, answering for all of them together.
class AudioCodecMgr : public AudioCodecInfo {
 public:
  void registerFactory(AudioCodecFactory* factory, bool add);
  // The first factory of that exact name; BadAudioCodec when none.
  AudioCodecFactory* findFactory(const char* name) const;
  bool haveFactories() const { return !factories_.empty(); }

  const char* name() const override { return nullptr; }
  void addOffer(SdpMedia& media, int32_t& nextPayloadType) override;
  void offerFormat(const SdpFormat& format, SdpMedia& media, int32_t& nextPayloadType) override;
  bool accept(const SdpFormat& offered, SdpFormat& answer) override;

 protected:
  std::vector<AudioCodecFactory*> factories_;
};

// The process's decoders; filled while the program starts, then only read.
class AudioDecoderMgr : public AudioCodecMgr {
 public:
  static AudioDecoderMgr& instance();
};

// Registers the process's audio decoders with AudioDecoderMgr, once, before
// any session exists; later calls do nothing: Opus, then "L16" and "L24".
// Defined by rtpenc, which holds the codecs.
void registerAudioDecoders();

}  // namespace rtp
