#pragma once

#include <sys/types.h>

#include <cstdint>

#include "io/FdIo.h"
#include "io/FdManager.h"
#include "io/Io.h"
#include "plat/DString.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace os {

// Options of a named local socket.
struct NamedPipeOptions {
  static constexpr uint32_t kNoOwner = 0xffffffffu;
  // User that must own the socket folder and file (root only), or none.
  uint32_t owner = kNoOwner;
  bool makeFolder = false;
  bool ownerOnly = false;
  // Take the path over without probing whether someone listens there.
  bool replace = false;
  bool datagram = false;
};

// Owns a named Unix-domain socket and accepts its connections. The socket
// file is touched every refresh interval (so that cleaners of the temporary
// folder leave it) and re-created when it has been removed.
class NamedPipeListener : public io::FdHandler, private plat::Timer::Callback {
 public:
  NamedPipeListener(const char* path, const NamedPipeOptions& options);
  ~NamedPipeListener() override;

  // Connections arrive at the acceptor from the loop; null stops that.
  void setAcceptor(io::IoAcceptor* acceptor);
  // One waiting connection, or null.
  io::Io* acceptIo();

  const char* path() const { return path_.get(); }
  // The refresh step, normally run by the timer.
  void refresh();

 private:
  void create();
  void fdReadable() override;
  void fdManagerGone() override;
  bool timerExpired(plat::Timer* timer) override;
  void watch(bool on);

  plat::String path_;
  NamedPipeOptions options_;
  plat::Timer refreshTimer_;
  plat::Timer backoffTimer_;
  io::IoAcceptor* acceptor_ = nullptr;
  io::FdManager* manager_ = nullptr;
  // Whose the socket folder was when first taken (makeFolder).
  uint32_t folderOwner_ = NamedPipeOptions::kNoOwner;
};

// A connection over a Unix-domain socket, on either side.
class UnixIo : public io::FdIo {
 public:
  // fd below 0: connect to the path (blocking).
  UnixIo(const char* path, int fd, bool datagram);
  ~UnixIo() override;

  const char* displayName() override;
  const char* peerEndpoint() override;

  uid_t getPeerEuid();
  // The peer's process id, or -1 when the socket does not tell.
  pid_t getPeerPid();

  static int connectUnix(const char* path, bool datagram, bool nonBlocking);
  // Whether something accepts (or receives) on the path.
  static bool isNameBound(const char* path, bool datagram);

 private:
  plat::String path_;
  bool client_;
  plat::DString name_;
  plat::String peer_;
  bool peerDone_ = false;
};

// The peer's user must be `uid`; else plat::Exception
// "namedPipeCredCheck: uid mismatch". Answers the peer's user.
uid_t namedPipeCredCheck(io::Io* io, uid_t uid);

// The right connection object for an inherited descriptor (TCP, Unix or a
// plain descriptor); it owns the descriptor and makes it close-on-exec.
io::Io* ioFromFd(int fd);

// The refresh interval in milliseconds from the parameter's seconds.
int32_t refreshIntervalMs(int seconds);

}  // namespace os
