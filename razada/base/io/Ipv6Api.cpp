#include "io/Ipv6Api.h"

#include <netinet/in.h>

#include <cstring>

#include "io/IoMessages.h"

namespace io {

GetAddrInfoException::GetAddrInfoException(int err) : GetAddrInfoException("getaddrinfo", err) {}

GetAddrInfoException::GetAddrInfoException(const char* context, int err)
    : plat::Exception(1, "%s: '%s' (%d)", context, gai_strerror(err), err), err_(err) {
  setType("GetAddrInfo");
}

GetAddrInfoException::~GetAddrInfoException() = default;

const char* GetAddrInfoException::userText() const {
  switch (err_) {
    case EAI_AGAIN:
      return ioText("io_error_eai_again");
#ifdef EAI_NODATA
    case EAI_NODATA:
      return ioText("io_error_eai_nodata");
#endif
    case EAI_NONAME:
      return ioText("io_error_eai_noname");
    default:
      return msg();
  }
}

int getAddrInfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** result) {
  bool zero = !service || !*service;
  if (!zero) {
    const char* p = service;
    while (*p == '0') p++;
    zero = *p == 0;
  }
  if (!zero) return ::getaddrinfo(node, service, hints, result);
  const int r = ::getaddrinfo(node, nullptr, hints, result);
  if (r != 0) return r;
  for (struct addrinfo* ai = *result; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in))
      reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_port = 0;
    else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6))
      reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_port = 0;
  }
  return 0;
}

void freeAddrInfo(struct addrinfo* list) {
  if (list) ::freeaddrinfo(list);
}

}  // namespace io
