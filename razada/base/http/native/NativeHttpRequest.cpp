/*
 * Carries one HTTP exchange from start() to its final callback. start() gets a connector from the
 * client's pool, ioConnected() takes the connection, and sendRequest() writes the head and what
 * fits of the body; ioWritable() sends the rest. ioReadable() feeds the response reader, possibly
 * while the body is still going out, and ends in finish(). Errors after connecting go through
 * fail() and are reported by timerExpired(), which also serves real timeouts. The final callback
 * may delete the request, so callback_ is cleared first and no member is touched afterwards.
 */
#include "http/native/NativeHttpRequest.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "http/HttpError.h"
#include "http/HttpUtil.h"
#include "http/UserAgent.h"
#include "http/native/NativeHttpClient.h"
#include "io/IoPool.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace http {

namespace {

plat::LogSrc vlog("HttpRequest");

// Header values may hold credentials: wiped before they are freed.
void wipeValue(plat::String& value) { plat::wipeAndFreeStr(value); }

bool holdsClose(const char* value) {
  try {
    return headerHasToken(value, "close");
  } catch (const plat::Exception&) {
    // A value that is not a token list cannot promise to keep the connection.
    return value != nullptr;
  }
}

}  // namespace

// The body limit starts at the configured default, and setMaxSize() replaces it for this request.
// Host and User-Agent are ordinary entries that a later setHeader() can overwrite.
NativeHttpRequest::NativeHttpRequest(NativeHttpClient* client, const char* url,
                                     const char* hostText, const char* origin, const char* path,
                                     const char* query, const char* method)
    : client_(client),
      url_(url),
      hostText_(hostText),
      origin_(origin),
      path_(path),
      query_(query),
      method_(method),
      timer_(this),
      reader_(httpMaxResourceSizeParam()),
      responseBody_(new plat::MBuf) {
  setHeader("Host", hostText);
  setHeader("User-Agent", getUserAgent().c_str());
}

// Deleting a running request aborts it without a callback. The connection is ended, not returned
// to the pool, as an answer may still be on its way.
NativeHttpRequest::~NativeHttpRequest() {
  timer_.cancel();
  if (connection_) dropConnection("request aborted");
  connector_.reset();
  for (auto& [name, value] : headers_) wipeValue(value);
}

int64_t NativeHttpRequest::now() const { return plat::TimerManager::current().monotonicNow(); }

void NativeHttpRequest::setTimeout(int32_t ms) {
  if (ms < 0) {
    timer_.cancel();
  } else if (timer_.isRunning()) {
    // A running timer is moved by the difference between the new and old limits, keeping the time
    // already used. With 15000 ms set and 10000 left, a new limit of 20000 leaves 15000; a new
    // limit of 3000 gives -2000, clamped to 0, so the timer expires at once. When the timer is not
    // running only the value is stored, for start() and sendRequest() to read.
    const int64_t left = std::max<int64_t>(timer_.remaining(), 0) / plat::kTicksPerMs;
    const int64_t next = std::clamp<int64_t>(int64_t{ms} - timeoutMs_ + left, 0, INT32_MAX);
    timer_.start(static_cast<int32_t>(next));
  }
  timeoutMs_ = ms;
}

void NativeHttpRequest::setCredentials(const char* userName, const char* password) {
  // A null user name takes the credentials away again.
  if (!userName) {
    auto it = headers_.find(plat::String("Authorization"));
    if (it != headers_.end()) {
      wipeValue(it->second);
      headers_.erase(it);
    }
    return;
  }
  plat::MBuf value;
  basicCredentials(userName, password, value);
  // Earlier credentials are replaced here, and setHeader() wipes the old value.
  setHeader("Authorization", reinterpret_cast<const char*>(value.data()));
}

void NativeHttpRequest::setMaxSize(int32_t bytes) { reader_.setMaxBodySize(bytes); }

void NativeHttpRequest::setHeader(const char* name, const char* value) {
  plat::String key(name);
  auto it = headers_.find(key);
  if (it != headers_.end()) {
    wipeValue(it->second);
    it->second = plat::String(value);
  } else {
    headers_.emplace(std::move(key), plat::String(value));
  }
}

// Content-Length is fixed here from the size of this body, so pumpBody() must send exactly these
// bytes.
void NativeHttpRequest::setBody(const char* contentType, const plat::MBuf& body) {
  setHeader("Content-Type", contentType);
  setHeader("Content-Length", plat::strFormat("%d", body.size()).c_str());
  // A body that holds credentials stays in a wiped buffer.
  if (body.secure()) body_.setSecure(true);
  body_.assign(body);
  bodySent_ = 0;
}

int32_t NativeHttpRequest::getStatus() {
  const int32_t st = reader_.parser().status();
  // Asking before a response head has been parsed is a caller error.
  PLAT_ASSERTF(st > 0, "st > 0");
  return st;
}

int32_t NativeHttpRequest::getProgress(int32_t* total) {
  if (total) *total = reader_.total();
  // Outside kReceiving the count is 0, even after success, when finish() has moved the body out of
  // the reader. The total is filled in whatever the state, and is -1 without a Content-Length.
  return state_ == kReceiving ? reader_.received() : 0;
}

plat::String NativeHttpRequest::target() const {
  const char* t = url_.c_str() + origin_.length();
  if (std::strcmp(method_.c_str(), "OPTIONS") == 0 && std::strcmp(t, "/*") == 0)
    return plat::String("*");
  return plat::String(t);
}

void NativeHttpRequest::start(HttpCallback* callback) {
  // A request is good for one start; it cannot be started again after it completes or fails.
  PLAT_ASSERTF(!callback_ && callback && state_ == kCreated, "!callback && cb");
  callback_ = callback;
  if (timeoutMs_ >= 0) timer_.start(timeoutMs_);
  startTime_ = now();
  connector_.reset(client_->pool().getConnector(origin_.c_str(), NativeHttpClient::kPoolWaitMs));
  // Set before connect(), so that a callback arriving within that call would not have its new
  // state overwritten.
  state_ = kConnecting;
  connector_->connect(static_cast<io::IoConnected*>(this));
}

void NativeHttpRequest::ioConnected(io::IoConnector* connector, io::Io* io) {
  // The connector is asked before it is released below. A time of 1 or more marks a new
  // connection, and only then does closeNewConnection_ apply. The header must be in place before
  // sendRequest() measures the head; ioReadable() finds it again and keeps the connection out of
  // the pool.
  connectTime_ = io::IoPool::newConnectionTime(connector);
  if (connectTime_ >= 1 && closeNewConnection_) setHeader("Connection", "close");
  connector_.reset();
  if (connection_) dropConnection("replaced");
  connection_ = io;
  io->setHandler(this, true);
  state_ = kSending;
  sendRequest();
}

void NativeHttpRequest::sendRequest() {
  const plat::String t = target();
  if (vlog.wants(plat::LogSrc::kDebug)) {
    // The query may carry tokens: only its presence is logged.
    plat::String shown(t.c_str(), static_cast<int>(std::strcspn(t.c_str(), "?")));
    if (secretLastSegment()) shown = plat::String(hideLastSegment(shown.c_str()).c_str());
    vlog.debug("Issuing request \"%s %s%s HTTP/1.1\" to %s [%p]", method_.c_str(), shown.c_str(),
               std::strchr(t.c_str(), '?') ? "?..." : "", origin_.c_str(),
               static_cast<void*>(this));
  }
  // Sending and receiving get the full limit afresh, whatever connecting has used up.
  if (timeoutMs_ >= 0) timer_.start(timeoutMs_);
  try {
    // The head may carry credentials: it is built in a secure buffer of its
    // exact size (no growth leaves copies behind), and the connection's
    // buffer wipes it once it is sent.
    const char* const method = method_.c_str();
    // Must count exactly what is added below; the last 2 is the blank line. "GET" for "/" takes 3
    // + 1 + 1 + 11 + 2 = 18 bytes, and a header "Host: a" adds 4 + 2 + 1 + 2 = 9, which makes 27.
    size_t size = std::strlen(method) + 1 + t.length() + std::strlen(" HTTP/1.1\r\n") + 2;
    for (const auto& [name, value] : headers_) size += name.length() + 2 + value.length() + 2;
    plat::MBuf head;
    head.setSecure(true);
    head.assign(0, nullptr, static_cast<int32_t>(size));
    size_t used = 0;
    auto add = [&](const char* text, size_t n) {
      std::memcpy(head.data() + used, text, n);
      used += n;
    };
    auto addText = [&](const char* text) { add(text, std::strlen(text)); };
    addText(method);
    add(" ", 1);
    add(t.c_str(), t.length());
    addText(" HTTP/1.1\r\n");
    for (const auto& [name, value] : headers_) {
      add(name.c_str(), name.length());
      add(": ", 2);
      add(value.c_str(), value.length());
      add("\r\n", 2);
    }
    add("\r\n", 2);
    PLAT_ASSERT(used == size);
    sentTime_ = now();
    rdr::OutStream& out = connection_->out();
    // Unlike the body, the head is not sent in pieces: it has to fit the free output space whole,
    // and this is tested before any of it is written.
    if (head.size() > out.space()) throw plat::Exception("Headers too large");
    out.writeBytes(head.data(), head.size());
    out.wipeWhenSent();
    pumpBody();
    out.flush();
  } catch (const plat::Exception& e) {
    fail(std::make_unique<plat::Exception>(e));
  }
}

// Sends from bodySent_ on, at most the free space at a time, and stops once a flush leaves bytes
// behind. With 10000 bytes of body and room for 4096, the first round brings bodySent_ to 4096;
// ioWritable() carries on from there if the connection is congested. An empty body skips the loop
// and counts as complete.
void NativeHttpRequest::pumpBody() {
  rdr::OutStream& out = connection_->out();
  while (bodySent_ < body_.size()) {
    const int32_t space = out.space();
    if (space <= 0) break;
    const int32_t n = std::min(space, body_.size() - bodySent_);
    out.writeBytes(body_.data() + bodySent_, n);
    bodySent_ += n;
    out.flush();
    if (out.unflushedBytes() > 0) break;
  }
  requestIncomplete_ = bodySent_ < body_.size();
}

void NativeHttpRequest::ioWritable(io::Io*) {
  if (!requestIncomplete_ || !connection_) return;
  try {
    pumpBody();
    connection_->out().flush();
  } catch (const plat::Exception& e) {
    fail(std::make_unique<plat::Exception>(e));
  }
}

void NativeHttpRequest::ioReadable(io::Io* io) {
  // Input that arrives after the request has failed or completed is ignored.
  if (state_ != kSending && state_ != kReceiving) return;
  bool requestAskedClose = false;
  auto own = headers_.find(plat::String("Connection"));
  if (own != headers_.end()) requestAskedClose = holdsClose(own->second.get());
  rdr::InStream& in = io->in();
  try {
    // Entered until the head is complete. The checkpoint after it keeps a later shortage of body
    // data from going back over the head, so headersReceived() is called once.
    if (!reader_.headDone()) {
      reader_.readHead(in);
      in.setCheckpoint();
      state_ = kReceiving;
      const int32_t status = reader_.parser().status();
      if (!callback_->headersReceived(this, status)) {
        fail(std::make_unique<HttpError>(status));
        // fail() has just set kFailed, so this must come after it. timerExpired() leaves
        // kStatusRefused standing.
        state_ = kStatusRefused;
        return;
      }
      reader_.startBody(std::strcmp(method_.c_str(), "HEAD") == 0);
    }
    reader_.readBody(in);
    in.setCheckpoint();
  } catch (const rdr::BlockException&) {
    // More input is needed: the timer keeps running and the next readable event resumes from the
    // last checkpoint.
    return;
  } catch (const rdr::EndOfStream&) {
    fail(std::make_unique<plat::Exception>("Io shutdown unexpectedly"));
    return;
  } catch (const plat::Exception& e) {
    plat::String text = plat::strFormat("Error reading response: %s", e.msg());
    fail(std::make_unique<HttpFailure>(text.c_str(), e.type()));
    return;
  }
  finish(requestAskedClose);
}

void NativeHttpRequest::finish(bool requestAskedClose) {
  io::Io* io = connection_;
  connection_ = nullptr;
  // The pool tests a kept connection for stray input without blocking, so
  // it takes over the handler itself.
  if (holdsClose(reader_.parser().getHeader("Connection")) || requestAskedClose) {
    // A connection is kept only if neither side asked for its end and the whole request went out.
    // After an early answer the server would take the next request for the rest of this body.
    client_->pool().discard(io, "connection closed");
    io->shutdown(false, false);
  } else if (requestIncomplete_) {
    client_->pool().discard(io, "request not fully sent");
    io->shutdown(false, false);
  } else {
    client_->pool().release(origin_.c_str(), io);
  }
  timer_.cancel();
  state_ = kComplete;
  endTime_ = now();
  // Without body bytes the caller gets the empty buffer made in the constructor, not null.
  if (reader_.received() > 0) reader_.takeBody(*responseBody_);
  client_->logToHar(this);
  vlog.debug("Request succeeded: %d [%p]", reader_.parser().status(), static_cast<void*>(this));
  HttpCallback* cb = callback_;
  callback_ = nullptr;
  cb->requestComplete(this);
}

// Ends the exchange now but leaves the report to timerExpired(), through a zero delay that
// replaces the running timeout. The error must not be null, as its message is the reason given to
// the pool.
void NativeHttpRequest::fail(std::unique_ptr<plat::Exception> error) {
  error_ = std::move(error);
  state_ = kFailed;
  requestIncomplete_ = false;
  if (connection_) dropConnection(error_->msg());
  connector_.reset();
  timer_.start(0);
}

void NativeHttpRequest::dropConnection(const char* reason) {
  io::Io* io = connection_;
  connection_ = nullptr;
  client_->pool().discard(io, reason);
  // The handler is removed before the shutdown so that ioShutdown() is not called on this request
  // for an end it made itself.
  io->setHandler(nullptr, false);
  io->shutdown(false, false);
}

bool NativeHttpRequest::timerExpired(plat::Timer*) {
  // An error already stored by fail() is the one to report; without one the time limit has really
  // run out.
  if (!error_) error_ = std::make_unique<plat::Exception>("Timed out fetching resource");
  vlog.debug("Request failed: %s [%p]", error_->msg(), static_cast<void*>(this));
  if (connection_) dropConnection(error_->msg());
  connector_.reset();
  if (state_ != kStatusRefused) state_ = kFailed;
  endTime_ = now();
  // Moved to a local because the callback gets a reference to it and may delete this request.
  std::unique_ptr<plat::Exception> error = std::move(error_);
  HttpCallback* cb = callback_;
  callback_ = nullptr;
  if (cb) cb->requestFailed(this, *error);
  return false;
}

void NativeHttpRequest::ioConnectFailed(io::IoConnector*, const plat::Exception& reason) {
  // The reason may live in the connector, which stays until the failure has
  // been reported (the callback may delete this request); the failure keeps
  // a copy of it as its cause, a proxy's refusal above all.
  std::unique_ptr<io::IoConnector> connector = std::move(connector_);
  HttpFailure error(plat::strFormat("Error connecting: %s", reason.msg()).c_str(), reason.type(),
                    &reason);
  state_ = kFailed;
  // Reported directly, not through fail(), so the timeout has to be stopped or it would fire for a
  // request already over.
  timer_.cancel();
  endTime_ = now();
  vlog.debug("Request failed: %s [%p]", error.msg(), static_cast<void*>(this));
  HttpCallback* cb = callback_;
  callback_ = nullptr;
  cb->requestFailed(this, error);
}

void NativeHttpRequest::ioShutdown(io::Io*) {
  // The connection is deleting itself: it is no longer ours to end.
  io::Io* io = connection_;
  // Cleared before fail(), which would otherwise shut the connection down a second time.
  connection_ = nullptr;
  if (io) client_->pool().discard(io, "Io shutdown unexpectedly");
  if (state_ == kSending || state_ == kReceiving)
    fail(std::make_unique<plat::Exception>("Io shutdown unexpectedly"));
}

}  // namespace http
