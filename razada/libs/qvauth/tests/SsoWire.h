#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvauthtest {

// Method 4, single sign-on, as the server sees it: the bodies of its
// message 24 and the reading of the viewer's. Written from the wire
// format, independently of the viewer's method.

// The viewer's first message: u16 count and one short string per package.
std::vector<std::string> readPackages(rdr::InStream& in);

// The package to try (empty ends the method) and the principal to
// authenticate to; without one the flag byte is `noPrincipalFlag`.
void writePackageChoice(rdr::OutStream& out, const std::string& package,
                        const std::optional<std::string>& principal, uint8_t noPrincipalFlag = 1);

// A token: u16 length and the bytes; written as given, so a test can send
// 0 (the end) or 0xFFFF (back to the package choice) with no bytes.
void writeToken(rdr::OutStream& out, const std::vector<uint8_t>& token);
void writeTokenLength(rdr::OutStream& out, uint16_t length);

// The viewer's token, or its retry marker 0xFFFF.
struct SsoToken {
  bool retry = false;
  std::vector<uint8_t> bytes;
};
SsoToken readToken(rdr::InStream& in);

}  // namespace qvauthtest
