#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "plat/MBuf.h"
#include "qvutil/SecNums.h"

namespace rfb {

// One parameter sent with the cipher-suite offer: a name of at most 31
// bytes, its value bytes and the suites it applies to.
struct CipherSuiteParam {
  static constexpr size_t kMaxNameLen = 31;

  char name[kMaxNameLen + 1] = {};
  plat::MBuf data;  // secure
  qvutil::SecNums suites;

  CipherSuiteParam() { data.setSecure(true); }
  // Cuts the name to 31 bytes.
  void setName(const char* text) {
    size_t n = std::strlen(text);
    if (n > kMaxNameLen) n = kMaxNameLen;
    std::memcpy(name, text, n);
    name[n] = 0;
  }
};

using CipherSuiteParams = std::vector<CipherSuiteParam>;

// The negotiation transcript: the bytes that the handshake digests cover,
// built by the protocol object from the version and offer it saw (a secure
// buffer). The key exchange appends its own record of its messages.
using NegotiationTranscript = plat::MBuf;

}  // namespace rfb
