#include "http/HttpError.h"

#include "http/HttpUtil.h"
#include "io/ProxyConnector.h"
#include "plat/StrUtil.h"

namespace http {

HttpError::HttpError(int32_t status)
    : plat::Exception(0, "HTTP status %d (%s)", status, statusText(status)), status_(status) {
  setTypef("HttpStatus%d", status);
}
HttpError::~HttpError() = default;

HttpFailure::HttpFailure(const char* message, const char* type, const plat::Exception* cause)
    : plat::Exception(message) {
  setType(type ? type : "");
  proxyReason_[0] = '\0';
  if (!cause) return;
  cause_ = *cause;
  hasCause_ = true;
  if (const auto* proxy = dynamic_cast<const io::ProxyError*>(cause))
    plat::strCopy(proxyReason_, proxy->reason(), sizeof proxyReason_);
  else if (const auto* failure = dynamic_cast<const HttpFailure*>(cause))
    plat::strCopy(proxyReason_, failure->proxyReason(), sizeof proxyReason_);
}
HttpFailure::~HttpFailure() = default;

}  // namespace http
