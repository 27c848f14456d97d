// A stream of status-database messages from outside, read by a mirror on a
// non-blocking channel a few bytes per loop turn: only the platform's
// exceptions may come out, and the tree must stay walkable after each input.
// The first byte picks the piece size; the rest is the channel's bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "SocketFeed.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/MsgIpc.h"
#include "os/SocketUtil.h"
#include "score/StatusEvent.h"

namespace {

struct Quiet : io::MsgIpc::Callback {
  void msgIpcShutdown(io::MsgIpc*) override { ended = true; }
  bool ended = false;
};

struct Observer : score::StatusDb::Observer {
  void statusDbChanged(score::StatusDb* db) override { calls++; }
  int calls = 0;
};

size_t walk(const score::StatusDb::Entry* e) {
  size_t n = 1;
  for (const auto& c : e->children()) n += walk(c.get());
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + data[0];
  data++;
  size = std::min<size_t>(size - 1, 65536);

  int fds[2];
  os::socketPairNoInherit(fds);
  io::FdSelectManager loop(true);
  Quiet quiet;
  Observer observer;
  {
    io::MsgIpc channel(&quiet, "fuzz", false);
    score::StatusDb info("Info", &channel);
    score::StatusEventDb events(&channel);
    info.addRemObserver(&observer, true);
    events.addRemObserver(&observer, true);
    io::FdIo* conn = new io::FdIo(fds[0], true);
    channel.ioAccept(conn);
    for (size_t pos = 0; pos < size && !quiet.ended; pos += step) {
      qtmfuzz::feedSocket(fds[1], data + pos, std::min(step, size - pos));
      loop.runOnce(0);
    }
    ::shutdown(fds[1], SHUT_WR);
    for (int i = 0; i < 4 && !quiet.ended; i++) loop.runOnce(0);
    walk(info.root());
    uint32_t count = 0;
    events.worstSeverity(&count);
    info.addRemObserver(&observer, false);
    events.addRemObserver(&observer, false);
  }
  loop.runOnce(0);
  ::close(fds[1]);
  return 0;
}
