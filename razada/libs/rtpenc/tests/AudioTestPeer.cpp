/*
 * Makes test audio one packet per call: a sine is sampled, then either encoded by libopus or
 * written out as 16-bit samples, and rtpDatagram puts a 12-byte header in front of the result.
 * Both generators keep a running tick count, so consecutive payloads join without a phase jump as
 * long as they are sent in the order they were made. A failure in libopus throws
 * std::runtime_error.
 */
#include "AudioTestPeer.h"

#include <opus.h>

#include <cmath>
#include <stdexcept>

namespace rtp::test {

OpusSine::OpusSine(int channels, bool fec, double freq, double amplitude)
    : channels_(channels), freq_(freq), amplitude_(amplitude) {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &err);
  if (err != OPUS_OK) throw std::runtime_error("opus_encoder_create");
  opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(fec ? 1 : 0));
  opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(fec ? 10 : 0));
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(64000));
  enc_ = enc;
}

OpusSine::~OpusSine() { opus_encoder_destroy(static_cast<OpusEncoder*>(enc_)); }

// frameTicks counts samples per channel, so 960 is 20 ms at 48000 Hz. libopus refuses lengths that
// are not one of its frame sizes, which ends in the throw below.
Payload OpusSine::next(int frameTicks) {
  std::vector<float> pcm(static_cast<size_t>(frameTicks * channels_));
  for (int i = 0; i < frameTicks; i++, t_++)
    for (int c = 0; c < channels_; c++)
      pcm[static_cast<size_t>(i * channels_ + c)] =
          static_cast<float>(amplitude_ * std::sin(2 * M_PI * freq_ * double(t_) / 48000.0));
  Payload b(1500);
  const int n =
      opus_encode_float(static_cast<OpusEncoder*>(enc_), pcm.data(), frameTicks, b.data(), 1500);
  if (n < 0) throw std::runtime_error("opus_encode_float");
  b.resize(static_cast<size_t>(n));
  return b;
}

Payload PcmSine::next(int ticks) {
  Payload b;
  for (int i = 0; i < ticks; i++, t_++) {
    const auto v = static_cast<int16_t>(
        std::lround(32767 * amplitude_ * std::sin(2 * M_PI * freq_ * double(t_) / rate_)));
    for (int c = 0; c < channels_; c++) {
      b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
      b.push_back(static_cast<uint8_t>(v));
    }
  }
  return b;
}

std::string rtpDatagram(uint32_t ssrc, uint16_t seq, uint32_t timestamp, uint8_t payloadType,
                        const Payload& payload) {
  std::string s;
  // Version 2 with no padding, extension or CSRCs. The marker bit stays clear because the payload
  // type is masked to seven bits.
  s += static_cast<char>(0x80);
  s += static_cast<char>(payloadType & 0x7F);
  s += static_cast<char>(seq >> 8);
  s += static_cast<char>(seq);
  for (int i = 3; i >= 0; i--) s += static_cast<char>(timestamp >> (8 * i));
  for (int i = 3; i >= 0; i--) s += static_cast<char>(ssrc >> (8 * i));
  s.append(payload.begin(), payload.end());
  return s;
}

}  // namespace rtp::test
