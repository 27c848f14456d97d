// Client messages of every phase through a server connection, fed in pieces
// of varying size so that every step is also interrupted and resumed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzServer.h"
#include "plat/Exception.h"
#include "plat/Timer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t chunk = static_cast<uint8_t>(data[1] | 1);
  data += 2;
  size -= 2;

  plat::TimerManager timers(true);
  rfbfuzz::ServerOwner owner;
  rfbfuzz::PipeIo pipe;
  std::unique_ptr<rfb::SConnection> conn = rfbfuzz::makeServer(owner, pipe);

  std::vector<uint8_t> input;
  if (mode & 0x80) {
    // Past the handshake, so that the fuzz bytes are normal-phase messages.
    static const char* const kLines[] = {"RFB 003.003\n", "RFB 003.008\n", "RFB 004.000\n",
                                         "RFB 004.001\n"};
    const char* line = kLines[mode & 3];
    input.insert(input.end(), line, line + 12);
    if ((mode & 3) != 0) input.push_back(1);
    if (line[6] == '4')
      input.insert(input.end(), {0x80, 3, 0, 16, 1});
    else
      input.push_back(1);
  }
  input.insert(input.end(), data, data + size);

  try {
    conn->start();
    for (size_t pos = 0; pos < input.size(); pos += chunk) {
      size_t n = input.size() - pos < chunk ? input.size() - pos : chunk;
      pipe.toClient.out().writeBytes(input.data() + pos, static_cast<int32_t>(n));
      pipe.toClient.out().flush();
      rfbfuzz::run(*conn, pipe);
    }
  } catch (const plat::Exception& e) {
    conn->closeWithError(e);
  }
  conn.reset();
  return 0;
}
