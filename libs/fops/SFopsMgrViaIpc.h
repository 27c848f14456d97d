#pragma once

#include <cstdint>
#include <memory>

#include "fops/FopsProto.h"
#include "fops/LocalFileServer.h"
#include "io/MsgIpc.h"
#include "plat/Timer.h"
#include "rdr/NullOutStream.h"

namespace fops {

// The server's file operations on a named-message channel: every protocol
// message travels inside a message "fops" (the protocol's name as a short
// string, then its body), both ways; session starts and ends go out as
// "fopsNotification" with 1 or 0. Files are sent a window per turn, the
// next when the channel's output has drained, so a download never holds the
// loop or fills memory. On the channel's thread only.
class SFopsMgrViaIpc : private io::MsgIpc::Reader,
                       private FopsProto::Writer,
                       private LocalFileServer::Callback,
                       private plat::Timer::Callback {
 public:
  explicit SFopsMgrViaIpc(io::MsgIpc* channel);
  ~SFopsMgrViaIpc() override;
  SFopsMgrViaIpc(const SFopsMgrViaIpc&) = delete;
  SFopsMgrViaIpc& operator=(const SFopsMgrViaIpc&) = delete;

  // The channel's output has drained (MsgIpc::Callback::msgIpcWritable).
  void writable();

  LocalFileServer& server() { return *server_; }

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void ipcDeleted(io::MsgIpc* channel) override;
  rdr::OutStream& startMsg(const char* name) override;
  void endMsg() override;
  void notify(uint8_t value) override;
  bool timerExpired(plat::Timer* timer) override;

  // Sends more of the files being downloaded now, or once the output drains.
  void pace();

  io::MsgIpc* channel_;
  rdr::NullOutStream discard_;
  std::unique_ptr<LocalFileServer> server_;
  plat::Timer turn_{this};
};

}  // namespace fops
