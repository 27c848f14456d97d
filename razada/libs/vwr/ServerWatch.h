#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "io/Io.h"
#include "plat/Timer.h"

namespace vwr {

// Tells, soon after it happens, that a server the session lost touch with
// takes new connections again: twice a second a new connection is tried,
// and the first that the server answers (its first bytes, the protocol
// version, left unread in the connection's stream) is handed over, to be
// the session's next connection. A single connect would wait out its own
// retransmissions (SYNs seconds apart once the link is back), and a
// stalled connection its data's back-off, which over a minute's outage
// grows to tens of seconds; tries that overlap leave none of that to wait
// for. Each try is given up after kTryLimitMs; the others end unused.
class ServerWatch : private plat::Timer::Callback {
 public:
  static constexpr int32_t kIntervalMs = 500;
  static constexpr int32_t kTryLimitMs = 10000;

  // make gives each try's connector (null: none can be tried, the watch
  // stops); answered gets the answered connection (ownership passes) from
  // the loop, never from inside a try, and may destroy the watch.
  ServerWatch(std::function<std::unique_ptr<io::IoConnector>()> make,
              std::function<void(io::Io*)> answered);
  ~ServerWatch() override;
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;

  // The first try at once; a running watch goes on as it is.
  void start();
  // Ends every try without a word.
  void stop();
  bool running() const { return running_; }
  // Tries made since the watch was made.
  int tries() const { return tries_; }

 private:
  class Try;
  friend class Try;

  bool timerExpired(plat::Timer* timer) override;
  void tryOnce();
  // io: the answered connection, or null.
  void tryEnded(Try* t, io::Io* io);
  void dropAnswer();

  std::function<std::unique_ptr<io::IoConnector>()> make_;
  std::function<void(io::Io*)> answered_;
  std::vector<std::unique_ptr<Try>> live_;
  // Ended tries, deleted from the loop: each ends inside its own callbacks.
  std::vector<std::unique_ptr<Try>> ended_;
  // The first answered connection, until it is handed over.
  io::Io* answer_ = nullptr;
  bool running_ = false;
  int tries_ = 0;
  plat::Timer tick_{this};
  plat::Timer reap_{this};
};

}  // namespace vwr
