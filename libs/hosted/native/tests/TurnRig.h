#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "io/DgramSwitch.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace hosted {
class TurnDgram;
class TurnMux;
}  // namespace hosted

namespace turntest {

// The credentials a rig's TurnDgram is made with.
extern const std::string kKey;
extern const std::string kToken;
extern const char* const kKeyId;

// A request the stand-in server read: its fields as a STUN reader written
// for the tests sees them (integrity checked with kKey).
struct Request {
  uint16_t type = 0;  // method and class bits, as on the wire
  std::string transactionId;
  bool integrityOk = false;
  bool hasLifetime = false;
  uint32_t lifetime = 0;
  uint32_t channel = 0;
  std::string peer;  // XOR-PEER-ADDRESS as "host:port"
  std::string userName;
  std::string token;
  std::string software;
  uint32_t transport = 0;  // REQUESTED-TRANSPORT
  bool isChannelData = false;
  std::vector<uint8_t> payload;  // ChannelData
};

// Reads one STUN datagram or ChannelData message independently of the
// codec under test; false when it is neither.
bool readRequest(const uint8_t* data, size_t length, Request& out);

// What an acceptor received.
struct Received {
  std::vector<uint8_t> bytes;
  std::string from;
};

struct RecordingAcceptor : io::IpPacketAcceptor {
  void acceptPacket(int32_t length, const uint8_t* data, const io::IpInfo& from) override;
  void packetError(const plat::Exception& e) override;
  std::vector<Received> packets;
  std::vector<std::string> errors;
};

// A TURN client's socket and a stand-in TURN server's socket on loopback,
// with the loop and timers on a fake clock.
class TurnRig {
 public:
  TurnRig();
  ~TurnRig();

  // A TurnDgram over a mux on the client socket (kept in `relay`).
  void makeRelay(uint32_t lifetimeSecs = 600, int64_t bandwidth = -1);

  // Turns the loop until nothing is left to read.
  void pump();
  // Moves the clock and runs the timers that became due, then pumps.
  void advanceMs(int64_t ms);

  // Every datagram the server got since the last call.
  std::vector<Request> serverRequests();
  // Sends a datagram from the server (or another socket) to the client.
  void serverSend(const std::vector<uint8_t>& bytes);
  void sendFrom(io::UdpDgram& from, const std::vector<uint8_t>& bytes);

  io::IpInfo serverAddress() const { return server.ownAddress(); }
  io::IpInfo clientAddress() const { return client->ownAddress(); }

  plattest::FakeClock clock;
  io::FdSelectManager loop;
  std::unique_ptr<plat::TimerManager> timers;
  io::UdpDgram server;
  plat::SharedPtr<io::UdpDgram> client;
  plat::SharedPtr<hosted::TurnMux> mux;
  plat::SharedPtr<hosted::TurnDgram> relay;
  RecordingAcceptor acceptor;
};

}  // namespace turntest
