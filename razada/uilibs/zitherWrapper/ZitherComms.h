#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/Io.h"
#include "plat/DString.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "zitherWrapper/DataTypesVariant.h"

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
// gate is open.
//
// Every command gets exactly one answer, in the order the commands came: the
// interface's, or an error line ("error " and why) when the page has no test
// driver, fails the command, goes away, or leaves it unanswered past the
// answer limit. Each command passed to the page carries a number that its
// answer echoes, so a late answer can never stand in for a later command's.
class ZitherComms : public io::IoAcceptor {
 public:
  static constexpr const char* kTestStatusChannel = "com.tessaly.viewer/muiCommsTestChannel";
  static constexpr const char* kCommandChannel = "com.tessaly.viewer/zithercomms";
  static constexpr const char* kAnswerChannel = "com.tessaly.viewer/zithercommsCb";
  static constexpr int32_t kMaxLine = 1024;
  // How long the page has for one command before the link answers it. Only
  // a page that will never answer should meet it: on a machine loaded far
  // beyond its cores a page's click took over 10 s, and answered.
  static constexpr int32_t kAnswerLimitMs = 30000;

  // Makes the link once per process (app null: this program's; pid -1: this
  // process; index -1: none), opens it when the gate is, and tells the
  // interface the gate's state (again to every page that starts afresh).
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
  size_t connectionCount() const { return conns_.size(); }
  void setAnswerLimitMs(int32_t ms) { answerLimitMs_ = ms; }

  // Test builds: answers the page's calls of `method` on `channel` with null
  // and keeps them (the method and its text argument) for the command
  // "calls", so a test sees exactly what the page sent where no native
  // owner of the channel runs. Kept in memory only, never logged.
  void recordCalls(const char* channel, const char* method);
  // "<count>" then one line per recorded call, oldest first.
  std::string recordedCalls() const;

  // "native LINE": the line goes to the program's own dialogs and menus
  // (the dialog toolkit's command link) and its answer comes back as is;
  // "0" while the program sets nothing.
  using NativeCommands = std::function<std::string(const std::string& line)>;
  void setNativeCommands(NativeCommands commands) { native_ = std::move(commands); }

  void ioAccept(io::Io* io) override;

  // The text a reply carries on the socket: `text` without its trailing
  // line feeds, then an empty line. A text that still holds an empty line
  // would read as two replies: null then.
  static bool frame(const std::string& text, std::string& out);

 private:
  friend class ZitherCommsConn;
  ZitherComms(const char* app, int64_t pid, int index);
  void connectionGone(ZitherCommsConn* conn);
  // Passes one command to the page for conn; its answer comes back to conn.
  void pass(ZitherCommsConn* conn, const char* method, DataTypesVariant::List args);
  // The page's answer (id 0: one without a number) or an error for a command.
  void answered(int32_t id, const std::string& text);
  void callEnded(int32_t id, const std::string& error);
  bool settle(int32_t id, const std::string& text, bool error);

  std::unique_ptr<os::NamedPipeListener> listener_;  // null while disabled
  plat::String path_;
  std::vector<ZitherCommsConn*> conns_;  // each deletes itself
  std::unique_ptr<CallableChannel> testStatus_;
  // While a script is connected: the page's commands and answers.
  std::unique_ptr<CallableChannel> commands_;
  std::unique_ptr<CallbackChannel> answers_;
  int32_t nextId_ = 1;
  int32_t answerLimitMs_ = kAnswerLimitMs;
  std::vector<std::unique_ptr<CallbackChannel>> recorders_;
  std::vector<std::string> recorded_;
  NativeCommands native_;
};

// One script's connection: reads command lines, passes them to the
// interface and writes one answer per command back, in order.
class ZitherCommsConn : public io::IoHandler, private plat::Timer::Callback {
 public:
  ZitherCommsConn(ZitherComms& link, io::Io* io);
  ~ZitherCommsConn() override;

  void ioReadable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;

  // One command line, without its line feed.
  void command(const std::string& line);

 private:
  friend class ZitherComms;
  struct Pending {
    int32_t id;   // 0: answered at once
    int64_t due;  // monotonic time of the answer limit
    bool done;
    std::string reply;  // framed
  };

  // Queues an answer that is known now.
  void replyNow(const std::string& text);
  void expect(int32_t id);
  // Gives the command its answer; false when it is not this connection's.
  bool settle(int32_t id, const std::string& text, bool error);
  void flush();
  void armTimer();
  bool timerExpired(plat::Timer* timer) override;

  io::Io* io_;
  ZitherComms& link_;
  plat::DString line_;
  std::deque<Pending> pending_;
  plat::Timer timer_{this};
};

}  // namespace ztw
