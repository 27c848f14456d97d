#pragma once

#include <deque>
#include <memory>
#include <string>

#include "io/MsgIpc.h"
#include "plat/Kicker.h"
#include "plat/LogDest.h"
#include "plat/String.h"
#include "plat/unix/Threading.h"

namespace plat {

// The destination "ipc" of a child process: lines queue until the parent
// says with "setLogLevel" which levels it wants, then go to it as "logMsg"
// messages, sent on the channel's own thread.
class LogDestIpc : public LogDest, public Kickee, public io::MsgIpc::Reader {
 public:
  static constexpr size_t kMaxQueued = 1000;
  static constexpr int kMaxSource = 255;
  static constexpr int kMaxMessage = 1024;

  // Made on first use; lives until exit. Make it before routing names "ipc".
  static LogDestIpc& instance();

  // The channel to the parent (null: none); call on the thread that runs
  // it, which must have a descriptor loop.
  void setIpc(io::MsgIpc* channel);
  void setPrefix(const char* prefix);
  // Sends what is queued once the parent is ready; on the channel's thread.
  void flush();

  void write(int level, const char* source, const char* text) override;
  void kicked(Kicker* kicker) override;
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void ipcDeleted(io::MsgIpc* channel) override;

  size_t queued();

 private:
  struct Line {
    int level;
    std::string source;
    std::string text;
  };

  LogDestIpc();
  ~LogDestIpc() override;

  Mutex mutex_;
  std::deque<Line> queue_;
  bool ready_ = false;
  std::string prefix_;
  bool hasPrefix_ = false;
  std::unique_ptr<Kicker> kicker_;
};

}  // namespace plat
