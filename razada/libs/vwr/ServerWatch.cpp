#include "vwr/ServerWatch.h"

#include <algorithm>
#include <utility>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"

namespace vwr {

namespace {
plat::LogSrc vlog("ServerWatch");
}  // namespace

// One connection tried: ended when the server's first byte comes, when it
// fails or closes, or at the limit.
class ServerWatch::Try : public io::IoConnected,
                         public io::IoHandler,
                         private plat::Timer::Callback {
 public:
  Try(ServerWatch* watch, std::unique_ptr<io::IoConnector> connector)
      : watch_(watch), connector_(std::move(connector)) {}
  ~Try() override {
    limit_.cancel();
    connector_.reset();
    if (io_) {
      io_->setHandler(nullptr, false);
      io_->shutdown(false, false);
    }
  }
  Try(const Try&) = delete;
  Try& operator=(const Try&) = delete;

  void begin() {
    limit_.start(kTryLimitMs);
    connector_->connect(this);
  }

  void ioConnected(io::IoConnector*, io::Io* io) override {
    io_ = io;
    io->setHandler(this, true);
  }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& reason) override {
    vlog.debug("try failed: %s", reason.msg());
    end(false);
  }
  void ioReadable(io::Io* io) override {
    if (done_) return;
    try {
      // Peeked, not taken: the byte stays for the connection's own reading.
      if (io->in().check(false, 1)) end(true);
    } catch (const plat::Exception&) {
      // Closed before a word: a port that takes connections is no server.
      end(false);
    }
  }
  void ioShutdown(io::Io*) override {
    io_ = nullptr;
    end(false);
  }

 private:
  bool timerExpired(plat::Timer*) override {
    end(false);
    return false;
  }
  void end(bool answered) {
    if (done_) return;
    done_ = true;
    limit_.cancel();
    io::Io* handed = nullptr;
    if (answered && io_) {
      // Not watched meanwhile, so it notices nothing until its new owner
      // takes it.
      io_->setHandler(nullptr, false);
      handed = io_;
      io_ = nullptr;
    }
    watch_->tryEnded(this, handed);
  }

  ServerWatch* watch_;
  std::unique_ptr<io::IoConnector> connector_;
  io::Io* io_ = nullptr;  // owned until it shuts down or is handed over
  bool done_ = false;
  plat::Timer limit_{this};
};

ServerWatch::ServerWatch(std::function<std::unique_ptr<io::IoConnector>()> make,
                         std::function<void(io::Io*)> answered)
    : make_(std::move(make)), answered_(std::move(answered)) {}

ServerWatch::~ServerWatch() {
  tick_.cancel();
  reap_.cancel();
  live_.clear();
  ended_.clear();
  dropAnswer();
}

void ServerWatch::start() {
  if (running_) return;
  running_ = true;
  tick_.start(kIntervalMs);
  tryOnce();
}

void ServerWatch::stop() {
  running_ = false;
  tick_.cancel();
  // Never called from inside a try: their callbacks only report here.
  live_.clear();
  dropAnswer();
}

void ServerWatch::dropAnswer() {
  if (!answer_) return;
  answer_->shutdown(false, false);
  answer_ = nullptr;
}

void ServerWatch::tryOnce() {
  std::unique_ptr<io::IoConnector> connector;
  try {
    connector = make_();
  } catch (const plat::Exception& e) {
    vlog.debug("no try: %s", e.msg());
  }
  if (!connector) {
    stop();
    return;
  }
  tries_++;
  live_.push_back(std::make_unique<Try>(this, std::move(connector)));
  live_.back()->begin();
}

void ServerWatch::tryEnded(Try* t, io::Io* io) {
  auto it = std::find_if(live_.begin(), live_.end(), [t](const auto& p) { return p.get() == t; });
  if (it != live_.end()) {
    ended_.push_back(std::move(*it));
    live_.erase(it);
  }
  if (io) {
    if (running_ && !answer_)
      answer_ = io;
    else
      io->shutdown(false, false);
  }
  reap_.start(0);
}

bool ServerWatch::timerExpired(plat::Timer* timer) {
  if (timer == &tick_) {
    if (running_) tryOnce();
    return running_;
  }
  ended_.clear();
  if (answer_ && running_) {
    io::Io* io = answer_;
    answer_ = nullptr;
    stop();
    // Last: the owner may destroy the watch.
    answered_(io);
  }
  return false;
}

}  // namespace vwr
