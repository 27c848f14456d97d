/*
 * Frames the messages by which a test server and the viewer agree on a package and swap tokens.
 * Names carry a one-byte length through readShort and writeShort, tokens a two-byte one.
 */
#include "SsoWire.h"

#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace qvauthtest {

namespace {

std::string readShort(rdr::InStream& in) {
  const uint8_t n = in.readU8();
  std::string s(n, '\0');
  if (n) in.copyBytes(s.data(), n);
  return s;
}

void writeShort(rdr::OutStream& out, const std::string& s) {
  // One length byte can express at most 255, so a longer string is cut there and the count still
  // matches the bytes that follow.
  const size_t n = s.size() < 255 ? s.size() : 255;
  out.writeU8(static_cast<uint8_t>(n));
  out.writeBytes(s.data(), static_cast<int32_t>(n));
}

}  // namespace

std::vector<std::string> readPackages(rdr::InStream& in) {
  const uint16_t count = in.readU16();
  std::vector<std::string> names;
  for (uint16_t i = 0; i < count; i++) names.push_back(readShort(in));
  return names;
}

void writePackageChoice(rdr::OutStream& out, const std::string& package,
                        const std::optional<std::string>& principal, uint8_t noPrincipalFlag) {
  writeShort(out, package);
  // An empty name goes out as a single zero byte with no flag after it. The name "abc" without a
  // principal becomes 3, a, b, c, then noPrincipalFlag.
  if (package.empty()) return;
  out.writeU8(principal ? 0 : noPrincipalFlag);
  if (principal) writeShort(out, *principal);
}

void writeToken(rdr::OutStream& out, const std::vector<uint8_t>& token) {
  out.writeU16(static_cast<uint16_t>(token.size()));
  out.writeBytes(token.data(), static_cast<int32_t>(token.size()));
}

void writeTokenLength(rdr::OutStream& out, uint16_t length) { out.writeU16(length); }

SsoToken readToken(rdr::InStream& in) {
  SsoToken t;
  const uint16_t n = in.readU16();
  // Tested before the buffer is sized, because no bytes follow the marker; the longest real token
  // is therefore 65534 bytes.
  if (n == 0xFFFF) {
    t.retry = true;
    return t;
  }
  t.bytes.resize(n);
  if (n) in.copyBytes(t.bytes.data(), n);
  return t;
}

}  // namespace qvauthtest
