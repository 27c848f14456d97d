#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "io/Io.h"
#include "plat/DString.h"
#include "plat/String.h"

namespace os {
class NamedPipeListener;
}

namespace ui {
class Menu;
}

namespace mui {

class MuElement;
class MuiCommsConn;

// The dialog toolkit's command link: a local socket ("MuiComms") in the
// user's socket folder on which a test script lists the process's dialogs
// and menus, reads their elements and operates them, one text command per
// line, each answer ending with an empty line. It listens only while the
// test-features gate is open, and only this user's scripts are served.
// One per process.
class MuiComms : public io::IoAcceptor {
 public:
  static constexpr int32_t kMaxLine = 1024;

  // app null: this program's; pid 0: no process number; index -1: none.
  MuiComms(const char* app, int64_t pid, int index);
  // The socket at this path instead (test builds keep it in a private
  // folder of the test's own; the folder must be the user's alone).
  explicit MuiComms(const char* path);
  ~MuiComms() override;
  MuiComms(const MuiComms&) = delete;
  MuiComms& operator=(const MuiComms&) = delete;

  static MuiComms* instance();

  // Listens when the test-features gate is open; logs and stays closed on
  // a failure.
  void enable();
  // Opens or closes the socket whatever the gate says (tests of the link).
  void setEnabled(bool on);
  bool enabled() const { return listener_ != nullptr; }
  const char* path() const { return path_.get(); }
  size_t connectionCount() const { return conns_.size(); }

  void ioAccept(io::Io* io) override;

  // One command line (without its line feed) and its answer, without the
  // final empty line.
  static std::string run(const std::string& line);

 private:
  friend class MuiCommsConn;
  void connectionGone(MuiCommsConn* conn);

  std::unique_ptr<os::NamedPipeListener> listener_;
  plat::String path_;
  std::vector<MuiCommsConn*> conns_;  // each deletes itself
};

// One script's connection: reads command lines and writes each answer in
// the order the commands came, also when a command runs a nested loop (a
// modal dialog) in which later commands are served.
class MuiCommsConn : public io::IoHandler {
 public:
  MuiCommsConn(MuiComms& link, io::Io* io);
  ~MuiCommsConn() override;

  void ioReadable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;

 private:
  struct Answer {
    bool done = false;
    std::string text;  // framed
  };

  void command(const std::string& line);
  void flush();

  io::Io* io_;
  MuiComms& link_;
  plat::DString line_;
  std::deque<std::shared_ptr<Answer>> answers_;
  int running_ = 0;    // commands under way (nested ones included)
  bool gone_ = false;  // the connection ended while a command ran
};

}  // namespace mui
