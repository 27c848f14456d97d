/*
 * Tests the certificate class and its exceptions against files in the test data directory. Most
 * tests load a PEM file and compare parsed fields, names, usages, URLs or keys with known values;
 * others feed damaged input and check the error. Validity depends on a process-wide certificate
 * clock, which one test swaps and then restores. The last test compares results with Python's
 * cryptography package where that is installed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HexBytes.h"
#include "LogCapture.h"
#include "PyKeyOps.h"
#include "crypto/EcKey.h"
#include "crypto/RsaKey.h"
#include "plat/Time.h"
#include "rdr/MemOutStream.h"
#include "ssl/CertClock.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/SslException.h"

using namespace ssl;

namespace {

// A missing file yields an empty string rather than an error here, so it shows up later as a parse
// failure.
std::string readFile(const std::string& name) {
  std::ifstream f(std::string(QTM_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

SslCertificatePtr load(const std::string& name) {
  return MbedTlsCertificate::fromPem(readFile(name).c_str());
}

std::string attrs(const std::vector<SslAttribute>& list) {
  std::string out;
  for (const SslAttribute& a : list)
    out += std::string("(") + a.type.c_str() + "," + a.value.c_str() + ")";
  return out;
}

std::string joined(const std::vector<plat::String>& list) {
  std::string out;
  for (const plat::String& s : list) out += std::string(out.empty() ? "" : " ") + s.c_str();
  return out;
}

// Returns the message of the exception the call throws, or an empty string if it throws none, so a
// call that wrongly succeeds fails the comparison. Exceptions outside plat::Exception pass through
// and fail the test.
template <typename F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "";
}

TEST(SslException, TextsAndDetails) {
  EXPECT_STREQ(sslErrorText(0), "X.509 Error: Invalid certificate");
  EXPECT_STREQ(sslErrorText(23),
               "X.509 Error: OCSP responser is not a responder for this certificate");
  // Codes 0 to 23 have texts; the first one beyond the table gives null.
  EXPECT_EQ(sslErrorText(24), nullptr);
  SslException plain(kCertExpired, nullptr);
  EXPECT_STREQ(plain.msg(), "X.509 Error: Certificate expired");
  EXPECT_EQ(plain.code(), 2u);
  EXPECT_STREQ(plain.type(), "");
  SslException detailed(kHostMismatch, "host.example");
  EXPECT_STREQ(detailed.msg(),
               "SSL Error: SSL certificate does not match intended host: host.example");
  SslException lib(-0x2180, kInvalidCertificate, "parse");
  // Only the start is compared, as the rest of the message is mbedtls's own wording.
  EXPECT_EQ(std::string(lib.msg()).rfind("X.509 Error: Invalid certificate: parse: X509 - ", 0), 0u)
      << lib.msg();
  SslException longer(kInvalidKey, std::string(400, 'x').c_str());
  // A 400-character detail is cut so that the whole message, prefix included, is 255 characters
  // long.
  EXPECT_EQ(std::strlen(longer.msg()), 255u);
}

TEST(Certificate, ServerCertificateFields) {
  SslCertificatePtr cert = load("server.pem");
  EXPECT_STREQ(cert->subjectText(), "CN=host,O=Example,C=GB");
  EXPECT_STREQ(cert->issuerText(), "CN=host,O=Example,C=GB");
  EXPECT_EQ(attrs(cert->subjectAttributes()), "(2.5.4.3,host)(2.5.4.10,Example)(2.5.4.6,GB)");
  EXPECT_EQ(cert->keyType(), SslCertificate::kRsa);
  EXPECT_EQ(cryptotest::toHex(cert->serial().data, cert->serial().length), "1234");

  std::string der = readFile("server.der");
  ASSERT_EQ(cert->der().length, der.size());
  EXPECT_EQ(std::memcmp(cert->der().data, der.data(), der.size()), 0);
  // The views point into the DER.
  for (DerView v : {cert->subjectDer(), cert->issuerDer(), cert->serial(), cert->publicKeyDer()}) {
    EXPECT_GE(v.data, cert->der().data);
    EXPECT_LE(v.data + v.length, cert->der().data + cert->der().length);
  }
  // 0x30 is the SEQUENCE tag: the views start at the element's header, not at its content.
  EXPECT_EQ(cert->subjectDer().data[0], 0x30);
  EXPECT_EQ(cert->publicKeyDer().data[0], 0x30);
  // The modulus of a 2048-bit key alone takes 256 bytes.
  EXPECT_GT(cert->publicKeyDer().length, 256u);

  const auto& names = cert->altNames();
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0].kind, SslAltName::kDns);
  EXPECT_STREQ(names[0].value.c_str(), "host.example");
  EXPECT_EQ(names[1].kind, SslAltName::kIp);
  EXPECT_STREQ(names[1].value.c_str(), "192.0.2.1");
  EXPECT_EQ(names[2].kind, SslAltName::kIp);
  EXPECT_STREQ(names[2].value.c_str(), "[2001:db8::1]");
  EXPECT_EQ(names[3].kind, SslAltName::kEmail);
  EXPECT_STREQ(names[3].value.c_str(), "admin@example.com");
  EXPECT_EQ(names[4].kind, SslAltName::kOther);
  EXPECT_STREQ(names[4].value.c_str(), "user@EXAMPLE.COM");
  EXPECT_STREQ(names[4].typeOid.c_str(), oidUserPrincipalName);
  EXPECT_STREQ(names[5].value.c_str(), "second.example");

  // The expected mask is 0x0105. decipherOnly is the ninth bit of the extension and sits in its
  // second byte, so this also proves that both bytes are read.
  EXPECT_TRUE(cert->hasKeyUsage());
  // digitalSignature, keyEncipherment, decipherOnly
  EXPECT_EQ(cert->keyUsage(), 0x0001 | 0x0004 | 0x0100);
  EXPECT_TRUE(cert->hasExtKeyUsage());
  EXPECT_TRUE(cert->hasExtKeyUsage(oidServerAuth));
  EXPECT_TRUE(cert->hasExtKeyUsage(oidClientAuth));
  EXPECT_FALSE(cert->hasExtKeyUsage(oidOcspSigning));
  // Both the ldap and the http address are returned.
  EXPECT_EQ(joined(cert->crlUrls()), "ldap://ldap.example/cn=crl http://crl.example/ca.crl");
  EXPECT_EQ(joined(cert->ocspUrls()), "http://ocsp.example/");

  std::string fp = cert->fingerprint().c_str();
  // A SHA-1 digest is 20 bytes, hence 40 hex digits, in lower case.
  EXPECT_EQ(fp.size(), 40u);
  EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Throws when the certificate is out of date, so the call needs no assertion around it.
  cert->checkValidity();
}

TEST(Certificate, PublicKeysConvert) {
  SslCertificatePtr rsa = load("server.pem");
  std::unique_ptr<crypto::RsaKey> key = rsa->rsaPublicKey();
  EXPECT_EQ(key->bits(), 2048);
  // Asking for the wrong kind of key throws instead of returning null, so callers look at
  // keyType() first.
  EXPECT_EQ(errorOf([&] { rsa->ecPublicKey(); }), "Certificate public key is not an ECDSA key");

  SslCertificatePtr ec = load("ec-P-384.cert.pem");
  EXPECT_EQ(ec->keyType(), SslCertificate::kEc);
  std::unique_ptr<crypto::EcKey> eckey = ec->ecPublicKey();
  EXPECT_EQ(eckey->curve(), static_cast<uint32_t>(crypto::kCurveP384));
  // A key taken from a certificate has only its public half.
  EXPECT_FALSE(eckey->hasPrivate());
  EXPECT_EQ(errorOf([&] { ec->rsaPublicKey(); }), "Certificate public key is not an RSA key");
  EXPECT_STREQ(ec->subjectText(), "CN=ec host");
  // No key usage extensions.
  EXPECT_FALSE(ec->hasKeyUsage());
  EXPECT_FALSE(ec->hasExtKeyUsage());
  // Without the extensions the lists are empty and nothing is thrown, unlike a distribution point
  // that offers no supported address.
  EXPECT_TRUE(ec->crlUrls().empty());
  EXPECT_TRUE(ec->ocspUrls().empty());
}

TEST(Certificate, NameTextForms) {
  SslCertificatePtr cert = load("names.pem");
  // In the text, a leading space and a comma inside a value are escaped, a "#" further in is not,
  // a type without a short name appears as its dotted OID, and "+" joins attributes of one
  // multi-valued part.
  EXPECT_STREQ(cert->subjectText(),
               "GN=#0047007200fc00df0065,SN=\\ lead#,CN=a\\,b,0.9.2342.19200300.100.1.1=uid1,"
               "OU=Unit+O=Org,C=DE");
  // The attribute list holds raw values without escapes. The GN value, which the text shows only
  // as hex, is left out, and the "+" pair becomes two ordinary entries.
  EXPECT_EQ(attrs(cert->subjectAttributes()),
            "(2.5.4.4, lead#)(2.5.4.3,a,b)(0.9.2342.19200300.100.1.1,uid1)(2.5.4.11,Unit)"
            "(2.5.4.10,Org)(2.5.4.6,DE)");
  EXPECT_STREQ(cert->issuerText(), "CN=Test CA");
  EXPECT_EQ(std::string(SslCertificate::displayName(cert->subjectAttributes(), nullptr).c_str()),
            "a,b");
  EXPECT_STREQ(SslCertificate::attributeValue(oidUserId, cert->subjectAttributes()), "uid1");
  // A type that does not occur gives null, so callers must test the result before using it as a
  // string.
  EXPECT_EQ(SslCertificate::attributeValue(oidEmailAddress, cert->subjectAttributes()), nullptr);
  EXPECT_EQ(SslCertificate::attributeValues(cert->subjectAttributes(), oidOrganization).size(), 1u);
}

TEST(Certificate, DisplayNameFallbacks) {
  SslCertificatePtr email = load("email-only.pem");
  EXPECT_STREQ(email->subjectText(), "emailAddress=person@example.com");
  // With no common name in the subject, the e-mail address is shown.
  EXPECT_STREQ(SslCertificate::displayName(email->subjectAttributes(), nullptr).c_str(),
               "person@example.com");
  SslCertificatePtr none = load("no-subject.pem");
  EXPECT_STREQ(none->subjectText(), "");
  // An empty subject falls back to the alternative names; if the caller passes none, the result is
  // an empty string.
  EXPECT_STREQ(SslCertificate::displayName(none->subjectAttributes(), &none->altNames()).c_str(),
               "alt@example.com");
  EXPECT_STREQ(SslCertificate::displayName(none->subjectAttributes(), nullptr).c_str(), "");
  std::vector<SslAttribute> onlyCountry = {{plat::String("2.5.4.6"), plat::String("GB")}};
  EXPECT_STREQ(SslCertificate::displayName(onlyCountry, nullptr).c_str(), "GB");
  // The empty common name is passed over, and the unit wins over the organization although it
  // comes second, so preference counts rather than list order.
  std::vector<SslAttribute> order = {{plat::String("2.5.4.10"), plat::String("O")},
                                     {plat::String("2.5.4.11"), plat::String("OU")},
                                     {plat::String("2.5.4.3"), plat::String("")}};
  EXPECT_STREQ(SslCertificate::displayName(order, nullptr).c_str(), "OU");
}

int64_t clock2050() { return 2524608000; }  // 2050-01-01
int64_t clock2200() { return 7258118400; }  // 2200-01-01

TEST(Certificate, ValidityFollowsTheCertificateClock) {
  SslCertificatePtr expired = load("expired.pem");
  SslCertificatePtr future = load("future.pem");
  EXPECT_EQ(expired->notBefore(), plat::makeTime(2000, 1, 1, 0, 0, 0));
  EXPECT_EQ(expired->notAfter(), plat::makeTime(2001, 1, 1, 0, 0, 0));
  EXPECT_EQ(errorOf([&] { expired->checkValidity(); }), "X.509 Error: Certificate expired");
  EXPECT_EQ(errorOf([&] { future->checkValidity(); }), "X.509 Error: Certificate not yet valid");
  // The clock is shared by the whole process. The previous one is kept and put back at the end, or
  // later tests would see the wrong date.
  CertClockFn old = setCertClock(clock2200);
  EXPECT_EQ(errorOf([&] { load("server.pem")->checkValidity(); }),
            "X.509 Error: Certificate expired");
  // The same certificate is expired in 2200 but not yet valid in 2050, so its period lies between
  // the two and the result follows the replaced clock, not the system's.
  EXPECT_EQ(errorOf([&] { future->checkValidity(); }), "X.509 Error: Certificate expired");
  setCertClock(clock2050);
  EXPECT_EQ(errorOf([&] { future->checkValidity(); }), "X.509 Error: Certificate not yet valid");
  setCertClock(old);
}

TEST(Certificate, CrlDistributionPoints) {
  // Distribution points that are present but offer no supported address are an error, not an empty
  // list.
  EXPECT_EQ(errorOf([] { load("crl-file.pem")->crlUrls(); }),
            "X.509 Error: The CRL distribution points do not contain a supported endpoint: no "
            "URLs specifying the CRL given");
  try {
    load("crl-relative.pem")->crlUrls();
    ADD_FAILURE();
  } catch (const SslException& e) {
    EXPECT_EQ(e.code(), 10u);
    // Strips the fixed text of code 10, so that only the detail after it is compared.
    EXPECT_EQ(std::string(e.msg()).substr(std::strlen(sslErrorText(10))),
              ": nameRelativeToCRLIssuer given");
  }
  EXPECT_EQ(joined(load("crl-reasons.pem")->crlUrls()), "https://crl.example/b.crl");
  // This one yields an empty list without an exception.
  EXPECT_EQ(joined(load("crl-issuer-only.pem")->crlUrls()), "");
}

TEST(Certificate, PemLists) {
  plat::test::LogCapture capture("SslCertificate");
  // Text between the PEM blocks must be ignored.
  std::string text = readFile("expired.pem") + "junk\n" + readFile("server.pem");
  std::vector<SslCertificatePtr> list = SslCertificate::readPemList(text.size(), text.c_str());
  // The expired certificate is logged as bad below, yet it stays in the list: the caller still has
  // to check validity.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0]->subjectText(), "CN=expired");
  EXPECT_STREQ(list[1]->subjectText(), "CN=host,O=Example,C=GB");
  std::vector<std::string> logged = capture.textsFrom("SslCertificate");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Bad cert in PEM file: X.509 Error: Certificate expired");

  // A corrupted block is skipped with the same line.
  std::string corrupt = readFile("server.pem");
  // "!" is not a base64 character, so this block cannot be decoded; the one after it must still be
  // read.
  corrupt[100] = '!';
  corrupt += readFile("email-only.pem");
  list = SslCertificate::readPemList(corrupt.size(), corrupt.c_str());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0]->subjectText(), "emailAddress=person@example.com");
  // The capture accumulates: one line from the expired certificate and one from the damaged block.
  // The intact certificate adds none.
  EXPECT_EQ(capture.textsFrom("SslCertificate").size(), 2u);
  EXPECT_TRUE(SslCertificate::readPemList(5, "hello").empty());
  // A null text is accepted when the length is zero.
  EXPECT_TRUE(SslCertificate::readPemList(0, nullptr).empty());
}

TEST(Certificate, BadInputIsRefused) {
  std::string der = readFile("server.der");
  // Cuts at nothing, inside the outer header, shortly after it, halfway and one byte short; each
  // must be refused with code 0, including the last, where only the final byte is absent.
  for (size_t cut : {size_t(0), size_t(1), size_t(10), der.size() / 2, der.size() - 1}) {
    try {
      MbedTlsCertificate::fromDer(static_cast<int64_t>(cut),
                                  reinterpret_cast<const uint8_t*>(der.data()));
      ADD_FAILURE() << cut;
    } catch (const SslException& e) {
      EXPECT_EQ(e.code(), 0u);
    }
  }
  // A negative length is refused with the same text, although the data pointer is null.
  EXPECT_EQ(errorOf([] { MbedTlsCertificate::fromDer(-5, nullptr); }).rfind(sslErrorText(0), 0),
            0u);
  EXPECT_EQ(errorOf([] {
              MbedTlsCertificate::fromPem("no certificate here");
            }).rfind("X.509 Error: Invalid certificate: PEM - ", 0),
            0u);
  plat::MBuf buf;
  buf.assign(static_cast<int32_t>(der.size()), reinterpret_cast<const uint8_t*>(der.data()));
  SslCertificatePtr cert = MbedTlsCertificate::fromDer(buf);
  // Building from the parsed mbedtls structure must give the same certificate, which equal
  // fingerprints show.
  SslCertificatePtr copy =
      MbedTlsCertificate::fromCrt(static_cast<MbedTlsCertificate*>(cert.get())->crt());
  EXPECT_STREQ(copy->fingerprint().c_str(), cert->fingerprint().c_str());
}

TEST(Certificate, AgreesWithPython) {
  // The comparison needs an outside tool, so the test is skipped, not failed, where that tool is
  // absent.
  if (!cryptotest::havePyCrypto()) GTEST_SKIP() << "no python3-cryptography";
  const char* script =
      "import sys\n"
      "from cryptography import x509\n"
      "from cryptography.hazmat.primitives import hashes, serialization\n"
      "c = x509.load_pem_x509_certificate(open(sys.argv[1],'rb').read())\n"
      "print(c.fingerprint(hashes.SHA1()).hex(), c.subject.rfc4514_string(),"
      " c.public_key().public_bytes(serialization.Encoding.DER,"
      " serialization.PublicFormat.SubjectPublicKeyInfo).hex())\n";
  for (const char* name : {"server.pem", "ec-P-384.cert.pem", "email-only.pem"}) {
    SslCertificatePtr cert = load(name);
    // The script is wrapped in double quotes to stay one argument, so the strings inside it must
    // use single quotes.
    std::string out = cryptotest::runPython(
        "-c", {"\"" + std::string(script) + "\"", std::string(QTM_TEST_DATA) + "/" + name});
    std::vector<std::string> w = cryptotest::words(out);
    // The output is fingerprint, subject, key. A subject may contain spaces: "CN=ec host" makes
    // four words in all. Hence a minimum count, and only the first and last words are compared.
    ASSERT_GE(w.size(), 3u) << out;
    EXPECT_EQ(w.front(), cert->fingerprint().c_str());
    EXPECT_EQ(w.back(), cryptotest::toHex(cert->publicKeyDer().data, cert->publicKeyDer().length));
  }
}

}  // namespace
