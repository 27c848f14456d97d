#include "pubKey/KeyHash.h"

#include <cstring>

#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "crypto/Sha.h"
#include "os/HostInfo.h"
#include "plat/Base64.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "ssl/SslCertificate.h"

namespace pubKey {

namespace {

void digest(int bits, const rdr::MemOutStream& data, plat::MBuf& out) {
  crypto::Sha sha(bits, bits == 160);
  sha.update(size_t(data.length()), data.data());
  out.assign(0, nullptr, bits / 8);
  sha.final(out.data(), size_t(out.size()));
}

std::string hexOf(const uint8_t* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

}  // namespace

const char* signatureTypeName(int32_t type) {
  switch (type) {
    case kSigRsaPssSha256:
      return "RSA-PSS-SHA256";
    case kSigRsaPkcs1Sha256:
      return "RSA-PKCS1-v1.5-SHA256";
    case kSigRsaPkcs1Sha1:
      return "RSA-PKCS1-v1.5-SHA1";
    case kSigEcdsaP256:
      return "ECDSA-P256-SHA256";
    case kSigEcdsaP384:
      return "ECDSA-P384-SHA256";
    case kSigEcdsaP521:
      return "ECDSA-P521-SHA256";
    default:
      return nullptr;
  }
}

// AuthPublicKey

bool AuthPublicKey::setFromCertificateKey(const ssl::SslCertificate& cert) {
  if (cert.keyType() == ssl::SslCertificate::kRsa) {
    if (std::unique_ptr<crypto::RsaKey> key = cert.rsaPublicKey()) {
      rsa = plat::SharedPtr<crypto::RsaKey>(key.release());
      return true;
    }
  } else if (cert.keyType() == ssl::SslCertificate::kEc) {
    if (std::unique_ptr<crypto::EcKey> key = cert.ecPublicKey()) {
      ec = plat::SharedPtr<crypto::EcKey>(key.release());
      return true;
    }
  }
  return false;
}

void AuthPublicKey::writePublic(rdr::OutStream& out) const {
  if (rsa.get())
    rsa->writePublic(out, true);
  else if (ec.get())
    ec->writePublicKey(out);
  else
    throw plat::Exception("No public key");
}

// KeyHash

KeyHash::KeyHash(const AuthPublicKey& key, int form) : username(key.username) {
  rdr::MemOutStream data;
  if (form == 1) {
    key.writePublic(data);
    digest(256, data, pubkeySha256);
    return;
  }
  if (key.rsa.get()) {
    const plat::MBuf der = key.rsa->toDer();
    data.writeBytes(der.data(), der.size());
  } else if (key.ec.get()) {
    key.ec->writePublicPoint(data);
  } else {
    throw plat::Exception("No public key");
  }
  digest(160, data, spkiSha1);
}

void KeyHash::write(rdr::OutStream& out) const {
  const plat::MBuf& hash = pubkeySha256.size() ? pubkeySha256 : spkiSha1;
  out.writeU8(static_cast<uint8_t>(form()));
  out.writeU8(static_cast<uint8_t>(hash.size()));
  out.writeBytes(hash.data(), hash.size());
  out.writeString8(username.c_str());
}

KeyHash KeyHash::read(rdr::InStream& in) {
  KeyHash h;
  const uint8_t form = in.readU8();
  const uint8_t length = in.readU8();
  if (length == 0 || length > kMaxHash) throw plat::ProtocolError("unexpected hash length");
  uint8_t bytes[kMaxHash];
  in.copyBytes(bytes, length);
  h.username = in.readString8(true);
  if (form == 1)
    h.pubkeySha256.assign(length, bytes);
  else if (form == 2)
    h.spkiSha1.assign(length, bytes);
  return h;
}

plat::String KeyHash::shortText() const {
  if (pubkeySha256.size()) {
    const plat::String b64 =
        plat::base64Encode(size_t(std::min(12, pubkeySha256.size())), pubkeySha256.data());
    return plat::strFormat("%s...", b64.c_str());
  }
  if (spkiSha1.size()) {
    const std::string hex = hexOf(spkiSha1.data(), size_t(std::min(8, spkiSha1.size())));
    return plat::strFormat("SPKI-SHA-1:%s...", hex.c_str());
  }
  return plat::String("");
}

bool KeyHash::sameKey(const KeyHash& other) const {
  return form() == 1 ? pubkeySha256.size() && pubkeySha256 == other.pubkeySha256
                     : spkiSha1.size() && spkiSha1 == other.spkiSha1;
}

void addKeyHashes(const AuthPublicKey& key, KeyHashList& list, const char* username,
                  const char* fingerprint) {
  for (int form : {1, 2}) {
    auto* h = new KeyHash(key, form);
    if (username) h->username = plat::String(username);
    h->certFingerprint = plat::String(fingerprint);
    list.emplace_back(h);
  }
}

// AuthkeyListEntry

AuthkeyListEntry::AuthkeyListEntry(const AuthPublicKey& key, const char* name, bool advertize)
    : advertize(advertize) {
  pubkeySha256.assign(KeyHash(key, 1).pubkeySha256);
  if (name) {
    username = plat::String(name);
    return;
  }
  std::string user = key.username.c_str();
  if (user.find('@') == std::string::npos) {
    if (!user.empty()) user += "@";
    user += os::getLocalHostName().c_str();
  }
  username = plat::String(user.c_str());
}

plat::String AuthkeyListEntry::toText() const {
  std::string line;
  if (pubkeySha256.size())
    line = plat::base64Encode(size_t(pubkeySha256.size()), pubkeySha256.data()).c_str();
  else
    line = std::string("SPKI-SHA-1:") +
           plat::base64Encode(size_t(spkiSha1.size()), spkiSha1.data()).c_str();
  line += ' ';
  for (const char* p = username.c_str(); *p; p++) {
    switch (*p) {
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case ' ':
        line += "\\ ";
        break;
      case '\\':
        line += "\\\\";
        break;
      default:
        line += *p;
    }
  }
  if (advertize) line += " advertize=true";
  return plat::String(line.c_str());
}

bool AuthkeyListEntry::parse(const char* text) {
  const char* space = std::strchr(text, ' ');
  const std::string token = space ? std::string(text, space) : std::string(text);
  bool haveName = space != nullptr;
  std::string name, options;
  if (space) {
    const char* p = space + 1;
    for (; *p && *p != ' '; p++) {
      if (*p != '\\') {
        name += *p;
        continue;
      }
      switch (p[1]) {
        case 'n':
          name += '\n';
          break;
        case 'r':
          name += '\r';
          break;
        case ' ':
          name += ' ';
          break;
        case '\\':
          name += '\\';
          break;
        default:
          return false;
      }
      p++;
    }
    if (*p == ' ') options = p + 1;
  }
  static constexpr char kSpki[] = "SPKI-SHA-1:";
  const bool spki = token.compare(0, sizeof kSpki - 1, kSpki) == 0;
  plat::MBuf id;
  if (!plat::base64Decode(spki ? token.c_str() + sizeof kSpki - 1 : token.c_str(), id) ||
      id.size() != (spki ? 20 : 32))
    return false;
  username = haveName ? plat::String(name.c_str()) : plat::String();
  pubkeySha256.clear();
  spkiSha1.clear();
  (spki ? spkiSha1 : pubkeySha256).assign(id);
  for (size_t at = 0; at < options.size();) {
    const size_t eq = options.find('=', at);
    if (eq == std::string::npos) break;
    size_t end = options.find(';', eq + 1);
    if (end == std::string::npos) end = options.size();
    const std::string key = options.substr(at, eq - at);
    const std::string value = options.substr(eq + 1, end - eq - 1);
    if (strcasecmp(key.c_str(), "advertize") == 0) {
      bool b = true;
      if (value.empty() || plat::BoolParameter::parseBool(value.c_str(), b)) advertize = b;
    }
    at = end + 1;
  }
  return true;
}

// DER

uint32_t readDerLength(rdr::InStream& in) {
  const uint8_t first = in.readU8();
  if (first < 0x80) return first;
  if (first == 0x81) return in.readU8();
  if (first == 0x82) return in.readU16();
  throw plat::Exception("unexpected ASN.1 data");
}

int ecdsaWidth(uint32_t curve) {
  switch (curve) {
    case crypto::kCurveP256:
      return 32;
    case crypto::kCurveP384:
      return 48;
    case crypto::kCurveP521:
      return 66;
    default:
      return 0;
  }
}

void ecdsaDerToRaw(plat::MBuf& signature) {
  const int32_t total = signature.size();
  rdr::MemInStream in(signature.data(), total);
  plat::MBuf raw;
  raw.setSecure(signature.secure());
  try {
    if (in.readU8() != 0x30) throw plat::Exception("Bad ASN.1");
    const uint32_t seq = readDerLength(in);
    if (int64_t(seq) + in.pos() != total) throw plat::Exception("Bad ASN.1");
    const uint8_t* parts[2];
    uint32_t lengths[2];
    for (int i = 0; i < 2; i++) {
      if (in.readU8() != 0x02) throw plat::Exception("Bad ASN.1");
      uint32_t n = readDerLength(in);
      if (int64_t(n) > in.nUnread()) throw plat::Exception("Bad ASN.1");
      const uint8_t* p = in.consume(int32_t(n));
      if (n > 0 && p[0] == 0) {
        p++;
        n--;
      }
      parts[i] = p;
      lengths[i] = n;
    }
    const uint32_t width = std::max(lengths[0], lengths[1]);
    // Two empty integers sign nothing.
    if (width == 0) throw plat::Exception("Bad ASN.1");
    raw.assign(0, nullptr, int32_t(2 * width));
    std::memset(raw.data(), 0, size_t(raw.size()));
    std::memcpy(raw.data() + (width - lengths[0]), parts[0], lengths[0]);
    std::memcpy(raw.data() + width + (width - lengths[1]), parts[1], lengths[1]);
  } catch (const rdr::EndOfStream&) {
    throw plat::Exception("Bad ASN.1");
  }
  signature = std::move(raw);
}

}  // namespace pubKey
