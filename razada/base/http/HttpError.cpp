#include "http/HttpError.h"

#include "http/HttpUtil.h"

namespace http {

HttpError::HttpError(int32_t status)
    : plat::Exception(0, "HTTP status %d (%s)", status, statusText(status)), status_(status) {
  setTypef("HttpStatus%d", status);
}
HttpError::~HttpError() = default;

HttpFailure::HttpFailure(const char* message, const char* type, const plat::Exception* cause)
    : plat::Exception(message), cause_(cause) {
  setType(type ? type : "");
}
HttpFailure::HttpFailure(const HttpFailure& other) : plat::Exception(other) {}
HttpFailure::~HttpFailure() = default;

}  // namespace http
