/*
 * Holds one server record and the helpers that read, mask and search what it stores. setField and
 * getFields translate between field texts and the members behind them, and leave other names to
 * Syncable. Addresses may carry secrets, so display names pass through maskedAddress and the cloud
 * address checks work on a SecureString. Thumbnail bytes are checked on entry, which lets later
 * readers rely on their header.
 */
#include "vwr/ServerRec.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "io/Endpoint.h"
#include "loc/LocaleText.h"
#include "os/Accounts.h"
#include "plat/BinToHex.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/HexToBin.h"
#include "plat/StrUtil.h"

namespace vwr {

namespace {

// Lower case matters to isCloudAddress, which compares exactly; isCloudHostName ignores case.
constexpr const char kHostedPrefix[] = "hosted:";
constexpr const char kPassjoinPrefix[] = "passjoin:";

bool is(const char* name, const char* what) { return plat::strCompareNoCase(name, what) == 0; }

// Reads four bytes, which the caller must have checked are there: 00 00 01 40 gives 320. Widening
// before the shift keeps a high first byte out of the sign bit of an int.
uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

ServerRec::ServerRec() {
  identity_.setSecure(true);
  password_.setSecure(true);
  thumbnail_.setSecure(true);
}

// The buffers are marked secure before copyMembers fills them, so the copied secrets are never
// held in ordinary ones.
ServerRec::ServerRec(const ServerRec& other) : Syncable(other) {
  identity_.setSecure(true);
  password_.setSecure(true);
  thumbnail_.setSecure(true);
  copyMembers(other);
}

ServerRec& ServerRec::operator=(const ServerRec& other) {
  if (this != &other) {
    Syncable::operator=(other);
    copyMembers(other);
  }
  return *this;
}

ServerRec::~ServerRec() = default;

// Shared by the copy constructor and the assignment, and so by clone: a new member must be added
// here or copies lose it.
void ServerRec::copyMembers(const ServerRec& other) {
  host_ = other.host_;
  browsedUuid = other.browsedUuid;
  labels = other.labels;
  identity_.assign(other.identity_);
  password_.assign(other.password_);
  thumbnail_.assign(other.thumbnail_);
  props = other.props;
  info = other.info;
  flags = other.flags;
}

void ServerRec::setField(const char* name, const char* value) {
  if (!name) return;
  if (is(name, "Host")) {
    setHost(value);
  } else if (is(name, "BrowsedUuid")) {
    // Null or empty text resets to the zero identifier, which getFields treats as unset.
    if (!value || !*value)
      browsedUuid = plat::Uuid();
    else
      plat::Uuid::tryParse(browsedUuid, value);
  } else if (is(name, "Labels")) {
    labels.clear();
    if (value) {
      // Keep the readable identifiers of a damaged list.
      plat::StringSet parts = plat::strSplitToSet(value, ',');
      for (const plat::String& s : parts) {
        plat::Uuid u;
        if (plat::Uuid::tryParse(u, s.get())) labels.insert(u);
      }
    }
  } else if (is(name, "Identity")) {
    // Text that is not hexadecimal leaves no identity at all, rather than the previous key or part
    // of a new one.
    if (!value || !plat::hexToBin(value, identity_)) identity_.clear();
  } else {
    Syncable::setField(name, value);
  }
}

void ServerRec::setHost(const char* host) {
  if (host)
    host_ = plat::String(host);
  else
    host_.reset();
}

plat::String maskedAddress(const char* host) {
  if (!host) return plat::String();
  std::string text(host);
  const size_t start = text[0] == '[' ? 1 : 0;
  const size_t end =
      text[0] == '[' && text.find(']') != std::string::npos ? text.find(']') : text.size();
  // Masked in any case: a mistyped "[HOSTED:…]" holds the same secret.
  if (strncasecmp(text.c_str() + start, "passjoin:", 9) == 0) {
    text.replace(start + 9, end - start - 9, "****");
  } else if (strncasecmp(text.c_str() + start, "hosted:", 7) == 0) {
    const size_t a = text.find('/', start + 7);
    // A slash at or past the closing bracket belongs to the rest of the address and must not count
    // as a separator.
    const size_t b = a == std::string::npos || a >= end ? std::string::npos : text.find('/', a + 1);
    if (b != std::string::npos && b < end)
      text.replace(a + 1, b - a - 1, "****");
    else if (a != std::string::npos && a < end)
      text.replace(a + 1, end - a - 1, "****");
  }
  return plat::String(text.c_str());
}

plat::SecureString cloudAddressHost(const char* address) {
  // Every copy made on the way is wiped.
  plat::SecureString endpoint;
  try {
    plat::String parsed;
    io::parseEndpointName(address, &parsed, nullptr, -1, 0);
    endpoint = plat::SecureString(std::move(parsed));
    return plat::SecureString(io::stripBrackets(endpoint.get()));
  } catch (const plat::Exception&) {
    return plat::SecureString();
  }
}

plat::String parseServerId(const char* address) {
  static constexpr const char kIdAlphabet[] =
      "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  const plat::SecureString host = cloudAddressHost(address);
  const char* h = host.get();
  // 19 is 6 + 1 + 5 + 1 + 6, which puts the dashes at 6 and 12. The alphabet has no 0, I, O or l,
  // so an id holding one of these is refused. strchr would also find the terminator, hence the
  // separate test for it.
  if (!h || std::strlen(h) != 19) return plat::String();
  for (size_t i = 0; i < 19; i++) {
    const bool dash = i == 6 || i == 12;
    if (dash ? h[i] != '-' : (h[i] == '\0' || !std::strchr(kIdAlphabet, h[i])))
      return plat::String();
  }
  // A server id is no secret.
  return plat::String(h);
}

// The prefixes are compared in exact case once the brackets are gone.
bool isCloudAddress(const char* address) {
  if (!parseServerId(address).isNull()) return true;
  const plat::SecureString host = cloudAddressHost(address);
  return !host.isNull() &&
         (std::strncmp(host.get(), kHostedPrefix, sizeof kHostedPrefix - 1) == 0 ||
          std::strncmp(host.get(), kPassjoinPrefix, sizeof kPassjoinPrefix - 1) == 0);
}

bool isCloudHostName(const char* host) {
  return host && (plat::strStartsWithNoCase(host, kHostedPrefix) ||
                  plat::strStartsWithNoCase(host, kPassjoinPrefix));
}

namespace {

// A name of blanks alone would show as nothing and match no search.
bool namesSomething(const char* name) {
  // The cast is needed because isspace is undefined for negative values, which bytes of UTF-8 text
  // can be where char is signed.
  for (const char* p = name; p && *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) return true;
  return false;
}

}  // namespace

// findRecByNameNoCase matches this result too, so a record without a name is found by its masked
// address, not by the secret one.
plat::String ServerRec::name() const {
  const char* n = getField("FriendlyName");
  if (namesSomething(n)) return plat::String(n);
  const char* b = getProp(*this, "BrowsedName");
  if (namesSomething(b)) return plat::String(b);
  return maskedAddress(host_.get());
}

plat::SharedPtr<Syncable> ServerRec::clone() const {
  return plat::SharedPtr<Syncable>(new ServerRec(*this));
}

// Unset members are left out instead of written empty. Password and thumbnail have no field, so
// whoever saves a record must store them separately.
void ServerRec::getFields(FieldMap& out) const {
  Syncable::getFields(out);
  if (host_) out[plat::String("Host")] = host_;
  if (browsedUuid != plat::Uuid()) out[plat::String("BrowsedUuid")] = browsedUuid.toString(true);
  if (!labels.empty()) out[plat::String("Labels")] = plat::Uuid::setToText(labels);
  if (!identity_.empty())
    out[plat::String("Identity")] = plat::binToHex(size_t(identity_.size()), identity_.data());
}

// A null host equals only another null host, not an empty one. props, info and flags are not
// compared, so records differing only there count as equal.
bool ServerRec::equals(const Syncable& other) const {
  const ServerRec* o = dynamic_cast<const ServerRec*>(&other);
  if (!o || !Syncable::equals(other)) return false;
  bool sameHost = host_.isNull() ? o->host_.isNull() : (!o->host_.isNull() && host_ == o->host_);
  return sameHost && browsedUuid == o->browsedUuid && labels == o->labels &&
         identity_ == o->identity_ && thumbnail_ == o->thumbnail_ && password_ == o->password_;
}

plat::String ServerRec::userName() const {
  const char* u = getField("UserName");
  if (!u) return plat::String();
  return expandUserName(u, loginName().c_str());
}

void ServerRec::readThumbnailHeader(const uint8_t* data, int32_t length, int32_t& width,
                                    int32_t& height) {
  // Both checks come before the outputs are written, so a throw leaves width and height untouched.
  // The sides are compared unsigned: FF FF FF FF is refused as too large instead of passing as -1.
  if (!data || length < 8) throw rdr::EndOfStream();
  uint32_t w = be32(data), h = be32(data + 4);
  if (w < 1 || w > uint32_t(kMaxThumbSide) || h < 1 || h > uint32_t(kMaxThumbSide))
    throw plat::ExceptionFmt("Invalid thumbnail size %ux%u", w, h);
  width = int32_t(w);
  height = int32_t(h);
}

void ServerRec::setThumbnail(const uint8_t* data, int32_t length) {
  int32_t w, h;
  // Checked before the assignment, so bad bytes leave the previous thumbnail in place.
  readThumbnailHeader(data, length, w, h);
  thumbnail_.assign(length, data);
}

bool ServerRec::thumbnailSize(int32_t& width, int32_t& height) const {
  // Bytes enter only through setThumbnail or a copy, so a non-empty buffer has a full header with
  // sides in range.
  if (thumbnail_.size() < 8) return false;
  width = int32_t(be32(thumbnail_.data()));
  height = int32_t(be32(thumbnail_.data() + 4));
  return true;
}

// The identity stays: it is a public key.
void ServerRec::forgetSensitiveData() {
  password_.clear();
  thumbnail_.clear();
}

// "$$" is tested first, so "$$USER" gives the literal "$USER". No word end is required after the
// name: "$USERS" with login "ann" gives "annS". The p += 4 and the loop's own step together pass
// the five characters.
plat::String expandUserName(const char* text, const char* login) {
  if (!text) return plat::String();
  plat::DString out;
  out.append("");
  for (const char* p = text; *p; p++) {
    if (p[0] == '$' && p[1] == '$') {
      out.appendChar('$');
      p++;
    } else if (p[0] == '$' && std::strncmp(p + 1, "USER", 4) == 0) {
      out.append(login ? login : "");
      p += 4;
    } else {
      out.appendChar(*p);
    }
  }
  return out.take();
}

// "a$USER" becomes "a$$USER", which expandUserName turns back into "a$USER" whatever the login.
plat::String escapeUserName(const char* text) {
  if (!text) return plat::String();
  plat::DString out;
  out.append("");
  for (const char* p = text; *p; p++) {
    if (*p == '$') out.appendChar('$');
    out.appendChar(*p);
  }
  return out.take();
}

plat::String loginName() { return os::getUserName(false); }

// Null means either absent or present without a value; look in props to tell them apart. The text
// belongs to the record, so it must not be used after the property is changed or removed.
const char* getProp(const ServerRec& record, const char* key) {
  auto it = record.props.find(plat::String(key));
  return it == record.props.end() ? nullptr : it->second.get();
}

void setPropInt(ServerRec& record, const char* key, int64_t value) {
  // The cast matches "%lld", as int64_t is plain long on some platforms.
  record.props[plat::String(key)] = plat::strFormat("%lld", static_cast<long long>(value));
}

void removeProp(ServerRec& record, const char* key) { record.props.erase(plat::String(key)); }

// Null entries are passed over, so the list may have gaps.
ServerRecs::const_iterator findRecByUuid(const ServerRecs& records, const plat::Uuid& uuid) {
  for (auto it = records.begin(); it != records.end(); ++it)
    if (*it && (*it)->uuid == uuid) return it;
  return records.end();
}

ServerRecPtr findRecByNameNoCase(const ServerRecs& records, const char* text) {
  if (!text) return ServerRecPtr();
  for (const ServerRecPtr& r : records) {
    if (!r) continue;
    plat::String n = r->displayName();
    if (n && loc::equalsNoCase(n.get(), text)) return r;
  }
  return ServerRecPtr();
}

}  // namespace vwr
