#include "FakeIo.h"

#include "plat/Exception.h"
#include "rdr/Exceptions.h"

namespace iotest {

ScriptedInStream::ScriptedInStream() {
  ptr_ = end_ = checkpointPtr_ = reinterpret_cast<const uint8_t*>(window_.data());
}

ScriptedInStream::~ScriptedInStream() = default;

void ScriptedInStream::push(const std::string& bytes) { pending_ += bytes; }

// The order of the checks matters: an error wins even over bytes still pending, while the end of
// the stream shows only after those bytes were handed out. False means nothing is there yet.
bool ScriptedInStream::overrun(int32_t) {
  if (failed_) throw plat::Exception("scripted read error");
  if (pending_.empty()) {
    if (ended_) throw rdr::EndOfStream();
    return false;
  }
  // Adds what was read from the old window before ptr_ moves. After 3 of 5 bytes, pos_ becomes 3
  // and the new window starts with the 2 unread ones, so pos() still gives 3.
  pos_ += static_cast<int32_t>(ptr_ - reinterpret_cast<const uint8_t*>(window_.data()));
  window_.assign(reinterpret_cast<const char*>(ptr_), static_cast<size_t>(end_ - ptr_));
  window_ += pending_;
  pending_.clear();
  ptr_ = checkpointPtr_ = reinterpret_cast<const uint8_t*>(window_.data());
  end_ = ptr_ + window_.size();
  return true;
}

FakeIo::FakeIo(const char* name, FakeIoLog* log) : name_(name), log_(log) {
  in_ = &input_;
  out_ = &output_;
}

FakeIo::~FakeIo() = default;

void FakeIo::setHandler(io::IoHandler* handler, bool wantReadable) {
  handler_ = handler;
  wantReadable_ = handler && wantReadable;
}

void FakeIo::shutdown(bool, bool tellHandler) {
  if (log_) log_->shutdowns.push_back(name_);
  io::IoHandler* h = tellHandler ? handler_ : nullptr;
  if (h) h->ioShutdown(this);
  // Must stay last, as no member may be touched afterwards. The connection therefore has to come
  // from new.
  delete this;
}

}  // namespace iotest

#include <mutex>

#include "plat/LogSrc.h"

namespace iotest {

namespace {
std::mutex& captureMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& captured() {
  static std::vector<std::string> v;
  return v;
}
void sink(int, const char* source, const char* text) {
  std::lock_guard<std::mutex> l(captureMutex());
  captured().push_back(std::string(source) + ": " + text);
}
}  // namespace

LogCapture::LogCapture() {
  {
    // The inner block releases the mutex before the sink is installed, since sink takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> l(captureMutex());
    captured().clear();
  }
  plat::setLogSink(sink);
}

LogCapture::~LogCapture() {
  // The sink goes first, then the lines.
  plat::setLogSink(nullptr);
  std::lock_guard<std::mutex> l(captureMutex());
  captured().clear();
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> l(captureMutex());
  return captured();
}

bool LogCapture::contains(const std::string& fragment) const {
  for (const std::string& line : lines())
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace iotest

namespace iotest {

FakeConnector::FakeConnector(const char* name, std::vector<std::string>* events)
    : name_(name), events_(events) {}

FakeConnector::~FakeConnector() { events_->push_back("delete " + name_); }

void FakeConnector::connect(io::IoConnected* callback) {
  cb_ = callback;
  events_->push_back("start " + name_);
}

io::Io* FakeConnector::connect() {
  events_->push_back("block " + name_);
  // The error wins when both blocking fields are set.
  if (blockingError) throw plat::Exception(blockingError);
  return blockingResult;
}

void FakeConnector::succeed(io::Io* io) { cb_->ioConnected(this, io); }

void FakeConnector::fail(const char* why) { cb_->ioConnectFailed(this, plat::Exception(why)); }

void FakeConnector::progress() { cb_->ioConnectProgress(this); }

}  // namespace iotest

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace iotest {

bool runUntil(io::FdSelectManager& loop, const std::function<bool()>& done, int32_t limitMs) {
  const int64_t end = plat::monotonicNow() + int64_t(limitMs) * plat::kTicksPerMs;
  while (!done()) {
    const int64_t left = (end - plat::monotonicNow()) / plat::kTicksPerMs;
    if (left <= 0) return false;
    // Slices of at most 100 ms let done() be asked again even if nothing wakes the loop: a quiet
    // 250 ms limit runs as about 100, 100 and 50.
    loop.runOnce(static_cast<int32_t>(left < 100 ? left : 100));
  }
  return true;
}

void runFor(io::FdSelectManager& loop, int32_t ms) {
  const int64_t end = plat::monotonicNow() + int64_t(ms) * plat::kTicksPerMs;
  for (;;) {
    // Worked out anew each time because runOnce can return before its limit.
    const int64_t left = (end - plat::monotonicNow()) / plat::kTicksPerMs;
    if (left <= 0) return;
    loop.runOnce(static_cast<int32_t>(left));
  }
}

int freeTcpPort() {
  // The kernel's choice for IPv4, checked free on IPv6 too when there is one.
  for (int attempt = 0; attempt < 50; attempt++) {
    int s4 = ::socket(AF_INET, SOCK_STREAM, 0);
    // All zero means any address and port 0, which lets the kernel choose.
    struct sockaddr_in a4 = {};
    a4.sin_family = AF_INET;
    socklen_t len = sizeof a4;
    ::bind(s4, reinterpret_cast<sockaddr*>(&a4), sizeof a4);
    ::getsockname(s4, reinterpret_cast<sockaddr*>(&a4), &len);
    const int port = ntohs(a4.sin_port);
    int s6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    bool ok = true;
    if (s6 >= 0) {
      struct sockaddr_in6 a6 = {};
      a6.sin6_family = AF_INET6;
      a6.sin6_port = htons(static_cast<uint16_t>(port));
      const int one = 1;
      ::setsockopt(s6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      ok = ::bind(s6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0;
      ::close(s6);
    }
    ::close(s4);
    // Both sockets are closed by now, so another process can still take the port before the caller
    // does.
    if (ok) return port;
  }
  return 0;
}

}  // namespace iotest
