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
// failure it came from, which stays reachable as its cause (a proxy's
// refusal carries a reason the caller tells the user).
class HttpFailure : public plat::Exception {
 public:
  HttpFailure(const char* message, const char* type, const plat::Exception* cause = nullptr);
  // A copy has no cause: the cause lives only while the failure is reported.
  HttpFailure(const HttpFailure& other);
  HttpFailure& operator=(const HttpFailure&) = delete;
  ~HttpFailure() override;
  const plat::Exception* cause() const { return cause_; }

 private:
  const plat::Exception* cause_ = nullptr;
};

// Registers the module's message texts once per process.
void addTranslations();

}  // namespace http
