#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/FdManager.h"

namespace plat {
class LogSrc;
}

namespace os {

// The process's one signal dispatcher. The signal function only writes the
// signal number into a self-pipe; the loop of the thread that registered
// first reads it and calls the callbacks there.
class SignalHandler : private io::FdKickerCallback {
 public:
  class Callback {
   public:
    virtual void onSignal(int signum) = 0;
    virtual ~Callback();
  };

  // What blockSignals saved, for restoreMask and resetToDefault.
  struct MaskSave {
    uint8_t active = 0;
    int32_t maxSignal = 0;
    uint32_t handled = 0;  // bit n-1 for signal n
    sigset_t previous;
  };

  static SignalHandler& inst();

  // Add appends the pair (duplicates allowed) and installs the signal
  // function; remove drops every equal pair and restores the default action
  // once no callback for the signal is left.
  void setHandler(int signum, Callback* callback, bool add);

  // Around fork: block the handled signals, and in the child put their
  // default actions back. None of these allocates.
  void blockSignals(MaskSave& save);
  static void restoreMask(MaskSave& save);
  static void resetToDefault(const MaskSave& save);

  // Creates the self-pipe on the calling thread's current loop, or hands it
  // to that loop once the loop that held it has gone. A loop that still
  // exists keeps it, even while a nested loop runs.
  void ensureAttached();

  bool hasHandler(int signum) const;

 private:
  SignalHandler();
  ~SignalHandler() override;
  void kicked(io::FdKicker* kicker, rdr::InStream& in) override;
  static void signalFunction(int signum);

  struct Entry {
    int signum;
    Callback* callback;
    bool operator==(const Entry& o) const { return signum == o.signum && callback == o.callback; }
  };
  std::vector<Entry> handlers_;
  std::vector<Entry> pending_;
  std::unique_ptr<io::FdKicker> kicker_;
  static std::atomic<io::FdKicker*> activeKicker;
  // Signal functions between taking the kicker and done with it.
  static std::atomic<int> inFlight;
};

// The usual callback of a program's SIGINT and SIGTERM: logs "Got signal
// %s" with the signal's name at information level on the given source and
// stops the application loop with exit code 0.
class SignalHandlerApp : public SignalHandler::Callback {
 public:
  // The source is not owned and must outlive this object.
  explicit SignalHandlerApp(plat::LogSrc& log) : log_(log) {}
  void onSignal(int signum) override;

 private:
  plat::LogSrc& log_;
};

}  // namespace os
