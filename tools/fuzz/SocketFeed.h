#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace qtmfuzz {

// Writes what the socket takes now without waiting; the rest is dropped, as
// a fuzz input larger than the socket's buffer has said enough.
inline void feedSocket(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_DONTWAIT);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace qtmfuzz
