#include "plat/ObfPasswd.h"

#include <cstring>
#include <mutex>

#include "crypto/Des.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace plat {

constexpr uint8_t kDefaultObfPasswdKey[8] = {0x5a, 0x3c, 0x91, 0xe7, 0x24, 0xb8, 0x6f, 0x13};

namespace {

constexpr uint8_t kMarker[4] = {'U', 'T', 'F', '8'};
constexpr int32_t kMaxStreamForm = 512;

std::mutex& keyMutex() {
  static std::mutex m;
  return m;
}

struct Key {
  uint8_t bytes[8];
};

constexpr Key defaultKey() {
  Key k{};
  for (int i = 0; i < 8; i++) k.bytes[i] = kDefaultObfPasswdKey[i];
  return k;
}

// Constant-initialised, so it holds the default before any code runs.
constinit Key gKey = defaultKey();

// A schedule for the current key, wiped when it goes.
struct KeySchedule {
  crypto::DesSchedule schedule;
  explicit KeySchedule(crypto::DesMode mode) {
    uint8_t key[8];
    getObfPasswdKey(key);
    crypto::desSetKey(schedule, key, mode);
    secureZero(key, sizeof key);
  }
};

}  // namespace

void setObfPasswdKey(const uint8_t (&key)[8]) {
  std::lock_guard<std::mutex> lock(keyMutex());
  std::memcpy(gKey.bytes, key, sizeof gKey.bytes);
}

void getObfPasswdKey(uint8_t (&key)[8]) {
  std::lock_guard<std::mutex> lock(keyMutex());
  std::memcpy(key, gKey.bytes, sizeof gKey.bytes);
}

void ObfPasswd::obfuscate(MBuf& out, const char* password) {
  out.clear();
  if (!password) return;
  size_t len = std::strlen(password);
  size_t padded = len <= 8 ? 8 : (len + 7) / 8 * 8;
  bool marker = false;
  for (size_t i = 0; i < len; i++) marker |= static_cast<unsigned char>(password[i]) >= 0x80;
  size_t total = padded + (marker ? 4 : 0);
  if (total > INT32_MAX) throw Exception("password too long");
  out.setSecure(true);
  out.assign(0, nullptr, static_cast<int32_t>(total));
  std::memcpy(out.data(), password, len);
  std::memset(out.data() + len, 0, total - len);
  KeySchedule ks(crypto::DesMode::Encrypt);
  for (size_t i = 0; i < padded; i += 8)
    crypto::desBlock(ks.schedule, out.data() + i, out.data() + i);
  if (marker) std::memcpy(out.data() + padded, kMarker, sizeof kMarker);
}

SecureString ObfPasswd::unobfuscate(const MBuf& stored) {
  return unobfuscate(stored.data(), static_cast<size_t>(stored.size()));
}

SecureString ObfPasswd::unobfuscate(const uint8_t* stored, size_t n) {
  if (n == 0) return SecureString();
  if (n % 8 == 4 && std::memcmp(stored + n - 4, kMarker, 4) == 0) n -= 4;
  if (n % 8 != 0) throw Exception("bad obfuscated password length");
  String plain = String::adopt(new char[n + 1]);
  uint8_t* p = reinterpret_cast<uint8_t*>(plain.buf());
  KeySchedule ks(crypto::DesMode::Decrypt);
  for (size_t i = 0; i < n; i += 8) crypto::desBlock(ks.schedule, stored + i, p + i);
  p[n] = 0;
  // The text ends at the first zero byte; wipe what lies beyond it too.
  size_t len = std::strlen(plain.get());
  secureZero(p + len, n - len);
  return SecureString(std::move(plain));
}

void writeObfPasswd(rdr::OutStream& out, const char* password) {
  MBuf stored;
  stored.setSecure(true);
  ObfPasswd::obfuscate(stored, password);
  if (stored.size() > kMaxStreamForm) throw Exception("writeObfPasswd: password too long");
  out.writeU16(static_cast<uint16_t>(stored.size()));
  out.writeBytes(stored.data(), stored.size());
}

SecureString readObfPasswd(rdr::InStream& in) {
  int32_t n = in.readU16();
  if (n > kMaxStreamForm) throw Exception("readObfPasswd: password too long");
  MBuf stored;
  stored.setSecure(true);
  stored.assign(0, nullptr, n);
  in.copyBytes(stored.data(), n);
  return ObfPasswd::unobfuscate(stored);
}

}  // namespace plat
