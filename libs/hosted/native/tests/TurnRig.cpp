/*
 * Plays the server's side of a TURN exchange over real loopback sockets, with timers that follow a
 * fake clock. A datagram sent through sendFrom has been through the loop by the time the call
 * returns, because each send pumps. What the client sends back waits on the server socket until
 * serverRequests drains it and parses each datagram with readRequest. That reader does its own
 * byte work and its own HMAC, so a mistake in the codec under test cannot hide by being made
 * twice.
 */
#include "TurnRig.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/Exception.h"
#include "plat/Time.h"

namespace turntest {

// The length is given because the key holds a zero byte, where a plain C string would end. The 18
// bytes are the 17 written ones and the literal's closing zero.
const std::string kKey = std::string("mac-key-\0\x01\x02-bytes", 18);
const std::string kToken = "access-token-of-the-reservation";
const char* const kKeyId = "kid-0123";

namespace {

// Big-endian, as on the wire. The 32-bit result lets a caller shift it left by 16 without losing
// bits.
uint32_t load16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

std::string addressText(const uint8_t* v, size_t len) {
  if (len != 8 || v[1] != 1) return "?";
  const uint8_t a[4] = {uint8_t(v[4] ^ 0x21), uint8_t(v[5] ^ 0x12), uint8_t(v[6] ^ 0xA4),
                        uint8_t(v[7] ^ 0x42)};
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]) + ":" + std::to_string(load16(v + 2) ^ 0x2112);
}

}  // namespace

// The first byte decides: 0x40 to 0x7F starts ChannelData, whereas a STUN type has its top two
// bits clear. out is reset first so nothing survives from an earlier read, but after a false
// return it may be partly filled.
bool readRequest(const uint8_t* data, size_t length, Request& out) {
  out = Request();
  if (length >= 4 && data[0] >= 0x40 && data[0] < 0x80) {
    out.isChannelData = true;
    out.channel = load16(data);
    const size_t n = load16(data + 2);
    // Bytes beyond the stated length are accepted and left out of the payload, which allows for
    // padding.
    if (n + 4 > length) return false;
    out.payload.assign(data + 4, data + 4 + n);
    return true;
  }
  // The length field does not count the 20-byte header, so the two together must match the
  // datagram exactly.
  if (length < 20 || (load16(data + 2) + 20) != length) return false;
  out.type = static_cast<uint16_t>(load16(data));
  out.transactionId.assign(reinterpret_cast<const char*>(data + 8), 12);
  size_t pos = 20;
  while (pos + 4 <= length) {
    const uint32_t type = load16(data + pos);
    const size_t len = load16(data + pos + 2);
    const uint8_t* v = data + pos + 4;
    if (pos + 4 + len > length) return false;
    switch (type) {
      case 0x0006:
        out.userName.assign(reinterpret_cast<const char*>(v), len);
        break;
      case 0x001B:
        out.token.assign(reinterpret_cast<const char*>(v), len);
        break;
      case 0x8022:
        out.software.assign(reinterpret_cast<const char*>(v), len);
        break;
      case 0x0019:
        out.transport = len == 4 ? v[0] : 0;
        break;
      case 0x000D:
        out.hasLifetime = true;
        out.lifetime = load16(v) << 16 | load16(v + 2);
        break;
      case 0x000C:
        out.channel = load16(v);
        break;
      case 0x0012:
        out.peer = addressText(v, len);
        break;
      case 0x0008: {
        // HMAC-SHA-1 over the message up to the attribute, the header's
        // length ending with it.
        std::vector<uint8_t> covered(data, data + pos);
        // The attribute takes 24 bytes (4 of header, 20 of MAC) and the message header's 20 are
        // not counted. With the attribute at offset 100, the MAC covers bytes 0 to 99 with the
        // length field set to 104, even if more attributes follow.
        const size_t through = pos + 24 - 20;
        covered[2] = static_cast<uint8_t>(through >> 8);
        covered[3] = static_cast<uint8_t>(through);
        unsigned char mac[20];
        unsigned int macLen = 0;
        HMAC(EVP_sha1(), kKey.data(), static_cast<int>(kKey.size()), covered.data(), covered.size(),
             mac, &macLen);
        out.integrityOk = len == 20 && std::memcmp(mac, v, 20) == 0;
        break;
      }
      default:
        break;
    }
    // Values are padded to a multiple of 4 but len is the unpadded size: the 31-byte kToken moves
    // pos on by 4 + 32.
    pos += 4 + ((len + 3) & ~size_t{3});
  }
  // False if stray bytes too few for an attribute header are left, or if the last value's padding
  // runs past the end.
  return pos == length;
}

void RecordingAcceptor::acceptPacket(int32_t length, const uint8_t* data, const io::IpInfo& from) {
  packets.push_back({std::vector<uint8_t>(data, data + length), from.toString()});
}

void RecordingAcceptor::packetError(const plat::Exception& e) { errors.push_back(e.msg()); }

// Members are built in the order the class declares them, so the clock exists before the timers
// that take its address. Port 0 gives each rig free ports of its own.
TurnRig::TurnRig()
    : timers(std::make_unique<plat::TimerManager>(true, &clock)),
      server(io::IpInfo("127.0.0.1", 0)),
      client(new io::UdpDgram(io::IpInfo("127.0.0.1", 0))) {}

// The relay stops reporting to acceptor and is released before the mux it was built over.
TurnRig::~TurnRig() {
  if (relay) relay->setAcceptor(nullptr);
  relay = plat::SharedPtr<hosted::TurnDgram>();
  mux = plat::SharedPtr<hosted::TurnMux>();
}

void TurnRig::makeRelay(uint32_t lifetimeSecs, int64_t bandwidth) {
  mux.reset(new hosted::TurnMux(client, serverAddress()));
  relay.reset(new hosted::TurnDgram(mux, static_cast<int32_t>(kToken.size()),
                                    reinterpret_cast<const uint8_t*>(kToken.data()), kKeyId,
                                    lifetimeSecs, static_cast<int32_t>(kKey.size()),
                                    reinterpret_cast<const uint8_t*>(kKey.data()), clientAddress(),
                                    io::IpInfo("198.51.100.7", 49152), nullptr, bandwidth));
  relay->setAcceptor(&acceptor);
}

void TurnRig::pump() {
  // Loopback datagrams are queued when sent; a few turns deliver them and
  // whatever their answers start, and run the timers that are due.
  for (int i = 0; i < 64; i++) {
    const bool busy = loop.runOnce(0);
    timers->processTimers();
    if (!busy) break;
  }
}

void TurnRig::advanceMs(int64_t ms) {
  clock.advanceMs(ms);
  timers->processTimers();
  pump();
}

std::vector<Request> TurnRig::serverRequests() {
  pump();
  std::vector<Request> out;
  for (;;) {
    io::DgramBuf d = server.receive(nullptr, nullptr);
    if (!d.data) break;
    Request r;
    // An unreadable datagram still counts as a request. No STUN message can have type 0xFFFF, so a
    // test sees it as wrong and not as absent.
    if (!readRequest(d.data, d.length, r)) r.type = 0xFFFF;
    out.push_back(r);
  }
  return out;
}

void TurnRig::serverSend(const std::vector<uint8_t>& bytes) { sendFrom(server, bytes); }

void TurnRig::sendFrom(io::UdpDgram& from, const std::vector<uint8_t>& bytes) {
  io::DgramBuf b{static_cast<uint32_t>(bytes.size()), bytes.data()};
  from.sendTo(1, &b, clientAddress());
  pump();
}

}  // namespace turntest
