/*
 * Reads DER with small cursors: next and expect take one element and move the pointer past it, and
 * the public functions nest such cursors to walk names, extensions, alternative names and URL
 * lists. findExtension finds the content that the parse functions take. Elements are views into
 * the caller's buffer, which must stay alive while they are in use. Failure differs by reader: the
 * name, CRL and OCSP readers throw on malformed DER, while findExtension returns null and
 * parseAltNames keeps what it has read so far.
 */
#include "ssl/CertDer.h"

#include <arpa/inet.h>
#include <mbedtls/asn1.h>
#include <mbedtls/x509.h>

#include <cstring>

#include "plat/BinToHex.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"
#include "ssl/SslException.h"

namespace ssl {

// Content bytes without tag and length, because findExtension compares them with the content of an
// OID element.
const uint8_t kOidSubjectAltName[3] = {0x55, 0x1d, 0x11};
const uint8_t kOidCrlDistributionPoints[3] = {0x55, 0x1d, 0x1f};
const uint8_t kOidAuthorityInfoAccess[8] = {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01};

namespace {

const uint8_t kOidOcsp[8] = {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01};
// An OID whose text does not fit here makes oidText return false: nameText then throws, while
// nameAttributes and parseAltNames skip the entry.
constexpr size_t kOidTextSize = 128;

// For context-specific tags the low five bits are the field number: kContext | 2 is a primitive
// [2], and kContext | kConstructed | 0 a constructed [0].
constexpr int kContext = MBEDTLS_ASN1_CONTEXT_SPECIFIC;
constexpr int kConstructed = MBEDTLS_ASN1_CONSTRUCTED;
constexpr int kSequence = MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE;
constexpr int kSet = MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SET;

// A DER element: its tag and content.
struct Tlv {
  int tag = 0;
  const uint8_t* p = nullptr;
  size_t len = 0;
};

// Reads the next element at *p; the library's error code on failure.
int next(const uint8_t** p, const uint8_t* end, Tlv& out) {
  if (end - *p < 1) return MBEDTLS_ERR_ASN1_OUT_OF_DATA;
  out.tag = **p;
  // The library takes a non-const pointer but only reads through it. It also fails when the length
  // runs past end, so on success the content lies wholly inside the range. *p moves only on
  // success.
  unsigned char* q = const_cast<unsigned char*>(*p) + 1;
  size_t len;
  int rc = mbedtls_asn1_get_len(&q, end, &len);
  if (rc != 0) return rc;
  out.p = q;
  out.len = len;
  *p = q + len;
  return 0;
}

// On a tag mismatch *p has already moved past the element. The callers here give up on any error,
// so none reads on from that position.
int expect(const uint8_t** p, const uint8_t* end, int tag, Tlv& out) {
  int rc = next(p, end, out);
  if (rc == 0 && out.tag != tag) rc = MBEDTLS_ERR_ASN1_UNEXPECTED_TAG;
  return rc;
}

// mbedtls error codes are made to be added: the X.509 code and the ASN.1 code together form one
// number that carries both.
[[noreturn]] void malformed(int rc) {
  throw SslException(MBEDTLS_ERR_X509_INVALID_EXTENSIONS + rc, kInvalidCertificate, nullptr);
}

[[noreturn]] void malformedName(int rc) {
  throw SslException(MBEDTLS_ERR_X509_INVALID_NAME + rc, kInvalidCertificate, nullptr);
}

bool isTextTag(int tag) {
  return tag == MBEDTLS_ASN1_UTF8_STRING || tag == MBEDTLS_ASN1_PRINTABLE_STRING ||
         tag == MBEDTLS_ASN1_IA5_STRING;
}

// Text with an embedded NUL would seem to end early when read as a C string, so nameText writes
// such values in hex and the URL readers drop them.
bool hasNul(const Tlv& v) { return std::memchr(v.p, 0, v.len) != nullptr; }

plat::String repairedText(const Tlv& v) {
  const char* s = reinterpret_cast<const char*>(v.p);
  return plat::toValidUtf8(s, s + v.len);
}

struct ShortName {
  const char* oid;
  const char* name;
};

// An OID with no row here is printed in dotted form, so a new row changes the text of each name
// that holds it.
const ShortName kShortNames[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"1.2.840.113549.1.9.1", "emailAddress"},
    {"2.5.4.5", "serialNumber"},
    {"2.5.4.16", "postalAddress"},
    {"2.5.4.45", "uniqueIdentifier"},
    {"2.5.4.17", "postalCode"},
    {"2.5.4.4", "SN"},
    {"2.5.4.42", "GN"},
    {"2.5.4.43", "initials"},
    {"2.5.4.44", "generationQualifier"},
    {"2.5.4.12", "title"},
    {"2.5.4.46", "dnQualifier"},
    {"2.5.4.65", "pseudonym"},
    {"0.9.2342.19200300.100.1.25", "DC"},
};

// One attribute of a Name.
struct Atv {
  Tlv type;
  Tlv value;
  bool sameRdnAsNext;  // another attribute of the same RDN follows
};

// Flattens a Name into its attributes in DER order, with the RDN grouping kept only in the flag.
// Null or empty input gives an empty list; a malformed element throws, so no partial list is
// returned.
std::vector<Atv> nameAtvs(const uint8_t* der, size_t length) {
  std::vector<Atv> out;
  if (!der || length == 0) return out;
  const uint8_t* p = der;
  const uint8_t* end = der + length;
  Tlv name;
  int rc = expect(&p, end, kSequence, name);
  if (rc != 0) malformedName(rc);
  p = name.p;
  end = name.p + name.len;
  while (p < end) {
    Tlv rdn;
    if ((rc = expect(&p, end, kSet, rdn)) != 0) malformedName(rc);
    const uint8_t* q = rdn.p;
    const uint8_t* rdnEnd = rdn.p + rdn.len;
    while (q < rdnEnd) {
      Tlv seq;
      if ((rc = expect(&q, rdnEnd, kSequence, seq)) != 0) malformedName(rc);
      const uint8_t* r = seq.p;
      const uint8_t* seqEnd = seq.p + seq.len;
      Atv atv;
      if ((rc = expect(&r, seqEnd, MBEDTLS_ASN1_OID, atv.type)) != 0) malformedName(rc);
      if ((rc = next(&r, seqEnd, atv.value)) != 0) malformedName(rc);
      // q already stands past this attribute, so bytes left in the SET mean another follows. For
      // the RDNs {A, B} and {C} the flags are true, false, false, and nameText writes C,B+A.
      atv.sameRdnAsNext = q < rdnEnd;
      out.push_back(atv);
    }
  }
  return out;
}

void appendEscaped(plat::DString& out, const Tlv& v) {
  const char* s = reinterpret_cast<const char*>(v.p);
  const char* end = s + v.len;
  bool first = true;
  while (s < end) {
    const char* start = s;
    uint8_t c = static_cast<uint8_t>(*s++);
    if (c >= 0x80 && plat::utf8Decode(c, s, static_cast<size_t>(end - start)) < 0)
      throw plat::Exception("bad UTF-8 in certificate");
    if (s == start + 1) {
      const bool last = s == end;
      if (std::strchr("\"+,;<>\\", c) || (first && (c == ' ' || c == '#')) || (last && c == ' '))
        out.appendChar('\\');
    }
    out.append(start, static_cast<int>(s - start));
    first = false;
  }
}

bool startsWithAny(const Tlv& v, const char* const* prefixes) {
  for (const char* const* pre = prefixes; *pre; ++pre) {
    size_t n = std::strlen(*pre);
    if (v.len >= n && std::memcmp(v.p, *pre, n) == 0) return true;
  }
  return false;
}

plat::String textOf(const Tlv& v) {
  return plat::String(reinterpret_cast<const char*>(v.p), static_cast<int>(v.len));
}

}  // namespace

// Decodes base-128 arcs, where the high bit marks each byte of an arc except its last. The text is
// built apart and copied only when it fits with its terminator, so a failure leaves an empty
// string in buf, provided size is not 0.
bool oidText(const uint8_t* oid, size_t length, char* buf, size_t size) {
  if (size == 0) return false;
  buf[0] = 0;
  if (length == 0) return false;
  plat::DString text;
  uint64_t value = 0;
  bool firstArc = true;
  for (size_t i = 0; i < length; ++i) {
    // Leading 0x80 bytes are not minimal; values beyond 64 bits are refused.
    if (value == 0 && oid[i] == 0x80) return false;
    if (value > (UINT64_MAX >> 7)) return false;
    value = (value << 7) | (oid[i] & 0x7f);
    if (oid[i] & 0x80) {
      // A continuation bit on the final byte means the last arc was cut short.
      if (i + 1 == length) return false;
      continue;
    }
    if (firstArc) {
      // The first value packs two arcs as 40 * first + second, and first is at most 2, so anything
      // from 80 up belongs to 2. 43 gives 1.3, 85 gives 2.5, and 180 gives 2.100.
      const unsigned first = value < 40 ? 0 : value < 80 ? 1 : 2;
      text.appendf("%u.%llu", first, static_cast<unsigned long long>(value - 40 * first));
      firstArc = false;
    } else {
      text.appendf(".%llu", static_cast<unsigned long long>(value));
    }
    value = 0;
  }
  if (static_cast<size_t>(text.length()) >= size) return false;
  std::memcpy(buf, text.c_str(), static_cast<size_t>(text.length()) + 1);
  return true;
}

plat::String nameText(const uint8_t* der, size_t length) {
  std::vector<Atv> atvs = nameAtvs(der, length);
  plat::DString out;
  out.reserve(64);
  bool any = false;
  // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0 and an
  // empty list skips the loop.
  for (size_t i = atvs.size(); i-- > 0;) {
    const Atv& atv = atvs[i];
    // Skipped before a separator is written; oidText would refuse an empty OID and so cause a
    // throw.
    if (atv.type.len == 0) continue;
    // Walking backwards, the attribute just written is the next one in DER order, so the flag of
    // the current attribute tells whether the two share an RDN.
    if (any) out.appendChar(atv.sameRdnAsNext ? '+' : ',');
    any = true;
    char oid[kOidTextSize];
    if (!oidText(atv.type.p, atv.type.len, oid, sizeof oid))
      throw plat::Exception("unsupported OID");
    const char* shortName = oid;
    for (const ShortName& s : kShortNames)
      if (std::strcmp(s.oid, oid) == 0) shortName = s.name;
    out.append(shortName);
    out.appendChar('=');
    if (isTextTag(atv.value.tag) && !hasNul(atv.value)) {
      appendEscaped(out, atv.value);
    } else {
      // The hex covers the value's content only, not its tag and length.
      out.appendChar('#');
      plat::String hex = plat::binToHex(atv.value.len, atv.value.p);
      out.append(hex.c_str());
    }
  }
  return out.take();
}

// Leaves out attributes it cannot express where nameText would throw or fall back to hex.
// Malformed DER still throws, through nameAtvs.
std::vector<SslAttribute> nameAttributes(const uint8_t* der, size_t length) {
  std::vector<Atv> atvs = nameAtvs(der, length);
  std::vector<SslAttribute> out;
  for (size_t i = atvs.size(); i-- > 0;) {
    const Atv& atv = atvs[i];
    char oid[kOidTextSize];
    if (!oidText(atv.type.p, atv.type.len, oid, sizeof oid)) continue;
    if (!isTextTag(atv.value.tag) || hasNul(atv.value)) continue;
    out.push_back({plat::String(oid), repairedText(atv.value)});
  }
  return out;
}

// Returns at the first match with a pointer into ext, and writes *valueLength only then. A
// malformed element ahead of the match gives null, which callers cannot tell from an absent
// extension.
const uint8_t* findExtension(const uint8_t* ext, size_t extLength, const uint8_t* oid,
                             size_t oidLength, size_t* valueLength) {
  if (!ext || extLength == 0) return nullptr;
  const uint8_t* p = ext;
  const uint8_t* end = ext + extLength;
  Tlv all;
  // The library's view starts at the SEQUENCE OF Extension.
  if (expect(&p, end, kSequence, all) != 0) return nullptr;
  p = all.p;
  end = all.p + all.len;
  while (p < end) {
    Tlv extension, id, item;
    if (expect(&p, end, kSequence, extension) != 0) return nullptr;
    const uint8_t* q = extension.p;
    const uint8_t* extEnd = extension.p + extension.len;
    if (expect(&q, extEnd, MBEDTLS_ASN1_OID, id) != 0) return nullptr;
    if (next(&q, extEnd, item) != 0) return nullptr;
    // The critical flag is optional and defaults to false, so the value may follow the OID
    // directly. When the flag is there, one more read reaches the value.
    if (item.tag == MBEDTLS_ASN1_BOOLEAN && next(&q, extEnd, item) != 0) return nullptr;
    if (item.tag != MBEDTLS_ASN1_OCTET_STRING) return nullptr;
    if (id.len == oidLength && std::memcmp(id.p, oid, oidLength) == 0) {
      *valueLength = item.len;
      return item.p;
    }
  }
  return nullptr;
}

bool ipText(const uint8_t* addr, size_t length, plat::String& out) {
  char buf[INET6_ADDRSTRLEN + 2];
  if (length == 4) {
    if (!inet_ntop(AF_INET, addr, buf, sizeof buf)) return false;
    out = plat::String(buf);
    return true;
  }
  if (length == 16) {
    buf[0] = '[';
    // INET6_ADDRSTRLEN already counts the terminator, so the two extra bytes of buf are for the
    // brackets. One is used by the "[" and the other is held back here, which leaves strcat room
    // for the "]".
    if (!inet_ntop(AF_INET6, addr, buf + 1, sizeof buf - 2)) return false;
    std::strcat(buf, "]");
    out = plat::String(buf);
    return true;
  }
  return false;
}

// A break marks an entry that cannot be read and ends the list with the earlier names kept; a
// continue passes over one that is well formed but unusable, such as a DNS name with a NUL inside.
std::vector<SslAltName> parseAltNames(const uint8_t* value, size_t length) {
  std::vector<SslAltName> out;
  const uint8_t* p = value;
  const uint8_t* end = value + length;
  Tlv names;
  if (expect(&p, end, kSequence, names) != 0) return out;
  p = names.p;
  end = names.p + names.len;
  while (p < end) {
    Tlv name;
    if (next(&p, end, name) != 0) break;
    // The tag numbers are the choices of a GeneralName: 1 is an e-mail address, 2 a DNS name, 7 an
    // IP address and 0 an other name. Further kinds, such as URIs, match no branch and are passed
    // over.
    if (name.tag == (kContext | 1) || name.tag == (kContext | 2)) {
      if (hasNul(name)) continue;
      out.push_back({name.tag == (kContext | 1) ? SslAltName::kEmail : SslAltName::kDns,
                     repairedText(name), plat::String()});
    } else if (name.tag == (kContext | 7)) {
      plat::String text;
      // Any length but 4 or 16 counts as malformed and so ends the list.
      if (!ipText(name.p, name.len, text)) break;
      out.push_back({SslAltName::kIp, std::move(text), plat::String()});
    } else if (name.tag == (kContext | kConstructed | 0)) {
      const uint8_t* q = name.p;
      const uint8_t* nameEnd = name.p + name.len;
      Tlv typeId, wrapped, text;
      // An other name is an OID followed by its value inside an explicit [0], so the wrapper has
      // to be opened once more to reach the string.
      if (expect(&q, nameEnd, MBEDTLS_ASN1_OID, typeId) != 0) break;
      if (expect(&q, nameEnd, kContext | kConstructed | 0, wrapped) != 0) break;
      char oid[kOidTextSize];
      if (!oidText(typeId.p, typeId.len, oid, sizeof oid)) continue;
      const uint8_t* r = wrapped.p;
      if (next(&r, wrapped.p + wrapped.len, text) != 0) break;
      if (!isTextTag(text.tag)) continue;
      out.push_back({SslAltName::kOther, repairedText(text), plat::String(oid)});
    }
  }
  return out;
}

// Gathers URLs from points that carry a name and nothing else; a point with further fields adds
// none. The flags collect what was met across all points and are used only for the error text,
// which is thrown when no point's name held an accepted URL.
std::vector<plat::String> parseCrlUrls(const uint8_t* value, size_t length) {
  static const char* const kSchemes[] = {"http://", "https://", "ldap://", "ldaps://", nullptr};
  std::vector<plat::String> result;
  bool usable = false, relative = false, noUrls = false, reasons = false, issuer = false;
  const uint8_t* p = value;
  const uint8_t* end = value + length;
  Tlv points;
  int rc = expect(&p, end, kSequence, points);
  if (rc != 0) malformed(rc);
  p = points.p;
  end = points.p + points.len;
  while (p < end) {
    Tlv point;
    if ((rc = expect(&p, end, kSequence, point)) != 0) malformed(rc);
    if (point.len == 0) malformed(MBEDTLS_ERR_ASN1_OUT_OF_DATA);
    const uint8_t* q = point.p;
    const uint8_t* pointEnd = point.p + point.len;
    std::vector<plat::String> urls;
    Tlv field;
    if ((rc = next(&q, pointEnd, field)) != 0) malformed(rc);
    if (!(field.tag & kContext)) malformed(MBEDTLS_ERR_ASN1_UNEXPECTED_TAG);
    bool extra = false;
    // Field [0] is the point's name, itself a choice: [0] is a list of general names, where URIs
    // have tag 6, and [1] is a name relative to the CRL issuer, which gives no URL.
    if (field.tag == (kContext | kConstructed | 0)) {
      const uint8_t* r = field.p;
      const uint8_t* fieldEnd = field.p + field.len;
      Tlv dpName;
      if ((rc = next(&r, fieldEnd, dpName)) != 0) malformed(rc);
      if (dpName.tag == (kContext | kConstructed | 0)) {
        const uint8_t* s = dpName.p;
        const uint8_t* namesEnd = dpName.p + dpName.len;
        while (s < namesEnd) {
          Tlv gn;
          if ((rc = next(&s, namesEnd, gn)) != 0) malformed(rc);
          if (gn.tag == (kContext | 6) && startsWithAny(gn, kSchemes) && !hasNul(gn))
            urls.push_back(textOf(gn));
        }
        // One accepted URL is enough for the point; names with other schemes or of other kinds are
        // ignored without an error.
        if (urls.empty())
          noUrls = true;
        else
          usable = true;
      } else if (dpName.tag == (kContext | kConstructed | 1)) {
        relative = true;
      }
      if (q < pointEnd) {
        extra = true;
        if ((rc = next(&q, pointEnd, field)) != 0) malformed(rc);
      }
    } else {
      extra = true;
    }
    if (extra) {
      // field already holds the element after the name, or the point's first element when that is
      // not a name, so it is examined before the next read.
      for (;;) {
        // Masks off the class and constructed bits: 0x81 gives 1, the reasons, and 0xa2 gives 2,
        // the CRL issuer.
        const int number = field.tag & 0x1f;
        if (number == 1) reasons = true;
        if (number == 2) issuer = true;
        if (q >= pointEnd) break;
        if ((rc = next(&q, pointEnd, field)) != 0) malformed(rc);
      }
    } else {
      for (plat::String& url : urls) result.push_back(std::move(url));
    }
  }
  if (usable) return result;
  plat::DString detail;
  // Joins the texts with ", " in the order of the calls below, not of the points. A relative name
  // and a reasons field give "nameRelativeToCRLIssuer given, no CRL found with all reasons".
  auto note = [&detail](bool on, const char* text) {
    if (!on) return;
    if (detail.length()) detail.append(", ");
    detail.append(text);
  };
  note(relative, "nameRelativeToCRLIssuer given");
  note(noUrls, "no URLs specifying the CRL given");
  note(reasons, "no CRL found with all reasons");
  note(issuer, "no CRL with matching issuer given");
  // With no flag set, as for an empty list of points, the detail is null.
  throw SslException(kNoCrlEndpoint, detail.length() ? detail.c_str() : nullptr);
}

// An entry with another access method, such as a link to the issuer's certificate, is passed over
// but must still be well formed, or the whole call throws. Unlike parseCrlUrls, finding no URL
// gives an empty list and no exception.
std::vector<plat::String> parseOcspUrls(const uint8_t* value, size_t length) {
  static const char* const kSchemes[] = {"http://", "https://", nullptr};
  std::vector<plat::String> result;
  const uint8_t* p = value;
  const uint8_t* end = value + length;
  Tlv all;
  int rc = expect(&p, end, kSequence, all);
  if (rc != 0) malformed(rc);
  p = all.p;
  end = all.p + all.len;
  while (p < end) {
    Tlv desc, method, location;
    if ((rc = expect(&p, end, kSequence, desc)) != 0) malformed(rc);
    const uint8_t* q = desc.p;
    const uint8_t* descEnd = desc.p + desc.len;
    if ((rc = expect(&q, descEnd, MBEDTLS_ASN1_OID, method)) != 0) malformed(rc);
    if ((rc = next(&q, descEnd, location)) != 0) malformed(rc);
    // The length is compared first, so memcmp does not read past a shorter OID.
    if (method.len == sizeof kOidOcsp && std::memcmp(method.p, kOidOcsp, sizeof kOidOcsp) == 0 &&
        location.tag == (kContext | 6) && startsWithAny(location, kSchemes) && !hasNul(location))
      result.push_back(textOf(location));
  }
  return result;
}

}  // namespace ssl
