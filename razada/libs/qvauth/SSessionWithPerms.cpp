#include "qvauth/SSessionWithPerms.h"

#include <cstring>

#include "loc/Localize.h"
#include "plat/Exception.h"
#include "plat/Utf8.h"
#include "qvauth/QvauthStrings.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace qvauth {

namespace {

RegisterStrings gRegister;

// At most max bytes of text, ending on a character boundary.
size_t cutLength(const char* text, size_t max) {
  size_t len = text ? std::strlen(text) : 0;
  if (len <= max) return len;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
  return n;
}

void writeShort(rdr::OutStream& out, const char* text) {
  size_t len = cutLength(text, 255);
  out.writeU8(static_cast<uint8_t>(len));
  if (len) out.writeBytes(text, static_cast<int32_t>(len));
}

plat::String readShort(rdr::InStream& in) {
  uint8_t len = in.readU8();
  char buf[256];
  if (len) in.copyBytes(buf, len);
  return plat::String(buf, len);
}

}  // namespace

SSession::~SSession() = default;

void SSession::merge(SSession& other) {
  if (!userName_.get() || !userName_.get()[0]) userName_ = plat::String(other.userName());
  for (const plat::String& s : other.sources()) sources_.emplace_back(s.get());
}

SSessionWithPerms::SSessionWithPerms(const char* userName, const char* source,
                                     const Permissions& perms)
    : SSession(userName), perms_(perms) {
  if (source) addSource(source);
}

SSessionWithPerms::~SSessionWithPerms() = default;

void SSessionWithPerms::merge(SSession& other) {
  SSession::merge(other);
  auto* withPerms = dynamic_cast<SSessionWithPerms*>(&other);
  if (!withPerms) return;
  perms_.merge(withPerms->perms_);
  flag_ = flag_ || withPerms->flag_;
  withPerms->merged_ = true;
}

plat::String SSessionWithPerms::displayName() const {
  const char* name = userName();
  if (name && name[0]) return plat::String(name);
  return plat::String(LOC_TEXT("qvauth_anonymous_session"));
}

void SSessionWithPerms::setPermissions(const Permissions& perms) {
  Permissions old = perms_;
  perms_ = perms;
  if (changed_) changed_(*this, old);
}

void SSessionWithPerms::write(rdr::OutStream& out) const {
  size_t len = cutLength(userName(), kMaxUserName);
  out.writeU32(static_cast<uint32_t>(len));
  if (len) out.writeBytes(userName(), static_cast<int32_t>(len));
  writeShort(out, perms_.toString());
  out.writeU8(flag_ ? 1 : 0);
  size_t count = sources_.size() < 255 ? sources_.size() : 255;
  out.writeU8(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; i++) writeShort(out, sources_[i].get());
}

void SSessionWithPerms::read(rdr::InStream& in) {
  uint32_t len = in.readU32();
  if (len > kMaxUserName) throw plat::Exception("String exceeds maximum length");
  std::vector<char> name(len);
  if (len) in.copyBytes(name.data(), static_cast<int32_t>(len));
  plat::String perms = readShort(in);
  bool flag = in.readU8() != 0;
  uint8_t count = in.readU8();
  std::vector<plat::String> sources;
  for (uint8_t i = 0; i < count; i++) sources.push_back(readShort(in));
  // Parsed before anything changes: a bad text leaves the session as it was.
  Permissions parsed(perms.get());
  userName_ = plat::toValidUtf8(name.data(), name.data() + len);
  perms_ = parsed;
  flag_ = flag;
  sources_ = std::move(sources);
}

}  // namespace qvauth
