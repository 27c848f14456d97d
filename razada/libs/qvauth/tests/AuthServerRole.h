#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvauth/AuthOffers.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvauthtest {

// The server's side of the method exchange, enough for client tests: the
// bodies of its messages (after the u16 type) and the reading of the
// client's. Written from the wire format, independently of the client code.

// Message 6: flag 1 with the offers, or flag 0 with an empty list.
void writeAuthRequest(rdr::OutStream& out, const qvauth::AuthOffers& offers);
void writeAuthComplete(rdr::OutStream& out);
// Method 1's offer data.
std::vector<uint8_t> userPasswdOfferData(bool wantUser, bool wantPasswd);

// Message 7's body.
uint32_t readAuthChoice(rdr::InStream& in);

// Method 1's message 24 body: two 256-byte fields, each NUL-terminated.
struct UserPasswd {
  std::string user;
  std::string password;
};
// Throws like the server ("secure string not terminated") on a field
// without its terminator.
UserPasswd readUserPasswd(rdr::InStream& in);

}  // namespace qvauthtest
