#pragma once

#include <cstdint>
#include <memory>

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
  // The cause is copied: the failure and its copies may be kept after the
  // cause has gone.
  HttpFailure(const char* message, const char* type, const plat::Exception* cause = nullptr);
  HttpFailure(const HttpFailure& other);
  HttpFailure& operator=(const HttpFailure&) = delete;
  ~HttpFailure() override;
  // A proxy's refusal as an io::ProxyError (without a cause of its own), any
  // other failure as its message and type name; null for none.
  const plat::Exception* cause() const { return cause_.get(); }

 private:
  // Never changed once made, so copies share it.
  std::shared_ptr<const plat::Exception> cause_;
};

// Registers the module's message texts once per process.
void addTranslations();

}  // namespace http
