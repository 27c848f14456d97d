#pragma once

#include <memory>
#include <vector>

#include "io/Io.h"
#include "io/Listener.h"
#include "plat/Exception.h"
#include "plat/String.h"

namespace entVwr {

// Nothing could listen on the port ("ListeningFailed").
class ListeningFailed : public plat::Exception {
 public:
  explicit ListeningFailed(const char* text);
  ~ListeningFailed() override;
};

// The listening viewer's network half: it listens for servers that connect
// to the viewer (reverse connections) and, for each, starts this program
// again as "-listenerchild FD" with the accepted socket as descriptor FD,
// the parameter arguments of the command line ahead. A child is on its own
// from its start: it is not waited for, and it holds its connection alone
// (every descriptor of this process is close-on-exec, and the child closes
// any other before it runs).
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

  io::TcpListenerManager& listener() { return listener_; }
  // Children started so far.
  int childrenStarted() const { return started_; }

 private:
  void ioAccept(io::Io* io) override;
  void startChild(int fd, const char* peer);

  io::TcpListenerManager listener_;
  const std::vector<plat::String>* childArguments_;
  plat::String program_;
  int started_ = 0;
};

}  // namespace entVwr
