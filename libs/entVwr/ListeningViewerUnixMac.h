#pragma once

#include <memory>
#include <vector>

#include "io/Io.h"
#include "io/Listener.h"
#include "plat/Exception.h"
#include "plat/String.h"

namespace plat {
class IntParameter;
}

namespace entVwr {

// Nothing could listen on the port ("ListeningFailed").
class ListeningFailed : public plat::Exception {
 public:
  explicit ListeningFailed(const char* text);
  ~ListeningFailed() override;
};

// The listening viewer's network half: it listens for servers that connect
// to the viewer (reverse connections) and, for each, starts this program
// again as "-listenerslot SLOT -listenerchild FD" with the accepted socket as
// descriptor FD, the parameter arguments of the command line ahead. A child
// is on its own from its start: it is not waited for, and it holds its
// connection alone (every descriptor of this process is close-on-exec, and
// the child closes any other before it runs).
//
// Anyone may connect, so what a connection costs before the user has it is
// bounded: a connection waits here, without a process, until its server
// sends its first bytes, and is closed when none come within
// ListenIdleTimeout seconds (the child then gives the rest of the handshake
// as long again, CFeatureListenMode); SLOT is the writing end of a pipe
// that the child closes once its session has started (or by ending), and
// at most ListenMaxWaiting connections wait, here or in a child, at one
// time, of which one source (an IPv4 address, an IPv6 /64) holds at most
// half, rounded up, so that one slow party cannot hold them all; any more
// are closed at once.
class ListeningViewerUnixMac : private io::IoAcceptor {
 public:
  static constexpr int kDefaultPort = 5500;

  // addresses: comma-separated, empty for all. Throws ListeningFailed when
  // a port is given and nothing listens on it.
  // program: what the children run, this program by default.
  ListeningViewerUnixMac(const char* addresses, int port,
                         const std::vector<plat::String>* childArguments,
                         const char* program = nullptr);
  ~ListeningViewerUnixMac() override;
  ListeningViewerUnixMac(const ListeningViewerUnixMac&) = delete;
  ListeningViewerUnixMac& operator=(const ListeningViewerUnixMac&) = delete;

  // In a "-listenerchild" process: the connection whose descriptor number
  // stands at the cursor, which then moves past it. Anything but the
  // decimal number of an open stream socket throws plat::Exception "Bad
  // listener child invocation".
  static io::IoHandle childIo(const char* const*& cursor);
  // In a child: the slot descriptor at the cursor, which then moves past it,
  // made close-on-exec. Anything but the decimal number of an open pipe
  // throws plat::Exception "Bad listener child invocation".
  static int childSlot(const char* const*& cursor);

  static plat::IntParameter& maxWaitingParam();
  static plat::IntParameter& idleTimeoutParam();

  io::TcpListenerManager& listener() { return listener_; }
  // Children started so far.
  int childrenStarted() const { return started_; }
  // Connections waiting for their server's first bytes, or in a child
  // whose session has not started.
  int waiting() const { return int(silent_.size() + slots_.size()); }
  // Connections closed so far for the limit or the time-out.
  int closedUnheard() const { return closed_; }
  // How many connections of one source may wait at one time.
  static int shareOfOneSource();

 private:
  class Silent;
  class Slot;

  void ioAccept(io::Io* io) override;
  // The server spoke: a child takes the connection.
  void spoke(Silent* silent);
  void dropSilent(Silent* silent, const char* why);
  void slotFreed(Slot* slot);
  void startChild(int fd, const char* peer, const plat::String& source);
  // Connections of the source that wait, here or in a child.
  int waitingFrom(const plat::String& source) const;

  io::TcpListenerManager listener_;
  const std::vector<plat::String>* childArguments_;
  plat::String program_;
  std::vector<std::unique_ptr<Silent>> silent_;
  std::vector<std::unique_ptr<Slot>> slots_;
  int started_ = 0;
  int closed_ = 0;
  bool full_ = false;  // the last connection met the limit
  // The source whose last connection met its share, while none waits anew.
  plat::String shareFull_;
};

}  // namespace entVwr
