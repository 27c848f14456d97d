// The identifier-store file as anything may have left it: reading answers
// or finds nothing but never fails otherwise, and an entry stored into
// whatever the file holds reads back as stored.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "qvutil/IdStore.h"

namespace {

// A scratch folder of the process's own, removed when it exits.
struct Scratch {
  std::string dir;
  std::string file;
  Scratch() {
    char name[] = "/tmp/idstorefuzz.XXXXXX";
    if (!mkdtemp(name)) __builtin_trap();
    dir = name;
    file = dir + "/ids";
  }
  ~Scratch() {
    unlink(file.c_str());
    unlink((file + ".tmp").c_str());
    rmdir(dir.c_str());
  }
};

const std::string& storePath() {
  static Scratch scratch;
  return scratch.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = storePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size && std::fwrite(data, 1, size, f) != size) __builtin_trap();
  std::fclose(f);

  qvutil::FileIdStore store(path.c_str());
  plat::MBuf found;
  if (store.lookup("server", found)) store.findId(found);
  store.lookup("", found);

  plat::MBuf fresh;
  const uint8_t bytes[] = {0x01, 0xab, 0x00, 0xff};
  fresh.assign(sizeof bytes, bytes);
  try {
    store.store("Fuzz", fresh);
  } catch (const plat::Exception&) {
    return 0;
  }
  plat::MBuf back;
  if (!store.lookup("fuzz", back) || !(back == fresh)) __builtin_trap();
  plat::String id = store.findId(fresh);
  if (id.isNull()) __builtin_trap();
  return 0;
}
