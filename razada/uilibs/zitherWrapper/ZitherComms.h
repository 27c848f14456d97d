#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/Io.h"
#include "plat/DString.h"
#include "plat/String.h"

namespace os {
class NamedPipeListener;
}

namespace ztw {

class CallableChannel;
class CallbackChannel;
class ZitherCommsConn;

// The interface test link: a local socket in the per-user socket folder on
// which a test script lists, reads, clicks and types into the interface's
// controls, one command per line. It listens only while the test-features
// gate is open, and serves one script (of this user) at a time.
class ZitherComms : public io::IoAcceptor {
 public:
  static constexpr const char* kTestStatusChannel = "com.tessaly.viewer/muiCommsTestChannel";
  static constexpr const char* kCommandChannel = "com.tessaly.viewer/zithercomms";
  static constexpr const char* kAnswerChannel = "com.tessaly.viewer/zithercommsCb";
  static constexpr int32_t kMaxLine = 1024;

  // Makes the link once per process (app null: this program's; pid -1: this
  // process; index -1: none), opens it when the gate is, and tells the
  // interface the gate's state.
  static ZitherComms& start(const char* app = nullptr, int64_t pid = -1, int index = -1);
  // The link made by start, or null.
  static ZitherComms* instance();
  // Closes the link and every connection (at exit).
  static void finish();

  ~ZitherComms() override;

  // Opens or closes the listening socket; open connections stay.
  void setEnabled(bool on);
  bool enabled() const { return listener_ != nullptr; }
  const char* socketPath() const { return path_.get(); }
  size_t connectionCount() const { return conn_ ? 1 : 0; }

  void ioAccept(io::Io* io) override;

 private:
  friend class ZitherCommsConn;
  ZitherComms(const char* app, int64_t pid, int index);
  void connectionGone(ZitherCommsConn* conn);

  std::unique_ptr<os::NamedPipeListener> listener_;  // null while disabled
  plat::String path_;
  ZitherCommsConn* conn_ = nullptr;  // deletes itself; null: none open
  std::unique_ptr<CallableChannel> testStatus_;
};

// One script's connection: reads command lines, passes them to the
// interface and writes the interface's answers back.
class ZitherCommsConn : public io::IoHandler {
 public:
  ZitherCommsConn(ZitherComms& link, io::Io* io);
  ~ZitherCommsConn() override;

  void ioReadable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;

  // One command line, without its line feed.
  void command(const std::string& line);

 private:
  void reply(const char* text);

  io::Io* io_;
  ZitherComms& link_;
  plat::DString line_;
  std::unique_ptr<CallableChannel> commands_;
  std::unique_ptr<CallbackChannel> answers_;
};

}  // namespace ztw
