#pragma once

#include <string>
#include <vector>

#include "io/Io.h"
#include "plat/Time.h"
#include "rdr/InStream.h"
#include "rdr/NullOutStream.h"

namespace iotest {

// Input that the test feeds by hand: bytes, the end of the stream or an error.
class ScriptedInStream : public rdr::InStream {
 public:
  ScriptedInStream();
  ~ScriptedInStream() override;
  void push(const std::string& bytes);
  void end() { ended_ = true; }
  void fail() { failed_ = true; }
  int32_t pos() const override {
    return pos_ + static_cast<int32_t>(ptr_ - reinterpret_cast<const uint8_t*>(window_.data()));
  }

 protected:
  bool overrun(int32_t need) override;

 private:
  std::string pending_;
  std::string window_;
  int32_t pos_ = 0;
  bool ended_ = false, failed_ = false;
};

// What happened to fake connections, kept after they delete themselves.
struct FakeIoLog {
  std::vector<std::string> shutdowns;  // names, in order
};

// A connection that records its handler and its shutdown, then deletes itself.
class FakeIo : public io::Io {
 public:
  FakeIo(const char* name, FakeIoLog* log);

  void setHandler(io::IoHandler* handler, bool wantReadable) override;
  void shutdown(bool flush, bool tellHandler) override;
  void markReadable() override {}
  const char* displayName() override { return name_.c_str(); }
  const char* peerEndpoint() override { return name_.c_str(); }
  const char* peerAddress() override { return ""; }
  const char* myEndpoint() override { return ""; }
  void setTimeout(int32_t) override {}

  ScriptedInStream& input() { return input_; }
  io::IoHandler* handler() const { return handler_; }
  bool wantReadable() const { return wantReadable_; }
  const std::string& name() const { return name_; }

 private:
  ~FakeIo() override;
  std::string name_;
  FakeIoLog* log_;
  ScriptedInStream input_;
  rdr::NullOutStream output_;
  io::IoHandler* handler_ = nullptr;
  bool wantReadable_ = false;
};

}  // namespace iotest

namespace iotest {

// Collects every log line while it lives ("Source: text").
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool contains(const std::string& fragment) const;
};

}  // namespace iotest

namespace iotest {

// A connector the test drives by hand; it records start, end and deletion
// in a shared event list.
class FakeConnector : public io::IoConnector {
 public:
  FakeConnector(const char* name, std::vector<std::string>* events);
  ~FakeConnector() override;

  void connect(io::IoConnected* callback) override;
  io::Io* connect() override;

  void succeed(io::Io* io);
  void fail(const char* why);
  void progress();

  // Blocking form: hand out this connection or throw this text.
  io::Io* blockingResult = nullptr;
  const char* blockingError = nullptr;
  io::IoConnected* callback() const { return cb_; }

 private:
  std::string name_;
  std::vector<std::string>* events_;
  io::IoConnected* cb_ = nullptr;
};

// A clock that moves only when the test says so.
class ManualClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now_; }
  int64_t timeNow() const override { return now_; }
  void advanceMs(int64_t ms) { now_ += ms * plat::kTicksPerMs; }

 private:
  int64_t now_ = 1000 * plat::kTicksPerMs;
};

}  // namespace iotest

#include <functional>

#include "io/FdManager.h"

namespace iotest {

// Runs the select loop until `done` holds or the generous limit passes.
bool runUntil(io::FdSelectManager& loop, const std::function<bool()>& done, int32_t limitMs = 20000);
// Runs the loop for about `ms` milliseconds.
void runFor(io::FdSelectManager& loop, int32_t ms);
// A TCP port nobody listens on just now, on both loopback addresses.
int freeTcpPort();

}  // namespace iotest
