#include "http/HarDocument.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "http/HttpClient.h"
#include "http/HttpUtil.h"
#include "os/AppInfo.h"
#include "os/PersistentStore.h"
#include "plat/DString.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"
#include "qvutil/ProductInfo.h"

namespace http {

namespace {

using plat::JsonArray;
using plat::JsonNumber;
using plat::JsonObject;
using plat::JsonString;
using plat::SharedPtr;

SharedPtr<JsonObject> object() { return SharedPtr<JsonObject>(new JsonObject); }
SharedPtr<JsonArray> array() { return SharedPtr<JsonArray>(new JsonArray); }

// Milliseconds between two tick counts, cut to the 32-bit range.
int32_t durationMs(int64_t from, int64_t to) {
  int64_t ms = (to - from) / plat::kTicksPerMs;
  if (ms > INT32_MAX) return INT32_MAX;
  if (ms < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(ms);
}

constexpr const char kMask[] = "********";

// Query values may carry tokens and codes: names stay, values go.
std::string maskedUrl(const char* url) {
  std::string text = plat::maskUrlPassword(url).c_str();
  const size_t query = text.find('?');
  if (query == std::string::npos) return text;
  const size_t end = std::min(text.find('#', query), text.size());
  std::string out = text.substr(0, query + 1);
  size_t pos = query + 1;
  while (pos <= end) {
    size_t next = std::min(text.find('&', pos), end);
    std::string pair = text.substr(pos, next - pos);
    const size_t eq = pair.find('=');
    out += eq == std::string::npos ? pair : pair.substr(0, eq + 1) + kMask;
    if (next < end) out += '&';
    pos = next + 1;
  }
  return out + text.substr(end);
}

// Headers that carry cookies, credentials or session tokens.
bool secretHeader(const char* name) {
  for (const char* h :
       {"Set-Cookie", "Set-Cookie2", "Cookie", "Authorization", "Proxy-Authorization",
        "Authentication-Info", "Proxy-Authentication-Info", "Tessaly-Set-Token"})
    if (strcasecmp(name, h) == 0) return true;
  return false;
}

int32_t bodySize(HttpRequest* request) {
  SharedPtr<plat::MBuf> body = request->getResponseBody();
  return body ? body->size() : 0;
}

}  // namespace

HarDocument& HarDocument::instance() {
  static HarDocument document;
  return document;
}

HarDocument::HarDocument() : root_(new JsonObject), pages(new JsonArray), entries(new JsonArray) {
  plat::DString name;
  name.append(os::getAppDisplayNameRegistered(true));
  name.replace("\xC2\xAE", "");
  creatorName_ = name.take();
  SharedPtr<JsonObject> log = object();
  log->setString("version", "1.2");
  SharedPtr<JsonObject> creator = object();
  creator->setString("name", creatorName_.c_str());
  const char* version = qvutil::productInfo().versionString.get();
  creator->setString("version", version ? version : "0.1");
  log->set("creator", creator);
  log->set("pages", pages);
  log->set("entries", entries);
  root_->set("log", log);
}

HarDocument::~HarDocument() = default;

plat::String HarDocument::formatTime(int64_t time) {
  struct tm fields = {};
  plat::timeToUtc(fields, time);
  plat::DString text;
  plat::formatTime(text, "%Y-%m-%dT%H:%M:%S", fields);
  int64_t ms = (time / plat::kTicksPerMs) % 1000;
  if (ms < 0) ms += 1000;
  text.appendf(".%03d+00:00", static_cast<int>(ms));
  return text.take();
}

plat::String HarDocument::addPage(int64_t createdTime) {
  const int number = pages->size();
  plat::String id = plat::strFormat("client_%d", number);
  SharedPtr<JsonObject> page = object();
  page->setString("startedDateTime", formatTime(createdTime).c_str());
  page->setString("id", id.c_str());
  page->setString("title", plat::strFormat("%s, client %d", creatorName_.c_str(), number).c_str());
  SharedPtr<JsonObject> timings = object();
  timings->setNumber("onContentLoad", -1);
  timings->setNumber("onLoad", -1);
  page->set("pageTimings", timings);
  pages->add(page);
  return id;
}

void HarDocument::addEntry(const char* pageId, HttpRequest* request) {
  const int64_t start = request->getStartTime();
  const int64_t connect = request->getConnectTime();
  const int64_t sent = request->getSentTime();
  const int64_t end = request->getEndTime();
  const int32_t blocked = durationMs(start, connect == -1 ? sent : connect);
  const int32_t connectMs = connect == -1 ? -1 : durationMs(connect, sent);
  const int32_t wait = durationMs(sent, end);
  const int32_t total = static_cast<int32_t>(static_cast<uint32_t>(blocked) +
                                             static_cast<uint32_t>(connectMs > 0 ? connectMs : 0) +
                                             static_cast<uint32_t>(wait));
  const int64_t started = plat::timeNow() - plat::monotonicNow() + start;

  SharedPtr<JsonObject> entry = object();
  entry->setString("startedDateTime", formatTime(started).c_str());
  entry->setString("pageref", pageId);
  entry->setNumber("time", total);

  SharedPtr<JsonObject> req = object();
  req->setString("method", request->getMethod());
  std::string url = maskedUrl(request->getUrl());
  if (request->secretLastSegment()) url = HttpRequest::hideLastSegment(url.c_str());
  req->setString("url", url.c_str());
  req->setString("httpVersion", "HTTP/1.1");
  req->set("cookies", array());
  req->set("headers", array());
  req->set("queryString", array());
  req->setNumber("headersSize", -1);
  req->setNumber("bodySize", request->getBody().size());
  entry->set("request", req);

  const int32_t status = request->getStatus();
  const int32_t size = bodySize(request);
  SharedPtr<JsonObject> resp = object();
  resp->setNumber("status", status);
  resp->setString("statusText", statusText(status));
  resp->setString("httpVersion", "HTTP/1.1");
  resp->set("cookies", array());
  resp->setString("redirectURL", "");
  SharedPtr<JsonArray> headers = array();
  for (const auto& [name, value] : request->getResponseHeaders()) {
    SharedPtr<JsonObject> h = object();
    h->setString("name", name.c_str());
    h->setString("value", secretHeader(name.c_str()) ? kMask : value.c_str());
    headers->add(h);
  }
  resp->set("headers", headers);
  SharedPtr<JsonObject> content = object();
  content->setNumber("size", size);
  const char* type = HttpRequest::getResponseHeader(request, "Content-Type");
  content->setString("mimeType", type ? type : "text/plain");
  resp->set("content", content);
  resp->setNumber("headersSize", -1);
  resp->setNumber("bodySize", size);
  entry->set("response", resp);

  SharedPtr<JsonObject> timings = object();
  timings->setNumber("blocked", blocked);
  timings->setNumber("dns", -1);
  timings->setNumber("connect", connectMs);
  timings->setNumber("send", 0);
  timings->setNumber("wait", wait);
  timings->setNumber("receive", 0);
  entry->set("timings", timings);
  entry->set("cache", object());
  entries->add(entry);
}

plat::String HarDocument::toString() const { return plat::JsonValue::toString(*root_); }

void logToHar(plat::String& pageId, int64_t createdTime, HttpRequest* request) {
  HarDocument& doc = HarDocument::instance();
  if (!pageId) pageId = doc.addPage(createdTime);
  doc.addEntry(pageId.get(), request);
  plat::String text = doc.toString();
  plat::MBuf bytes;
  bytes.assign(static_cast<int32_t>(text.length()), reinterpret_cast<const uint8_t*>(text.get()));
  os::PersistentStore::getDefault().save("httpRequests.har", bytes);
}

}  // namespace http
