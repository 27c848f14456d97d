#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/FdManager.h"
#include "io/Io.h"

namespace io::test {

// Turns the select loop until the condition holds or the generous limit
// passes; answers the condition.
bool runUntil(FdSelectManager& loop, const std::function<bool()>& done, int limitMs = 20000);
// Turns the loop a few times without waiting for anything in particular.
void runTurns(FdSelectManager& loop, int turns = 3);
// The same on a select loop or the GLib main context's manager.
bool runUntil(FdManager& loop, const std::function<bool()>& done, int limitMs = 20000);
void runTurns(FdManager& loop, int turns = 3);
// A select loop (false) or the GLib main context's manager (true).
std::unique_ptr<FdManager> makeLoop(bool glib);

// A handler that records its calls and collects the bytes it reads.
class RecordingHandler : public IoHandler {
 public:
  void ioReadable(Io* io) override;
  void ioWritable(Io* io) override;
  void ioShutdown(Io* io) override;

  // Reads everything available into `received`; an end of stream or error
  // escapes, as it does for a real protocol.
  std::function<void(Io*)> onReadable;
  std::function<void(Io*)> onWritable;

  std::vector<std::string> events;
  std::string received;
  std::string lastError;
  int readable = 0;
  int writable = 0;
  int shutdowns = 0;
};

// Reads what is there without blocking into `into`; throws on errors.
void readAvailable(Io* io, std::string& into);

// A socket pair, both ends close-on-exec; the second end stays blocking.
struct SocketPair {
  SocketPair();
  ~SocketPair();
  int take(int i);
  int fd[2];
};

// Reads from a blocking descriptor until `count` bytes or the end arrived.
std::string readFd(int fd, size_t count);
// Reads until the end of the stream.
std::string readToEnd(int fd);

}  // namespace io::test
