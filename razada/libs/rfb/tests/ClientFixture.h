#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MemIo.h"
#include "RecordingCallback.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rfb/CConnection.h"

namespace rfbtest {

// The translated texts in English, whatever the machine's settings.
void useEnglishTexts();

// A clock that moves only when told.
class ManualClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return now; }
  void advanceMs(int64_t ms) { now += ms * 10000; }
  int64_t now = 1000000000;
};

// A client connection over in-memory pipes, with the test as its server.
struct ClientFixture {
  ManualClock clock;
  plat::TimerManager timers{true, &clock};
  MemIo io;
  RecordingCallback cb;
  std::unique_ptr<rfb::CConnection> conn;

  ClientFixture();
  ~ClientFixture();

  // Creates and starts the connection (after the test set up cb).
  rfb::CConnection& start(rfb::Version preset = rfb::Version());
  // Runs processMsg while it makes progress.
  void pump();
  // Server bytes in, then pump.
  void serve(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> output() { return io.takeOutput(); }
  // Moves the clock on and runs due timers.
  void advanceMs(int64_t ms);

  // The whole handshake up to the normal state, with security type 1 and
  // ServerInit 1024x768 named "desk"; the client's bytes are discarded.
  void connect(const char* serverVersion = "RFB 003.008\n");
};

}  // namespace rfbtest
