/*
 * Builds an exception from the oldest error on the calling thread's OpenSSL queue, then empties
 * the queue so that leftovers are not blamed on a later call.
 */
#include "crypto/OpenSsl.h"

#include <openssl/err.h>

namespace crypto {

OpenSslException::OpenSslException(const char* text) : plat::Exception(text) {
  setType("OpenSsl");
  code_ = ERR_get_error();
  if (msg()[0]) append(": ");
  if (code_ != 0) {
    char buf[plat::Exception::kMsgSize];
    ERR_error_string_n(code_, buf, sizeof buf);
    append(buf);
  } else {
    append("unknown OpenSSL error");
  }
  ERR_clear_error();
}

OpenSslException::~OpenSslException() = default;

void clearOpenSslErrors() { ERR_clear_error(); }

}  // namespace crypto
