// Named messages from outside through the frame reader and the reading
// state machine, blocking and non-blocking: only exceptions of the platform
// family may come out, and nothing may outlive one input.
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
#include "plat/Exception.h"
#include "rdr/InStream.h"

namespace {

// Reads the payload in the layouts the system's readers use.
class PayloadReader : public io::MsgIpc::Reader {
 public:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    switch (name[0] & 3) {
      case 0:
        in.readS32();
        in.readString8();
        in.readString(1024);
        break;
      case 1:
        in.readU16();
        break;
      case 2:
        in.readString(256);
        break;
      default:
        break;
    }
    return true;
  }
};

struct Quiet : io::MsgIpc::Callback {
  void msgIpcShutdown(io::MsgIpc*) override { ended = true; }
  bool ended = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++;
  size = std::min<size_t>(size - 1, 65536);

  int fds[2];
  os::socketPairNoInherit(fds);
  io::FdSelectManager loop(true);
  Quiet quiet;
  PayloadReader named, any;
  {
    io::MsgIpc channel(&quiet, "fuzz", (mode & 1) != 0);
    channel.setAnswerBadMsg((mode & 2) != 0);
    channel.addReader("logMsg", &named);
    channel.addReader("setLogLevel", &named);
    channel.addReader("Cmd", &named);
    if (mode & 4) channel.addReader(nullptr, &any);
    io::FdIo* conn = new io::FdIo(fds[0], true);
    conn->setTimeout(1000);
    channel.ioAccept(conn);

    if (mode & 1) {
      qtmfuzz::feedSocket(fds[1], data, size);
      ::shutdown(fds[1], SHUT_WR);
      for (size_t i = 0; i <= size + 1 && channel.isConnected(); i++) {
        try {
          channel.readMessage(nullptr);
        } catch (rdr::EndOfStream&) {
          break;
        } catch (plat::Exception&) {
        }
      }
    } else {
      // A few bytes per loop turn, so that steps restart from checkpoints.
      const size_t step = 1 + (mode >> 3);
      for (size_t pos = 0; pos < size && !quiet.ended; pos += step) {
        qtmfuzz::feedSocket(fds[1], data + pos, std::min(step, size - pos));
        loop.runOnce(0);
      }
      ::shutdown(fds[1], SHUT_WR);
      for (int i = 0; i < 4 && !quiet.ended; i++) loop.runOnce(0);
    }
  }
  // Finish the connection's own shutdown before the loop goes.
  loop.runOnce(0);
  ::close(fds[1]);
  return 0;
}
