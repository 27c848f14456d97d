// What the saved passwords read from their file: the whole "passwords.json"
// (loaded, listed, each entry read, a new one written), the master public
// text alone, or one sealed entry opened with a fixed key. The first byte
// picks which; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "MemoryStore.h"
#include "ab/PasswordStoreLocal.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "plat/Timer.h"

namespace {

using fuzzsupport::MemoryStore;

const crypto::EcKey& fixedKey() {
  static crypto::EcKey* key = [] {
    auto* k = new crypto::EcKey(crypto::EcKey::create(crypto::kCurve25519));
    uint8_t seed[32];
    for (int i = 0; i < 32; i++) seed[i] = static_cast<uint8_t>(i * 13 + 5);
    k->setFromNcwSeed(seed, sizeof seed, false);
    return k;
  }();
  return *key;
}

void readFile(const std::string& text) {
  MemoryStore files;
  files.files[ab::PasswordStoreLocal::kFileKey] = text;
  ab::PasswordStoreLocal store(&files, "File", 1, 0);
  std::vector<ab::PasswordStore::Entry> all;
  try {
    store.list(all);
  } catch (const ab::MasterPasswordRequiredException&) {
  }
  plat::SecureString pw;
  try {
    store.get("x", pw);
  } catch (const ab::MasterPasswordRequiredException&) {
  }
  store.set("new", "password");
}

void readMasterPublic(const std::string& text) {
  ab::PasswordStoreLocal::MasterKey key;
  try {
    ab::PasswordStoreLocal::parseMasterPublic(text.c_str(), key);
  } catch (const plat::Exception&) {
    return;
  }
  // What was read is written back in a form that reads the same.
  plat::String again = ab::PasswordStoreLocal::formatMasterPublic(key);
  ab::PasswordStoreLocal::MasterKey back;
  ab::PasswordStoreLocal::parseMasterPublic(again.c_str(), back);
  if (!(back.encoded == key.encoded) || back.rounds != key.rounds) __builtin_trap();
}

void openEntry(const std::string& text) {
  try {
    ab::PasswordStoreLocal::openEntry(fixedKey(), "name", text.c_str());
  } catch (const plat::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plat::TimerManager* timers = new plat::TimerManager(true);
  (void)timers;
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Texts end at a NUL, as the JSON reader and the store see them.
  if (std::memchr(text.data(), 0, text.size()) && data[0] % 3 != 0) return 0;
  switch (data[0] % 3) {
    case 0:
      readFile(text);
      break;
    case 1:
      readMasterPublic(text);
      break;
    default:
      openEntry(text);
      break;
  }
  return 0;
}
