#include "WebMessenger.h"

#include <fcntl.h>
#include <glib.h>
#include <jsc/jsc.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plat/Base64.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rdr/MemInStream.h"
#include "ui/Guarded.h"
#include "zitherWrapper/DataTypesVariant.h"
#include "zitherWrapper/StandardCodecSerializer.h"

namespace host {

static plat::LogSrc vlog("WebMessenger");

namespace {

constexpr size_t kMaxChannelName = 1024;
// Base64 of the largest message, padding included.
constexpr size_t kMaxBase64 = (WebMessenger::kMaxMessage + 2) / 3 * 4;
// Reply ids the page uses are integers a double holds exactly.
constexpr double kMaxId = 9007199254740991.0;

void appendBase64(std::string& to, const uint8_t* data, size_t size) {
  if (size == 0) return;
  plat::String text = plat::base64Encode(size, data);
  to.append(text.c_str(), (size + 2) / 3 * 4);
}

struct GFreeString {
  void operator()(char* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeString>;

// A property of the page's message, null when missing.
JSCValue* property(JSCValue* object, const char* name) {
  if (!jsc_value_object_has_property(object, name)) return nullptr;
  return jsc_value_object_get_property(object, name);
}

struct JscRef {
  void operator()(JSCValue* v) const { g_object_unref(v); }
};
using JscPtr = std::unique_ptr<JSCValue, JscRef>;

bool readId(JSCValue* v, double& id) {
  if (!v || !jsc_value_is_number(v)) return false;
  id = jsc_value_to_double(v);
  return std::isfinite(id) && id >= 0 && id <= kMaxId && id == std::floor(id);
}

// The text of a string value, at most maxLength bytes; null otherwise.
GString_ stringOf(JSCValue* v, size_t maxLength, size_t& length) {
  if (!v || !jsc_value_is_string(v)) return nullptr;
  GString_ text(jsc_value_to_string(v));
  if (!text) return nullptr;
  length = std::strlen(text.get());
  if (length > maxLength) return nullptr;
  return text;
}

bool readString(JSCValue* v, size_t maxLength, std::string& out) {
  size_t n = 0;
  GString_ text = stringOf(v, maxLength, n);
  if (!text) return false;
  out.assign(text.get(), n);
  return true;
}

// Decoded straight from the engine's copy of the text: a large message is
// copied once on its way in, not three times. Both are wiped as they go:
// what the page sends may hold a password.
bool readData(JSCValue* v, plat::MBuf& bytes) {
  size_t n = 0;
  GString_ text = stringOf(v, kMaxBase64, n);
  if (!text) return false;
  bytes.clear();
  bytes.setSecure(true);
  const bool ok = n == 0 || plat::base64Decode(text.get(), n, bytes);
  plat::secureZero(text.get(), n);
  return ok;
}

using SecretMethods = std::map<std::string, std::set<std::string>>;

#ifdef QTM_TEST_BUILD

int gTraffic = -1;

// One write, appended: processes that share the file never split a record.
void writeRecord(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left) {
    const ssize_t n = ::write(gTraffic, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void record(const char* direction, const char* channel, const uint8_t* data, size_t size) {
  if (gTraffic < 0) return;
  std::string text = std::string(direction) + " " + channel + " " + std::to_string(size) + "\n";
  text.append(reinterpret_cast<const char*>(data), size);
  text += '\n';
  writeRecord(text);
}

// The method a call names; empty when its first value is no text.
std::string methodOf(const uint8_t* data, size_t size) {
  try {
    rdr::MemInStream in(data, static_cast<int32_t>(size));
    const ztw::DataTypesVariant name = ztw::StandardCodecSerializer::GetInstance().ReadValue(in);
    if (name.kind() == ztw::DataTypesVariant::kString) return name.getString().c_str();
  } catch (const plat::Exception&) {
  }
  return std::string();
}

// A call from the page: one of a method that carries a secret (or of a
// channel that has such methods, whose method cannot be read) without its
// arguments.
void recordPageCall(const SecretMethods& secret, const std::string& channel, const uint8_t* data,
                    size_t size) {
  if (gTraffic < 0) return;
  auto it = secret.find(channel);
  if (it != secret.end() && !it->second.empty()) {
    const std::string method = methodOf(data, size);
    if (method.empty() || it->second.count(method)) {
      writeRecord("< " + channel + " secret " + (method.empty() ? "?" : method) + "\n\n");
      return;
    }
  }
  record("<", channel.c_str(), data, size);
}

#else

// Run builds record nothing.
void record(const char*, const char*, const uint8_t*, size_t) {}
void recordPageCall(const SecretMethods&, const std::string&, const uint8_t*, size_t) {}

#endif

}  // namespace

#ifdef QTM_TEST_BUILD
void WebMessenger::recordTrafficForTest(const char* path) {
  if (gTraffic >= 0) ::close(gTraffic);
  gTraffic = -1;
  if (!path || !*path) return;
  gTraffic = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (gTraffic < 0) vlog.error("Cannot record the pages' messages in %s", path);
}
#endif

std::string jsonString(const char* text) {
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  // U+2028 and U+2029 end a line inside a script's string literal in older
  // engines; they are escaped as text, never passed through.
  std::string safe;
  for (size_t i = 0; i < out.size(); i++) {
    if (i + 2 < out.size() && static_cast<unsigned char>(out[i]) == 0xe2 &&
        static_cast<unsigned char>(out[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(out[i + 2]) == 0xa8 ||
         static_cast<unsigned char>(out[i + 2]) == 0xa9)) {
      safe += static_cast<unsigned char>(out[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      safe += out[i];
    }
  }
  return safe + "\"";
}

std::string deliverScript(const char* channel, int64_t id, const uint8_t* data, size_t size) {
  // A page without its messenger says so rather than dropping the message.
  std::string name = jsonString(channel);
  std::string s;
  s.reserve(2 * name.size() + (size + 2) / 3 * 4 + 160);
  s += "(globalThis.";
  s += WebMessenger::kPageMessenger;
  s += "?.deliver(";
  s += name;
  s += ",";
  s += std::to_string(id);
  s += ",\"";
  appendBase64(s, data, size);
  s += "\")??globalThis.webkit?.messageHandlers?.";
  s += WebMessenger::kHandlerName;
  s += "?.postMessage({undelivered:";
  s += name;
  s += ",error:\"no messenger in the page\"}));";
  return s;
}

std::string replyScript(double id, const uint8_t* data, size_t size) {
  char num[32];
  std::snprintf(num, sizeof num, "%.0f", id);
  std::string s;
  s.reserve((size + 2) / 3 * 4 + 64);
  s += "globalThis.";
  s += WebMessenger::kPageMessenger;
  s += "?.reply(";
  s += num;
  s += ",\"";
  appendBase64(s, data, size);
  s += "\");";
  return s;
}

WebMessenger::WebMessenger(ScriptRunner run)
    : run_(std::move(run)), self_(std::make_shared<WebMessenger*>(this)) {}

WebMessenger::~WebMessenger() {
  // Replies kept by handlers answer nothing from now on.
  *self_ = nullptr;
  endWaitingCalls(true);
}

void WebMessenger::send(const char* channel, const uint8_t* data, size_t size) {
  deliver(channel, nextId_++, data, size);
}

void WebMessenger::call(const char* channel, const uint8_t* data, size_t size, CallReply reply) {
  record(">", channel, data, size);
  int64_t id = nextId_++;
  waiting_[id] = Waiting{std::move(reply), ready_};
  runScript(deliverScript(channel, id, data, size), false, id);
}

void WebMessenger::sendLasting(const void* owner, const std::string& key, const char* channel,
                               const uint8_t* data, size_t size) {
  record(">", channel, data, size);
  int64_t id = nextId_++;
  std::string script = deliverScript(channel, id, data, size);
  std::erase_if(lasting_, [&](const Lasting& l) { return l.owner == owner && l.key == key; });
  lasting_.push_back(Lasting{owner, key, script});
  runScript(std::move(script), true);
}

void WebMessenger::forgetLasting(const void* owner) {
  std::erase_if(lasting_, [owner](const Lasting& l) { return l.owner == owner; });
}

void WebMessenger::deliver(const char* channel, int64_t id, const uint8_t* data, size_t size,
                           bool lasting) {
  record(">", channel, data, size);
  runScript(deliverScript(channel, id, data, size), lasting);
}

void WebMessenger::setMessageHandler(const char* channel, ztw::MessageHandler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
    secretMethods_.erase(channel);
  }
}

void WebMessenger::secretMethod(const char* channel, const char* method, bool secret) {
#ifdef QTM_TEST_BUILD
  if (secret)
    secretMethods_[channel].insert(method);
  else if (auto it = secretMethods_.find(channel); it != secretMethods_.end())
    it->second.erase(method);
#endif
}

void WebMessenger::pageLoading() {
  // Scripts still queued were made for the page that is loading now (such as
  // the test link's state, sent before the first page starts): they stay,
  // and so do the calls among them.
  ready_ = false;
  // Replies still owed belong to the page that goes; its ids mean nothing
  // to the next one.
  page_++;
  // The page that would have answered the others is gone.
  endWaitingCalls(false);
}

void WebMessenger::ready() {
  if (ready_) return;
  ready_ = true;
  bool again = pagesStarted_++ > 0;
  std::vector<Queued> queued;
  queued.swap(queued_);
  queuedBytes_ = 0;
  if (dropped_) {
    vlog.error("%zu messages to the page were dropped while no page ran", dropped_);
    dropped_ = 0;
  }
  if (again) {
    // A fresh page knows nothing yet: the lasting state first (its latest
    // form, which replaces the queued copies), then what waited.
    vlog.status("The page started again: %zu lasting and %zu waiting messages go to it",
                lasting_.size(), queued.size());
    for (const Lasting& l : lasting_) runScript(l.script);
    std::erase_if(queued, [](const Queued& q) { return q.lasting; });
  } else {
    vlog.debug("The page is ready: %zu waiting messages go to it", queued.size());
  }
  for (Queued& q : queued) {
    if (q.call) {
      auto it = waiting_.find(q.call);
      if (it != waiting_.end()) it->second.delivered = true;
    }
    runScript(std::move(q.script));
  }
}

void WebMessenger::endWaitingCalls(bool all) {
  std::vector<int64_t> ids;
  for (const auto& [id, w] : waiting_)
    if (all || w.delivered) ids.push_back(id);
  for (int64_t id : ids) endCall(id);
}

void WebMessenger::endCall(int64_t id) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  CallReply reply = std::move(it->second.reply);
  waiting_.erase(it);
  std::string what = "Ending call " + std::to_string(id);
  ui::guarded(vlog, what.c_str(), [&reply] {
    if (reply) reply(false, nullptr, 0);
  });
}

void WebMessenger::runScript(std::string script, bool lasting, int64_t call) {
  if (!ready_) {
    if (queued_.size() >= kMaxQueuedScripts || queuedBytes_ + script.size() > kMaxQueuedBytes) {
      // A page that never comes must not take all memory; what state it
      // needs comes again with the lasting messages.
      if (dropped_++ == 0) vlog.error("No page runs: messages to it are dropped from now on");
      endCall(call);
      return;
    }
    queuedBytes_ += script.size();
    queued_.push_back(Queued{std::move(script), lasting, call});
    return;
  }
  run_(script);
}

void WebMessenger::received(JSCValue* message) {
  if (!message || !jsc_value_is_object(message)) {
    vlog.error("Dropped a script message that is not an object");
    return;
  }
  if (JscPtr flag = JscPtr(property(message, "ready"))) {
    ready();
    return;
  }
  if (JscPtr lost = JscPtr(property(message, "undelivered"))) {
    std::string channel, error;
    readString(lost.get(), kMaxChannelName, channel);
    JscPtr why(property(message, "error"));
    readString(why.get(), 1024, error);
    vlog.error("The page could not take a message on %s: %s", channel.c_str(), error.c_str());
    return;
  }
  JscPtr replyId(property(message, "reply"));
  JscPtr data(property(message, "data"));
  plat::MBuf bytes;
  double id = 0;
  if (replyId) {
    if (!readId(replyId.get(), id) || !readData(data.get(), bytes)) {
      vlog.error("Dropped a malformed reply from the page");
      return;
    }
    auto it = waiting_.find(static_cast<int64_t>(id));
    if (it == waiting_.end()) return;  // a message without a waiting caller
    CallReply reply = std::move(it->second.reply);
    waiting_.erase(it);
    record("<", "reply", bytes.data(), size_t(bytes.size()));
    reply(true, bytes.data(), bytes.size());
    return;
  }
  JscPtr channelValue(property(message, "channel"));
  JscPtr idValue(property(message, "id"));
  std::string channel;
  if (!readString(channelValue.get(), kMaxChannelName, channel) || !readId(idValue.get(), id) ||
      !readData(data.get(), bytes)) {
    vlog.error("Dropped a malformed message from the page");
    return;
  }
  dispatch(channel, id, bytes);
}

void WebMessenger::dispatch(const std::string& channel, double id, const plat::MBuf& bytes) {
  recordPageCall(secretMethods_, channel, bytes.data(), size_t(bytes.size()));
  auto it = handlers_.find(channel);
  if (it == handlers_.end()) {
    runScript(replyScript(id, nullptr, 0));
    return;
  }
  // A handler may replace or remove itself, or delete its channel: it runs
  // from a copy. It may keep the reply and answer later, when this
  // messenger or the page that asked may have gone.
  ztw::MessageHandler handler = it->second;
  std::weak_ptr<WebMessenger*> self = self_;
  const uint64_t page = page_;
  ztw::MessageReply reply([self, page, id](const uint8_t* data, size_t size) {
    std::shared_ptr<WebMessenger*> alive = self.lock();
    if (!alive || !*alive || (*alive)->page_ != page) return;
    record(">", "reply", data, size);
    (*alive)->runScript(replyScript(id, data, size));
  });
  std::string what = "Message on " + channel;
  ui::guarded(vlog, what.c_str(), [&] { handler(bytes.data(), bytes.size(), reply); });
  // The page waits for every message it sent: unless the handler answered
  // or kept the reply, the not-handled one goes as this copy goes.
}

}  // namespace host
