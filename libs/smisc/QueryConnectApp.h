#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "io/MsgIpc.h"
#include "smisc/QueryConnectDialog.h"

namespace io {
class Io;
}

namespace smisc {

// The accept-connection process's core: the channel "server" on the launch
// pipe, on which the server sends "start" and "cancel" and hears "result"
// (result number, granted permissions, answered by the user). The process
// ends with the channel, or after the first answer of a made-up request.
class QueryConnectApp : private QueryResultCallback,
                        private io::MsgIpc::Callback,
                        private io::MsgIpc::Reader {
 public:
  static constexpr uint32_t kMaxMessage = 4096;

  // stopLoop ends the process's loop with the exit code given.
  QueryConnectApp(io::Io* server, bool dummy, std::function<void(int)> stopLoop);
  ~QueryConnectApp() override;
  QueryConnectApp(const QueryConnectApp&) = delete;
  QueryConnectApp& operator=(const QueryConnectApp&) = delete;

  QueryConnectDialog& dialog() { return dialog_; }
  io::MsgIpc& channel() { return server_; }
  uint32_t resultNumber() const { return resultNumber_; }

 private:
  void queryResult(const std::string& granted, bool byUser) override;
  void queryClosed() override;
  void msgIpcShutdown(io::MsgIpc* channel) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  std::function<void(int)> stopLoop_;
  io::MsgIpc server_;
  QueryConnectDialog dialog_;
  bool shown_ = false;
  bool dummy_;
  uint32_t resultNumber_ = 0;
};

}  // namespace smisc
