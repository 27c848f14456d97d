#include "http/HttpError.h"

#include "http/HttpUtil.h"
#include "io/ProxyConnector.h"

namespace http {

HttpError::HttpError(int32_t status)
    : plat::Exception(0, "HTTP status %d (%s)", status, statusText(status)), status_(status) {
  setTypef("HttpStatus%d", status);
}
HttpError::~HttpError() = default;

HttpFailure::HttpFailure(const char* message, const char* type, const plat::Exception* cause)
    : plat::Exception(message) {
  setType(type ? type : "");
  if (const auto* proxy = dynamic_cast<const io::ProxyError*>(cause))
    cause_ = std::make_shared<const io::ProxyError>(*proxy);
  else if (cause)
    cause_ = std::make_shared<const plat::Exception>(*cause);
}
HttpFailure::HttpFailure(const HttpFailure& other) = default;
HttpFailure::~HttpFailure() = default;

}  // namespace http
