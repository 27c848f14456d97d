// Server messages of every phase through a client connection, fed in pieces
// of varying size so that every step is also interrupted and resumed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzClient.h"
#include "io/Io.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "qvutil/SecNums.h"
#include "rdr/MemIoStream.h"
#include "rfb/CConnection.h"
#include "rfb/ColourMap.h"
#include "rfb/ElevateExtensions.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/Security.h"

namespace {

// Finishes at once without touching the stream, so the bytes after the type choice are taken as
// the security result or the next phase.
class NoExchange : public rfb::CSecType {
 public:
  NoExchange(uint32_t n, rfb::CConnection& c) : CSecType(n, c) {}
  bool processMsg() override { return true; }
};

class Callback : public rfb::CConnCallback, public rfb::CSecTypeFactory {
 public:
  std::unique_ptr<rfb::CSecType> create(uint32_t n, rfb::CConnection& c) override {
    return std::make_unique<NoExchange>(n, c);
  }
  rfb::CSecTypeFactory* getSecTypeFactory(rfb::CConnection*) override { return this; }
  void getSecTypes(rfb::CConnection*, qvutil::SecNums& types, bool& order) override {
    // Each of these types gets the same empty exchange from create. With order false the server's
    // order decides which one is used.
    types = {1, 2, 5};
    order = false;
  }
  rfb::ColourMapRW* getColourMap(rfb::CConnection*) override { return &colourMap; }
  rfb::RenderingHandler* getRenderingHandler(rfb::CConnection* conn, const rfb::Rect&) override {
    // Large desktops are legal but would only make the fuzzer slow.
    rfb::Point size = conn->framebuffer().size();
    // The product is widened to 64 bits so that large sides cannot overflow. 64x48 is 3072 pixels
    // and passes; 256x256 is exactly 65536 and still passes.
    if (int64_t(size.x) * size.y > (1 << 16)) return nullptr;
    if (!pb.getPf().equal(conn->pixelFormat())) pb.setPF(conn->pixelFormat());
    if (pb.getRect().size() != size) pb.setSize(size);
    return &handler;
  }

  rfb::ManagedColourMap colourMap{256};
  rfb::ManagedPixelBuffer pb;
  // Draws into pb through a raw pointer; being declared after pb, it is destroyed first.
  rfb::RenderingHandler handler{&pb};
};

void put(std::vector<uint8_t>& v, std::initializer_list<uint8_t> bytes) {
  v.insert(v.end(), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes steer the run and are not sent to the client.
  const uint8_t mode = data[0];
  // Setting the low bit keeps the step from being zero, which would stall the feeding loop: 0
  // becomes 1 and 4 becomes 5.
  const uint8_t chunk = static_cast<uint8_t>(data[1] | 1);
  data += 2;
  size -= 2;

  plat::TimerManager timers(true);
  Callback cb;
  rfbfuzz::PipeIo pipe;
  // The session's optional extensions read server messages too.
  rfbext::CElevateExtension elevate(nullptr);
  rfbext::CElevatedExtension elevated(nullptr);
  rfbext::CRebootExtension reboot(nullptr);
  auto conn = std::make_unique<rfb::CConnection>(&cb);
  conn->enableExtension(&elevate, true);
  conn->enableExtension(&elevated, true);
  conn->enableExtension(&reboot, true);
  conn->accept(&pipe);
  conn->startProtocol();

  std::vector<uint8_t> input;
  if (mode & 0x80) {
    // Past the handshake, so that the fuzz bytes are normal-phase messages.
    static const char* const kLines[] = {"RFB 003.003\n", "RFB 003.008\n", "RFB 004.000\n",
                                         "RFB 004.001\n"};
    const char* line = kLines[mode & 3];
    input.insert(input.end(), line, line + 12);
    // Index 6 is the last digit of the major version, the 4 in "RFB 004.001".
    bool v4 = line[6] == '4';
    // 3.3 announces its type as one 32-bit word; the other versions send a count of 1, type 1,
    // then a 32-bit result of 0.
    if ((mode & 3) == 0)
      put(input, {0, 0, 0, 1});
    else
      put(input, {1, 1, 0, 0, 0, 0});
    // Twenty bytes: width 0x0040 (64), height 0x0030 (48), then a 16-byte pixel format with 32
    // bits per pixel, depth 24, maxima of 255 and shifts 16, 8 and 0.
    std::vector<uint8_t> init = {0x00, 0x40, 0x00, 0x30, 32, 24, 0, 1, 0, 255,
                                 0,    255,  0,    255,  16, 8,  0, 0, 0, 0};
    if (v4) {
      std::vector<uint8_t> msg = {0, 16};
      msg.insert(msg.end(), init.begin(), init.end());
      put(msg, {1, 'd'});
      // The length goes in two bytes with the top bit of the first set. Type (2), init (20) and
      // name (2) make 24 bytes, so the prefix is 0x80 0x18.
      input.push_back(static_cast<uint8_t>(0x80 | (msg.size() >> 8)));
      input.push_back(static_cast<uint8_t>(msg.size()));
      input.insert(input.end(), msg.begin(), msg.end());
    } else {
      input.insert(input.end(), init.begin(), init.end());
      put(input, {0, 0, 0, 1, 'd'});
    }
  }
  input.insert(input.end(), data, data + size);

  // The first protocol error ends the run, and the remaining input is not delivered.
  try {
    for (size_t pos = 0; pos < input.size(); pos += chunk) {
      size_t n = input.size() - pos < chunk ? input.size() - pos : chunk;
      pipe.toClient.out().writeBytes(input.data() + pos, static_cast<int32_t>(n));
      pipe.toClient.out().flush();
      for (int i = 0; i < 100000 && conn->processMsg(); i++) {
      }
      // What the client writes is of no interest here.
      rdr::InStream& out = pipe.toServer.in();
      while (out.nUnread() > 0 || out.check(false, 1)) {
        out.consume(out.nUnread());
        out.setCheckpoint();
      }
    }
  } catch (const plat::Exception&) {
  }
  // The connection was given the addresses of cb, pipe and the extensions, so it goes while they
  // still exist.
  conn.reset();
  return 0;
}
