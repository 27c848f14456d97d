#pragma once

#include <string>
#include <utility>
#include <vector>

#include "io/FdManager.h"
#include "io/MsgIpc.h"

namespace suibridgetest {

using Msg = std::pair<std::string, std::string>;

// One end of a named-message channel played by a test (a server or a
// desktop application): writes raw frames, so the test chooses how a
// message is cut, and records every message that arrives, however large,
// copying it as it comes. Runs on the calling thread's loop.
class Peer : private io::MsgIpc::Callback, private io::MsgIpc::Reader {
 public:
  // Takes the connected socket.
  explicit Peer(int fd);
  ~Peer() override;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // A Unix socket connected to the path; -1 when nobody accepts there.
  static int connectTo(const std::string& path);

  // The message in frames of at most frameSize bytes, written chunk bytes
  // at a time (0: at once) with the loop turning between the writes.
  void send(const std::string& name, const std::string& payload, size_t frameSize = 32766,
            size_t chunk = 0, io::FdSelectManager* loop = nullptr);
  void writeRaw(const std::string& bytes, size_t chunk = 0, io::FdSelectManager* loop = nullptr);
  void close();

  std::vector<std::string> names() const;
  int count(const std::string& name) const;

  std::vector<Msg> got;
  bool closed = false;

 private:
  void msgIpcShutdown(io::MsgIpc*) override { closed = true; }
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override;

  int fd_;
  io::MsgIpc ipc_;
  std::string partial_;
};

}  // namespace suibridgetest
