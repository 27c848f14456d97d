#pragma once

// Audio as a version-6 server sends it, made in the test: Opus from
// libopus's encoder and big-endian PCM, both of a sine, and the RTP
// datagrams that carry them.
#include <cstdint>
#include <string>
#include <vector>

namespace rtp::test {

using Payload = std::vector<uint8_t>;

// Opus of a sine in packets of frameTicks at 48000 Hz, in-band FEC as asked.
class OpusSine {
 public:
  OpusSine(int channels, bool fec, double freq = 1000, double amplitude = 0.5);
  ~OpusSine();
  OpusSine(const OpusSine&) = delete;
  OpusSine& operator=(const OpusSine&) = delete;
  Payload next(int frameTicks = 960);

 private:
  void* enc_;
  int channels_;
  double freq_, amplitude_;
  int64_t t_ = 0;
};

// 16-bit big-endian PCM of a sine, continuing from call to call.
class PcmSine {
 public:
  PcmSine(int rate, int channels, double freq = 1000, double amplitude = 0.5)
      : rate_(rate), channels_(channels), freq_(freq), amplitude_(amplitude) {}
  Payload next(int ticks);

 private:
  int rate_, channels_;
  double freq_, amplitude_;
  int64_t t_ = 0;
};

// One RTP datagram.
std::string rtpDatagram(uint32_t ssrc, uint16_t seq, uint32_t timestamp, uint8_t payloadType,
                        const Payload& payload);

}  // namespace rtp::test
