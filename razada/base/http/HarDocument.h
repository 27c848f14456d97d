#pragma once

#include <cstdint>

#include "plat/Json.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace http {

class HttpRequest;

// The process's HTTP archive (HAR 1.2): one page per client that recorded a
// request, one entry per completed request. Request headers and bodies are
// never recorded; query values, cookies and authentication headers show as
// a mask, so no credential reaches it.
class HarDocument {
 public:
  // Made on first use, kept until exit.
  static HarDocument& instance();
  HarDocument();
  ~HarDocument();
  HarDocument(const HarDocument&) = delete;
  HarDocument& operator=(const HarDocument&) = delete;

  // A page for a client made at the wall-clock time; answers its id.
  plat::String addPage(int64_t createdTime);
  // The entry of a completed request (it must have a status).
  void addEntry(const char* pageId, HttpRequest* request);
  // The whole document, indented.
  plat::String toString() const;
  const plat::JsonObject& root() const { return *root_; }

  // UTC "%Y-%m-%dT%H:%M:%S.mmm+00:00".
  static plat::String formatTime(int64_t time);

 private:
  plat::SharedPtr<plat::JsonObject> root_;
  plat::SharedPtr<plat::JsonArray> pages;
  plat::SharedPtr<plat::JsonArray> entries;
  plat::String creatorName_;
};

// Records a completed request of the client whose page id is pageId (made
// from createdTime on first use) and rewrites "httpRequests.har" in the
// default store.
void logToHar(plat::String& pageId, int64_t createdTime, HttpRequest* request);

}  // namespace http
