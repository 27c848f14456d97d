// One "CloudCredentials.bed" as a file on disk may hold it (another process,
// another version, a damaged disk). The first byte's bit 0 makes the holder
// shared. What loads must be a consistent record, and saving it and loading
// it again must give the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "MemoryStore.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "os/PersistentStore.h"
#include "plat/Timer.h"

namespace {

using fuzzsupport::MemoryStore;

bool same(const char* a, const char* b) {
  return (a == nullptr) == (b == nullptr) && (!a || std::strcmp(a, b) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  plat::TimerManager timers(true);
  MemoryStore store;
  store.files[hostedremoteaccess::BedCacheFile::kDefaultName].assign(
      reinterpret_cast<const char*>(data + 1), size - 1);
  hostedremoteaccess::BedCacheFile file(&store, false);
  file.shared = data[0] & 1;
  hostedremoteaccess::CloudTokenVault vault(false);
  hostedremoteaccess::CCredentials creds(nullptr, &file, 0, &vault);
  const hostedremoteaccess::CredentialsRecord loaded = creds.get();
  try {
    loaded.check();
  } catch (const plat::Exception&) {
    std::abort();
  }
  if (!loaded.email && loaded.refreshToken.isNull()) return 0;
  creds.setSession(loaded, false);
  hostedremoteaccess::CCredentials again(nullptr, &file, 0, &vault);
  const hostedremoteaccess::CredentialsRecord& back = again.get();
  if (!same(back.email.get(), loaded.email.get()) ||
      !same(back.sessionToken.get(), loaded.sessionToken.get()) ||
      !same(back.refreshToken.get(), loaded.refreshToken.get()) ||
      !same(back.session.get(), loaded.session.get()) ||
      back.requiresReauth != loaded.requiresReauth)
    std::abort();
  return 0;
}
