#pragma once

#include <cstdint>

#include "io/MsgIpc.h"
#include "zitherSui/ZitherServerStatusObserver.h"

namespace zitherSui {

// The server's run mode, status code and privacy flag as the server sends
// them, and the status menu's icon state written back to the status-menu
// process ("updateTrayIcon": severity, status, privacy) after each change.
class ServerStatusUpdate : public io::MsgIpc::Reader,
                           public ZitherServerStatusObserver::SeverityCb {
 public:
  explicit ServerStatusUpdate(io::MsgIpc* channel);
  ~ServerStatusUpdate() override;

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void severityChanged(uint32_t severity) override;

  uint32_t severity() const { return severity_; }
  uint8_t status() const { return status_; }
  bool privacy() const { return privacy_; }

 private:
  void writeTrayIcon();

  uint32_t severity_ = 0;
  uint8_t status_ = 0;
  bool privacy_ = false;
};

}  // namespace zitherSui
