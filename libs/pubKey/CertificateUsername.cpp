#include "pubKey/CertificateUsername.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Regex.h"
#include "ssl/SslCertificate.h"

namespace pubKey {

namespace {

plat::LogSrc vlog("CertificateUsername");

// Subject attributes come last to first (the text form's order): the
// subject's own order is the reverse.
void subjectValues(const ssl::SslCertificate& cert, const char* oid,
                   std::vector<plat::String>& out) {
  const auto& attributes = cert.subjectAttributes();
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
    if (std::strcmp(it->type.c_str(), oid) == 0) out.push_back(it->value);
}

}  // namespace

plat::StringParameter& certificateUsernameParam() {
  static plat::StringParameter param(
      "CertificateUsername",
      "Specify how usernames are extracted from X.509 certificates used for authentication.  A "
      "comma-separated list contains the fields to extract in order, out of: upn (User Principal "
      "Name), email (RFC822 name), cn (Common name), uid, dn (Distinguished name, "
      "RFC2253-encoded).  A regular expression may be specified, for example: "
      "\"cn=~/regex/flags\" to only extract the \"cn\" field if it contains a match (use \"!~\" "
      "to extract if no match), or \"cn=~s/regex/repl/flags\" to return after replacing the "
      "first match with \"repl\" using $-substitutions.",
      "upn,email,uid", true);
  return param;
}

std::vector<plat::String> certificateFieldValues(const char* field,
                                                 const ssl::SslCertificate& cert) {
  std::vector<plat::String> values;
  auto altNames = [&](int kind, const char* oid) {
    for (const ssl::SslAltName& n : cert.altNames())
      if (n.kind == kind && (!oid || std::strcmp(n.typeOid.c_str(), oid) == 0))
        values.push_back(n.value);
  };
  if (strcasecmp(field, "upn") == 0) {
    altNames(ssl::SslAltName::kOther, ssl::oidUserPrincipalName);
  } else if (strcasecmp(field, "email") == 0) {
    subjectValues(cert, ssl::oidEmailAddress, values);
    altNames(ssl::SslAltName::kEmail, nullptr);
  } else if (strcasecmp(field, "cn") == 0) {
    subjectValues(cert, ssl::oidCommonName, values);
  } else if (strcasecmp(field, "uid") == 0) {
    subjectValues(cert, ssl::oidUserId, values);
  } else if (strcasecmp(field, "dn") == 0) {
    values.push_back(plat::String(cert.subjectText()));
  } else {
    throw plat::ExceptionFmt("Unknown certificate field name '%s'", field);
  }
  if (values.empty()) vlog.debug("  No %s fields found", field);
  return values;
}

plat::String usernameFromCertificate(const ssl::SslCertificate& cert, const char* defaultName) {
  const plat::String rules = certificateUsernameParam().getValueStr();
  vlog.debug("Extracting username from certificate...");
  vlog.debug("  subject=\"%s\"", cert.subjectText());
  vlog.debug("  issuer=\"%s\"", cert.issuerText());
  vlog.debug("  fingerprint=\"%s\"", cert.fingerprint().c_str());
  const char* p = rules.c_str();
  while (p && *p) {
    const size_t n = std::strcspn(p, ",!=");
    const std::string field(p, n);
    const char ender = p[n] ? p[n] : ',';
    const char* next = p + n;
    try {
      if (ender == ',') {
        next = *next ? next + 1 : next;
        std::vector<plat::String> values = certificateFieldValues(field.c_str(), cert);
        if (!values.empty()) {
          vlog.debug("  Returning %s=%s", field.c_str(), values[0].c_str());
          return values[0];
        }
        p = next;
        continue;
      }
      const char* cursor = p + n + 1;
      if (*cursor != '~') throw plat::ExceptionFmt("Expected '~' after '%c'", ender);
      cursor++;
      const bool substitute = ender == '=' && *cursor == 's';
      plat::String replacement;
      plat::Regex re = substitute ? plat::Regex(cursor, replacement) : plat::Regex(cursor);
      if (*cursor && *cursor != ',') {
        const size_t rest = std::strcspn(cursor, ",");
        throw plat::ExceptionFmt("trailing data after regex: \"%.*s\"", int(rest), cursor);
      }
      next = *cursor ? cursor + 1 : cursor;
      for (const plat::String& value : certificateFieldValues(field.c_str(), cert)) {
        const bool found = re.search(value.c_str());
        if (found == (ender == '=')) {
          plat::String result = value;
          if (substitute) {
            plat::DString out;
            re.replaceFirst(value.c_str(), replacement.c_str(), out, true);
            result = plat::String(out.get() ? out.get() : "");
          }
          vlog.debug("  Returning %s=%s", field.c_str(), result.c_str());
          return result;
        }
        vlog.debug("  Skipping unmatched %s=%s", field.c_str(), value.c_str());
      }
    } catch (const plat::Exception& e) {
      vlog.error("  Error matching field \"%s\": %s", field.c_str(), e.msg());
      // The next rule begins after the next "," behind the failing one's name.
      const char* comma = std::strchr(p + n, ',');
      next = comma ? comma + 1 : p + std::strlen(p);
    }
    p = next;
  }
  return plat::String(defaultName);
}

}  // namespace pubKey
