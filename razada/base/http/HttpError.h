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
// failure it came from.
class HttpFailure : public plat::Exception {
 public:
  HttpFailure(const char* message, const char* type);
  ~HttpFailure() override;
};

// Registers the module's message texts once per process.
void addTranslations();

}  // namespace http
