#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/String.h"

namespace ssl {

struct SslAttribute {
  plat::String type;   // dotted OID
  plat::String value;  // UTF-8
};

struct SslAltName {
  enum Kind { kDns = 0, kIp = 1, kEmail = 2, kOther = 3 };
  int kind;
  plat::String value;
  plat::String typeOid;  // other names only
};

// Readings of DER structures of certificates that the X.509 library does not
// give in the form the system needs.

// The dotted text of an OID's content bytes; false when it is malformed or
// does not fit the buffer.
bool oidText(const uint8_t* oid, size_t length, char* buf, size_t size);

// The text form of a Name (its whole DER, tag included): attributes from the
// last to the first, "+" inside an RDN, "," between RDNs, RFC 4514 escapes,
// "#hex" for values that are not text. Throws plat::Exception "bad UTF-8 in
// certificate" or "unsupported OID"; malformed DER throws SslException.
plat::String nameText(const uint8_t* der, size_t length);
// The (type, text value) pairs of a Name's text-valued attributes, in the
// order of the text form.
std::vector<SslAttribute> nameAttributes(const uint8_t* der, size_t length);

// The extension value (the OCTET STRING's content) with the given OID in the
// certificate's extensions (the library's v3_ext view); null when absent.
const uint8_t* findExtension(const uint8_t* ext, size_t extLength, const uint8_t* oid,
                             size_t oidLength, size_t* valueLength);

// Subject alternative names in DER order; a malformed entry ends the list.
std::vector<SslAltName> parseAltNames(const uint8_t* value, size_t length);
// URLs of CRL distribution points; SslException as a verifier reports them.
std::vector<plat::String> parseCrlUrls(const uint8_t* value, size_t length);
// HTTP(S) URLs of OCSP responders in an authority information access value.
std::vector<plat::String> parseOcspUrls(const uint8_t* value, size_t length);

// Numeric text of an IPv4 or IPv6 address (IPv6 in square brackets); false
// for another length.
bool ipText(const uint8_t* addr, size_t length, plat::String& out);

extern const uint8_t kOidSubjectAltName[3];
extern const uint8_t kOidCrlDistributionPoints[3];
extern const uint8_t kOidAuthorityInfoAccess[8];

}  // namespace ssl
