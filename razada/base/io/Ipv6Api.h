#pragma once

#include <netdb.h>

#include "plat/Exception.h"

namespace io {

// A getaddrinfo or getnameinfo failure with its error number.
class GetAddrInfoException : public plat::Exception {
 public:
  explicit GetAddrInfoException(int err);
  GetAddrInfoException(const char* context, int err);
  ~GetAddrInfoException() override;
  int err() const { return err_; }
  // The text for the user: the catalogue text for a temporary failure, a
  // name without address or an unknown name, else the message.
  const char* userText() const;

 private:
  int err_;
};

// getaddrinfo, except that a service of 0 (or none) asks for no service and
// every result's port is then 0.
int getAddrInfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** result);
void freeAddrInfo(struct addrinfo* list);

}  // namespace io
