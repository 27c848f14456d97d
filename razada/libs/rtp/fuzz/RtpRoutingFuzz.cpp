// Arbitrary datagrams on a negotiated connection: each input is a list of
// datagrams, each after a two-byte big-endian length. Nothing may crash and
// the queue of unknown SSRCs stays within its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RtpPeerConnectionFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtpfuzz::Clock clock;
  plat::TimerManager timers(true, &clock);
  rtpfuzz::Owner owner;
  rtpfuzz::Factory factory;
  auto* channel = new rtpfuzz::Channel;
  plat::SharedPtr<io::Dgram> share(channel);
  rtp::RtpPeerConnection pc(&owner, share, "fuzz");
  pc.addTrack(factory);
  rtpfuzz::toState(pc, rtp::RtpPeerConnection::State::STABLE, rtpfuzz::serverOffer());
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t n = static_cast<size_t>(data[pos] << 8 | data[pos + 1]);
    pos += 2;
    n = std::min(n, size - pos);
    channel->pending.emplace_back(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
  }
  while (channel->next < channel->pending.size()) {
    size_t before = channel->next;
    pc.handleDgrams(channel);
    if (pc.queuedPackets() > rtp::RtpPeerConnection::kQueueMax) abort();
    clock.now += plat::kTicksPerMs * 3;
    timers.processTimers();
    // A short datagram ends a batch without being taken further.
    if (channel->next == before) channel->next++;
  }
  clock.now += 3 * plat::kTicksPerSecond;
  timers.processTimers();
  if (pc.queuedPackets() != 0) abort();
  return 0;
}
