#pragma once

#include <cstdint>

#include "plat/Exception.h"

namespace http {

// The error of an HTTP status: "HTTP status %d (%s)", type "HttpStatus%d".
class HttpError : public plat::Exception {
 public:
  explicit HttpError(int32_t status);
  ~HttpError() override;
  int32_t status() const { return status_; }

 private:
  int32_t status_;
};

// A failure passed on with a message of its own and the type name of the
// failure it came from. Its cause stays readable as a copy of the cause's
// message and type name, and a proxy's refusal as its reason (the caller
// tells the user why the proxy refused), all held inline: the failure and
// its copies never point at the cause, and never allocate.
class HttpFailure : public plat::Exception {
 public:
  HttpFailure(const char* message, const char* type, const plat::Exception* cause = nullptr);
  HttpFailure(const HttpFailure& other) = default;
  HttpFailure& operator=(const HttpFailure& other) = default;
  ~HttpFailure() override;
  // The cause's message and type name; null for none.
  const plat::Exception* cause() const { return hasCause_ ? &cause_ : nullptr; }
  // The reason of the proxy's refusal behind the failure (an
  // io::ProxyError's, or the one a failure given as the cause kept); "" for
  // none.
  const char* proxyReason() const { return proxyReason_; }

 private:
  plat::Exception cause_;
  char proxyReason_[32];
  bool hasCause_ = false;
};

// Registers the module's message texts once per process.
void addTranslations();

}  // namespace http
