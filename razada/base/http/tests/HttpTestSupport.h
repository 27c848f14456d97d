#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/HttpClient.h"
#include "io/FdManager.h"

namespace httptest {

// Records what a request reports; refuses one status when asked to.
class Recorder : public http::HttpCallback {
 public:
  bool headersReceived(http::HttpRequest* request, int32_t status) override;
  void requestComplete(http::HttpRequest* request) override;
  void requestFailed(http::HttpRequest* request, const plat::Exception& error) override;

  int32_t refuse = -1;
  int heads = 0;
  int32_t headStatus = -1;
  bool done = false;
  bool ok = false;
  int reports = 0;
  std::string error;
  std::string errorType;
  std::string body;
  std::function<void(http::HttpRequest*)> onDone;
};

// Starts the request and turns the loop until it reports (20 s at most).
bool runRequest(io::FdSelectManager& loop, http::HttpRequest* request, Recorder& recorder);

}  // namespace httptest
