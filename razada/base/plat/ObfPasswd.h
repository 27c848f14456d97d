#pragma once

#include <cstdint>

#include "plat/MBuf.h"
#include "plat/SecureString.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace plat {

// The reversible stored form of a password: the text padded with zero bytes
// to whole 8-byte blocks (at least one) and enciphered block by block with DES
// under the stored-password key, followed by "UTF8" when any byte is 0x80 or
// above. It keeps a casual reader of a settings file from seeing the password,
// nothing more.
class ObfPasswd {
 public:
  // A null password gives an empty form. out ends up holding only the form.
  static void obfuscate(MBuf& out, const char* password);
  // An empty form gives null; throws "bad obfuscated password length".
  static SecureString unobfuscate(const MBuf& stored);
  static SecureString unobfuscate(const uint8_t* stored, size_t length);
};

// The stream form: a big-endian u16 length (at most 512), then the stored
// form. Longer forms throw "writeObfPasswd: password too long" (nothing is
// written) or "readObfPasswd: password too long" (after the length).
void writeObfPasswd(rdr::OutStream& out, const char* password);
SecureString readObfPasswd(rdr::InStream& in);

// The key of the stored form. Every program and the server that read the same
// settings must agree on it; the default is the system's built-in value.
extern const uint8_t kDefaultObfPasswdKey[8];
void setObfPasswdKey(const uint8_t (&key)[8]);
void getObfPasswdKey(uint8_t (&key)[8]);

}  // namespace plat
