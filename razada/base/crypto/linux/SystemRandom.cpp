/*
 * Fills a buffer from the Linux getrandom call, looping because one call may return fewer bytes
 * than asked or be interrupted by a signal.
 */
#include "crypto/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "plat/Exception.h"

namespace crypto {

void readSystemRandom(void* buf, size_t n) {
  auto p = static_cast<uint8_t*>(buf);
  while (n) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw plat::SystemException("getrandom", errno);
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

}  // namespace crypto
