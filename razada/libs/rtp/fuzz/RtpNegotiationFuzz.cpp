// A peer's offer or answer in every signalling state. The first byte picks
// the state (0 to 4), whether the text is an offer and whether it is
// provisional; the rest is the text. Nothing may crash, and the tracks stay
// within what a description may name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RtpPeerConnectionFuzz.h"
#include "plat/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  using State = rtp::RtpPeerConnection::State;
  const State state = static_cast<State>(data[0] % 5);
  const bool offer = data[0] & 0x08;
  const bool provisional = data[0] & 0x10;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  rtpfuzz::Clock clock;
  plat::TimerManager timers(true, &clock);
  rtpfuzz::Owner owner;
  rtpfuzz::Factory factory;
  rtp::RtpPeerConnection pc(&owner, plat::SharedPtr<io::Dgram>(), "fuzz");
  pc.addTrack(factory);
  rtpfuzz::toState(pc, state, rtpfuzz::serverOffer());
  if (pc.state() != state) abort();
  try {
    if (offer) {
      if (pc.handleRemoteOffer(text, false)) pc.takeLocalAnswer(provisional);
    } else {
      pc.handleRemoteAnswer(text, provisional);
    }
  } catch (plat::Exception&) {
  }
  // Every track answers a section of one description, or is ours and not
  // negotiated yet.
  if (pc.tracks().size() > rtp::RtpPeerConnection::kMaxSections + 1) abort();
  clock.now += 3 * plat::kTicksPerSecond;
  timers.processTimers();
  return 0;
}
