#pragma once

#include <map>
#include <set>

#include "io/MsgIpc.h"
#include "plat/LogSrc.h"

namespace plat {

// The parent's side of log forwarding: a source that writes every "logMsg"
// of its attached children into the parent's own routing, and tells each
// child with "setLogLevel" which levels to send. Like every source it lives
// until the process exits.
class LogSrcViaIpc : public LogSrc, public io::MsgIpc::Reader {
 public:
  explicit LogSrcViaIpc(const char* name);
  ~LogSrcViaIpc() override;

  // level -1 follows this source's own level.
  void attach(io::MsgIpc* channel, bool on, int level = -1);
  bool isAttached(io::MsgIpc* channel) const { return channels_.count(channel) != 0; }

  void updateLevel() override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void ipcDeleted(io::MsgIpc* channel) override;

 private:
  void sendLevel(io::MsgIpc* channel);
  void writeUnchecked(int level, const char* fmt, ...) PLAT_PRINTF(3, 4);

  std::set<io::MsgIpc*> channels_;
  std::map<io::MsgIpc*, int> channelLevels_;
};

}  // namespace plat
