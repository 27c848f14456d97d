// The stored private key file as a whole, in both forms (bytes, or
// hexadecimal text when the first input byte is odd): whatever the file
// holds, loading ends with a checked key or a plat::Exception.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "plat/Exception.h"

namespace {

// A scratch folder of the process's own, removed when it exits.
struct Scratch {
  std::string dir;
  std::string file;
  Scratch() {
    char name[] = "/tmp/keyfilefuzz.XXXXXX";
    if (!mkdtemp(name)) __builtin_trap();
    dir = name;
    file = dir + "/key";
  }
  ~Scratch() {
    unlink(file.c_str());
    unlink((file + ".tmp").c_str());
    rmdir(dir.c_str());
  }
};

const std::string& keyPath() {
  static Scratch scratch;
  return scratch.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& path = keyPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) __builtin_trap();
  std::fclose(f);
  crypto::RsaPrivateKeyStoreFile store(path.c_str(), nullptr, false, data[0] & 1);
  try {
    crypto::RsaPrivateKey key;
    if (store.loadKey(key) && key.empty()) __builtin_trap();
  } catch (const plat::Exception&) {
  }
  return 0;
}
