#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "io/FdManager.h"
#include "vwr/CSession.h"

namespace vwrtest {

// A session on a 4.1 scripted server that offers the named extensions. The
// server answers update requests with nothing, keeps the client's key events
// and extension messages, and runs what the test posts between reading
// them (with keepAll, every client message). Modules of the test register
// before connect(). nestedLoop: the session's loop runs over one the test
// already has (a dialog's), taking over the thread's timers while it lives.
class ScriptedSession {
 public:
  explicit ScriptedSession(std::vector<std::string> offers, bool keepAll = false,
                           bool nestedLoop = false);
  ~ScriptedSession();

  void connect();
  // Runs on the server's thread before it reads the next client message.
  void post(std::function<void(rfbtest::ScriptedRfbServer::Peer&)> action);
  // What the server read so far: key events and extension messages.
  std::vector<rfbtest::ClientRecord> seen();
  // The bodies of the client's extension messages of this name.
  std::vector<std::vector<uint8_t>> extensionBodies(const std::string& name);
  bool waitFor(const std::function<bool()>& done, int32_t timeoutMs = 20000) {
    return runUntil(loop, done, timeoutMs);
  }
  // Has the server run every posted action and read what came before?
  // (A marker round trip: a sync the server answers.)
  void drain();
  // The server ends the connection.
  void drop();
  void finish();

  io::FdSelectManager loop;
  Trace trace;
  Owner owner;
  vwr::CSession session;
  TestSecurity security{session};
  RecordingModule module{&session, "m", &trace};
  rfbtest::ScriptedRfbServer server;

 private:
  void serve(std::vector<std::string> offers);

  std::mutex mutex_;
  std::deque<std::function<void(rfbtest::ScriptedRfbServer::Peer&)>> actions_;
  std::vector<rfbtest::ClientRecord> seen_;
  const bool keepAll_;
  int posted_ = 0;
  int ran_ = 0;
  bool finished_ = false;
};

}  // namespace vwrtest
