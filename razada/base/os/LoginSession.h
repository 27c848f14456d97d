#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace os {

// The window server's view of the login session this process runs in. On
// Linux it is logind's record of the session (XDG_SESSION_ID, else the one
// logind finds for the process), read over the system bus
// (DBUS_SYSTEM_BUS_ADDRESS is honoured, so tests can bring their own).
struct SessionDictionary {
  std::string id;
  std::string path;  // the session's object path
  // In the foreground of its seat: on the console.
  bool active = false;
  // "greeter" while the login screen runs, "user" once someone logged in.
  std::string sessionClass;
  uint32_t uid = 0;
};

// Throws plat::Exception "Unable to get GUI session info: <what is
// missing>" when the system bus, logind or the process's session cannot be
// reached.
SessionDictionary copySessionDictionary();

// Follows who is on the console: seat0's active session in logind.
class ConsoleUserMonitor {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void consoleUserChanged(ConsoleUserMonitor* monitor) = 0;
  };

  // Changes arrive on the thread's default GLib main context. Throws
  // plat::Exception when the bus cannot be reached.
  explicit ConsoleUserMonitor(Callback* callback);
  ~ConsoleUserMonitor();
  ConsoleUserMonitor(const ConsoleUserMonitor&) = delete;
  ConsoleUserMonitor& operator=(const ConsoleUserMonitor&) = delete;

  // No session in front: 0 and false; the login screen's: 0 and true;
  // else the session's user and false.
  uid_t consoleUser(bool& isLoginWindow);

  struct Bus;

 private:
  Callback* callback_;
  std::unique_ptr<Bus> bus_;
};

// The life of one login session: brought to the foreground or sent to the
// background (user switching), and its end (logout, or the system powering
// off).
class SessionEvents {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void sessionActiveChanged(bool active) = 0;
    virtual void sessionEnding() = 0;
  };

  // session: the record copySessionDictionary gave. Notifications arrive on
  // the thread's default GLib main context. Throws plat::Exception when the
  // bus cannot be reached.
  SessionEvents(Callback* callback, const SessionDictionary& session);
  ~SessionEvents();
  SessionEvents(const SessionEvents&) = delete;
  SessionEvents& operator=(const SessionEvents&) = delete;

  struct Bus;

 private:
  std::unique_ptr<Bus> bus_;
};

}  // namespace os
