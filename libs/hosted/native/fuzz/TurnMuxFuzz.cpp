// Datagrams reaching the shared TURN socket through the system: byte 0's
// bit 0 connects the socket to the server first, bit 1 to the peer socket;
// then records of one source byte (even: the server's socket, odd: the
// peer's), a 16-bit length and the bytes, sent over loopback and read by the
// mux, which hands them to the relay or to a direct acceptor.
#include <cstddef>
#include <cstdint>

#include "TurnFuzz.h"
#include "io/FdManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  static io::FdSelectManager loop;
  io::UdpDgram server(io::IpInfo("127.0.0.1", 0));
  io::UdpDgram peer(io::IpInfo("127.0.0.1", 0));
  turnfuzz::Relay relay(server.ownAddress());
  turnfuzz::Sink direct;
  relay.mux->setDirectAcceptor(&direct);
  if (data[0] & 1)
    relay.mux->connectToTurnServer();
  else if (data[0] & 2)
    relay.mux->connect(peer.ownAddress());
  const uint8_t* p = data + 1;
  const uint8_t* const end = data + size;
  while (end - p >= 1) {
    io::UdpDgram& from = (*p++ & 1) ? peer : server;
    const uint8_t* bytes;
    size_t length;
    if (!turnfuzz::nextRecord(p, end, bytes, length)) break;
    io::DgramBuf b{static_cast<uint32_t>(length), bytes};
    from.sendTo(1, &b, relay.socket->ownAddress());
  }
  // Loopback datagrams are queued by the time sendto returns.
  while (loop.runOnce(0)) {
  }
  relay.mux->setDirectAcceptor(nullptr);
  return 0;
}
