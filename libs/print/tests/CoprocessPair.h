#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <memory>
#include <thread>

#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "print/AddRemPrinter.h"

namespace printtest {

// The server's side of the printer queues (AddRemPrinterIpc) and the root
// co-process's service for `user` on the two ends of a socket pair, the
// co-process's end read on a thread of its own. Queues the service added go
// with it.
struct CoprocessPair {
  io::MsgIpc server{nullptr, "RootCoprocess", true};
  io::MsgIpc client{nullptr, "root", true};
  std::unique_ptr<print::RootCoprocessPrinting> service;
  std::unique_ptr<print::AddRemPrinterIpc> queues;
  std::thread thread;

  explicit CoprocessPair(uid_t user) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw plat::Exception("socketpair failed");
    server.ioAccept(new io::FdIo(sv[0], true));
    client.ioAccept(new io::FdIo(sv[1], true));
    service = std::make_unique<print::RootCoprocessPrinting>(&server, user);
    queues = std::make_unique<print::AddRemPrinterIpc>(&client);
    thread = std::thread([this] {
      try {
        server.readUntilEnd();
      } catch (const plat::Exception&) {
        // The test's end went away.
      }
    });
  }
  ~CoprocessPair() {
    queues.reset();
    client.reset(false);
    thread.join();
    service.reset();
  }
};

}  // namespace printtest
