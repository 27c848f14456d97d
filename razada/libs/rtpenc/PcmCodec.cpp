/*
 * Passes big-endian PCM payloads on without converting them, and puts fading noise in front of a
 * packet that follows a gap. Each decode ends by measuring the loudness of its packet, and the
 * next decode that finds a gap starts its noise from that level, so the calls must come in stream
 * order. The factory writes and checks the matching entries of session descriptions.
 */
#include "rtpenc/PcmCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "aud/AudioSamples.h"
#include "plat/Assert.h"

namespace rtp {

AudioDecoderPcm::AudioDecoderPcm(const SdpFormat& format, int depth) : AudioDecoder(format) {
  // A missing channel count means mono.
  const int channels =
      format.encodingParams ? aud::AudioFormat::parseChannels(format.encodingParams->c_str()) : 1;
  fmt_.sampleRate = static_cast<uint32_t>(std::max(format.clockRate, 0));
  fmt_.setChannels(channels);
  fmt_.depth = static_cast<uint32_t>(depth);
  fmt_.coding = aud::AudioFormat::kBigEndianInt;
}

// Only whole frames are valid: in 16-bit stereo a frame has 4 bytes, so 3840 bytes are 960 ticks
// and 3842 throw.
uint32_t AudioDecoderPcm::ticks(size_t length, const uint8_t*) {
  const size_t bpt = static_cast<size_t>(fmt_.bytesPerFrame());
  if (length % bpt != 0)
    throw plat::AssertionFail("payload.length() % fmt.bytespt() == 0", __FILE__, __LINE__);
  return static_cast<uint32_t>(length / bpt);
}

const uint8_t* AudioDecoderPcm::decode(size_t length, const uint8_t* data, uint32_t& ticks,
                                       uint32_t& lostTicks) {
  ticks = this->ticks(length, data);
  const int64_t rate = fmt_.sampleRate;
  const int bpt = fmt_.bytesPerFrame();
  // A timestamp that went backwards reads as a negative gap.
  const int64_t lost =
      std::clamp<int64_t>(static_cast<int32_t>(lostTicks), 0, rate * kMaxConcealMs / 1000);
  // Reports back what is generated. At 48000 Hz a gap of 96000 is cut to 48000, and 0xFFFFFFFF
  // reads as -1 and becomes 0.
  lostTicks = static_cast<uint32_t>(lost);
  // Without a gap the caller gets its own payload pointer back, valid only as long as that
  // payload.
  const uint8_t* result = data;
  if (lost > 0) {
    const int64_t need = std::max<int64_t>(1000, (static_cast<int64_t>(ticks) + lost) * bpt);
    if (out_.size() < need) out_.assign(0, nullptr, static_cast<int32_t>(need));
    uint8_t* p = out_.data();
    // Works in steps of 10 ms, 480 ticks at 48000 Hz. The minimum of 1 keeps the loop moving at
    // rates below 100.
    const int64_t chunk = std::max<int64_t>(1, rate / 100);
    for (int64_t done = 0; done < lost;) {
      const int n = static_cast<int>(std::min(chunk, lost - done));
      for (int c = 0; c < fmt_.channels; c++) {
        aud::readL16Channel(fmt_, p, n, noise_, c, levels_[c]);
        int64_t ms = n * 1000 / rate;
        if (ms < 2) ms = 1;
        // A full step multiplies the level by 0.92^10, about 0.43; a step shorter than 2 ms counts
        // as one.
        levels_[c] = static_cast<float>(levels_[c] * std::pow(0.92, static_cast<double>(ms)));
      }
      p += static_cast<int64_t>(n) * bpt;
      done += n;
    }
    if (length) std::memcpy(p, data, length);
    result = out_.data();
  }
  // Measured after the concealment, which still needed the previous level. The window is 15 ms,
  // 720 ticks at 48000 Hz, or the whole packet if that is shorter.
  const int w = static_cast<int>(std::min<int64_t>(ticks, rate * 15 / 1000));
  const uint8_t* tail = data + static_cast<size_t>(ticks - w) * bpt;
  for (int c = 0; c < fmt_.channels; c++) levels_[c] = aud::channelLevel(fmt_, tail, w, c);
  return result;
}

AudioDecoderFactoryPcm::AudioDecoderFactoryPcm(int depth) : depth_(depth) {
  std::snprintf(name_, sizeof name_, "L%d", depth);
}

std::unique_ptr<AudioDecoder> AudioDecoderFactoryPcm::create(const SdpFormat& format) {
  return std::make_unique<AudioDecoderPcm>(format, depth_);
}

void AudioDecoderFactoryPcm::addOffer(SdpMedia& media, int32_t& nextPayloadType) {
  if (depth_ != 16) return;
  for (const OptString& channels : {OptString("2"), OptString()}) {
    // Skips an entry already in the list, and then no payload type is used up. If stereo is
    // present and the next type is 97, mono gets 97.
    const bool present = std::any_of(media.formats.begin(), media.formats.end(), [&](auto& f) {
      return f.encodingName == name_ && f.clockRate == 48000 && f.encodingParams == channels;
    });
    if (present) continue;
    media.formats.push_back({nextPayloadType, 48000, name_, channels, std::nullopt});
    nextPayloadType += 1;
  }
}

void AudioDecoderFactoryPcm::offerFormat(const SdpFormat& format, SdpMedia& media,
                                         int32_t& nextPayloadType) {
  media.formats.push_back({nextPayloadType, format.clockRate, format.encodingName,
                           format.encodingParams, std::nullopt});
  nextPayloadType += 1;
}

// Only the channel text decides; the parsed count is dropped and the answer is left as it was.
bool AudioDecoderFactoryPcm::accept(const SdpFormat& offered, SdpFormat&) {
  int channels = 1;
  return !offered.encodingParams ||
         aud::AudioFormat::tryParseChannels(offered.encodingParams->c_str(), &channels);
}

}  // namespace rtp
