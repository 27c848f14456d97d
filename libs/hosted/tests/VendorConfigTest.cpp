/*
 * Exercises loading of hosted::VendorConfig from bytes in memory, from a file and from an already
 * open PackageReader. Small helpers build packages out of raw sections, turn the outcome of a load
 * into one comparable string and ask the loaded trust manager about test certificates. The tests
 * then check which anchors count, what is logged, which error code and text comes out, and that
 * the checksum ignores section order. Loading also writes process-wide configuration parameters,
 * and some tests change the environment, the system configuration folder or the test-features
 * digest, so what one test leaves set is seen by those after it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "BootstrapFixture.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "TestPki.h"
#include "hosted/Bed.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/HostedException.h"
#include "hosted/Package.h"
#include "hosted/VendorConfig.h"
#include "os/Folders.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Time.h"
#include "qvutil/TestFeatures.h"
#include "rdr/MemOutStream.h"
#include "ssl/MbedTlsTrustManager.h"

namespace {

using hostedtest::BootstrapSpec;

// What product initialisation registers in a program.
plat::StringParameter productUri("_ProductUri", "", "");

std::string root() { return hostedtest::pkiText("root.crt"); }
std::string unsignedDoc() { return hostedtest::unsignedDocument(BootstrapSpec()); }

std::string encode(const hosted::BedValue& v) {
  std::vector<uint8_t> b = hosted::bedEncode(v);
  return std::string(b.begin(), b.end());
}

std::string packageOf(const std::vector<std::pair<std::string, std::string>>& sections) {
  hosted::PackageWriter w;
  // The length is passed along with the pointer because encoded sections are binary and may hold
  // zero bytes.
  for (const auto& [name, bytes] : sections) w.addSection(name.c_str(), bytes.data(), bytes.size());
  rdr::MemOutStream out;
  w.write(out);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()));
}

// "<code>: <message>", or "loaded".
std::string loadError(const std::string& package) {
  // Only HostedException is turned into text. An exception of another type leaves the helper and
  // fails the calling test, so a wrong exception type cannot pass as an expected message.
  try {
    hosted::VendorConfig v(package.data(), package.size());
  } catch (const hosted::HostedException& e) {
    return std::string(e.getErrorCode()) + ": " + e.msg();
  }
  return "loaded";
}

// The error code, the separator added by loadError and the fixed start of the message, so table
// rows need to spell out only the part that differs.
const std::string kConfigPkg = "ConfigPkg: Hosted Configuration error: ";

// The leaf is verified with the intermediate supplied beside it, so the answer depends only on
// whether the chain ends at one of v's anchors. A plat::Exception from any cause inside the try
// counts as not trusted, so a false result does not say why; that is why "good" is also checked as
// true elsewhere.
bool trusts(const hosted::VendorConfig& v, const std::string& leaf) {
  try {
    v.trustManager().verify(ssltest::pkiCert(leaf), {ssltest::pkiCert("intermediate")},
                            plat::timeNow());
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

TEST(VendorConfig, LoadsAnchorsBootstrapAndChecksum) {
  std::string pkg = hostedtest::vendorPackage({root()}, unsignedDoc());
  hosted::VendorConfig v(pkg.data(), pkg.size());
  EXPECT_TRUE(trusts(v, "good"));
  EXPECT_FALSE(trusts(v, "unknown"));
  // The count comes from the unchanged BootstrapSpec, so a new default there has to be matched
  // here.
  EXPECT_EQ(v.bootstrapConfig().configCount(), 24);
  EXPECT_FALSE(v.bootstrapConfig().isSigned());
  hosted::PackageReader r(hosted::PackageReader::Bytes{}, pkg.data(), pkg.size());
  EXPECT_TRUE(v.checksum() == r.checksum());
  EXPECT_EQ(v.checksum().size(), 20);
  // The file form reads the same package.
  plattest::ScratchDir dir;
  // The package sits between foreign bytes, so the file reader has to find its start and stop at
  // its end. The equal checksum below shows that the bytes around it are not counted.
  plattest::writeFile(dir / "CloudConfig.pkg", "leading bytes" + pkg + "trailing");
  hosted::VendorConfig f((dir / "CloudConfig.pkg").c_str());
  EXPECT_TRUE(f.checksum() == v.checksum());
}

TEST(VendorConfig, TheSystemStoreIsNeverConsulted) {
  // Even with the test root in the system bundle, only the package's
  // anchors count.
  const char* old = getenv("SSL_CERT_FILE");
  // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards old serves
  // only to tell an unset variable from an empty one.
  std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", ssltest::pkiFile("bundle.pem").c_str(), 1);
  std::string pkg =
      hostedtest::vendorPackage({hostedtest::pkiText("other-root.crt")}, unsignedDoc());
  hosted::VendorConfig v(pkg.data(), pkg.size());
  // The "good" leaf leads to the root in the system bundle, while the package holds only the other
  // root. A trust manager that fell back to the bundle would return true here.
  EXPECT_FALSE(trusts(v, "good"));
  if (old)
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
  else
    unsetenv("SSL_CERT_FILE");
}

TEST(VendorConfig, ABadCertificateIsSkippedAndNamedByIndex) {
  // The capture has to exist before the load, since the message is logged while the constructor
  // runs.
  plat::test::LogCapture log("VendorConfig", 0);
  std::string pkg = hostedtest::vendorPackage({"not a certificate", root()}, unsignedDoc());
  hosted::VendorConfig v(pkg.data(), pkg.size());
  EXPECT_TRUE(trusts(v, "good"));
  std::vector<std::string> lines = log.textsFrom("VendorConfig");
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 is a prefix test. The index counts from zero, so the bad first entry is
  // "0" and the good root after it is 1; the cause that follows the prefix is left open.
  EXPECT_EQ(lines[0].rfind("Error in Certificate \"0\": ", 0), 0u) << lines[0];
}

// A build without the cloud's anchors carries such a package: its programs
// say so where they need the cloud, so it is no error logged here. A package
// that does not read is one.
TEST(VendorConfig, APackageWithoutAnchorsLogsNoError) {
  struct Case {
    const char* name;
    std::string package;
    // Number of messages expected from the "VendorConfig" log source during one failed load.
    size_t errors;
  };
  const Case cases[] = {
      {"no certificates", hostedtest::vendorPackage({}, unsignedDoc()), 0},
      {"not a package", "nothing like a package", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that messages of the previous case are not counted.
    plat::test::LogCapture log("VendorConfig", 0);
    EXPECT_THROW(hosted::VendorConfig(c.package.data(), c.package.size()), hosted::HostedException);
    EXPECT_EQ(log.textsFrom("VendorConfig").size(), c.errors);
  }
  // From an open reader too.
  const std::string empty = hostedtest::vendorPackage({}, unsignedDoc());
  hosted::PackageReader open(hosted::PackageReader::Bytes{}, empty.data(), empty.size());
  plat::test::LogCapture log("VendorConfig", 0);
  try {
    hosted::VendorConfig v(open);
    // Reached only when the constructor did not throw; without it a successful load would pass
    // unnoticed.
    ADD_FAILURE() << "loaded";
  } catch (const hosted::HostedException& e) {
    EXPECT_STREQ(e.getErrorCode(), "ConfigPkg");
  }
  EXPECT_TRUE(log.textsFrom("VendorConfig").empty());
}

TEST(VendorConfig, FailuresTable) {
  // Here "certificates" holds a string where a sequence is expected, which is a type error for the
  // whole document and not a skipped entry.
  hosted::BedMap notSeq;
  notSeq.setString("certificates", "x");
  // A proper sequence whose two entries are both unusable: a map without the expected key and a
  // bare string. Both are passed over, so the load ends with the same message as an empty list.
  hosted::BedMap noKey;
  hosted::BedPtr list(new hosted::BedSeq);
  hosted::BedPtr entry(new hosted::BedMap);
  entry->asMap().setString("other", root());
  list->asSeq().append(entry);
  list->asSeq().append(hosted::BedPtr(new hosted::BedString(root())));
  noKey.set("certificates", list);
  BootstrapSpec badBoot;
  // Zero is the value just below the lowest one accepted, as the expected message "must be >= 1"
  // shows.
  badBoot.configCount = 0;
  const std::string any = "Could not load any certificates from VendorConfig";
  struct Case {
    const char* name;
    std::string package;
    std::string result;
  };
  // In the result column a full text is compared exactly, while the bare word "ConfigPkg" asks
  // only for the common prefix, because the rest of the message comes from the parser below.
  const Case cases[] = {
      {"only bad certificates", hostedtest::vendorPackage({"x", "y"}, unsignedDoc()),
       kConfigPkg + any},
      {"an expired certificate",
       hostedtest::vendorPackage({hostedtest::pkiText("expired.crt")}, unsignedDoc()),
       kConfigPkg + any},
      {"no certificates", hostedtest::vendorPackage({}, unsignedDoc()), kConfigPkg + any},
      {"entries without the key or not maps",
       packageOf({{"vendorCfg.Certificates", encode(noKey)},
                  {"vendorCfg.BootstrapConfig", unsignedDoc()}}),
       kConfigPkg + any},
      {"certificates not a sequence",
       packageOf({{"vendorCfg.Certificates", encode(notSeq)},
                  {"vendorCfg.BootstrapConfig", unsignedDoc()}}),
       kConfigPkg + "Unexpected BED type"},
      {"certificates not BED",
       packageOf({{"vendorCfg.Certificates", "zz"}, {"vendorCfg.BootstrapConfig", unsignedDoc()}}),
       "ConfigPkg"},
      {"no certificates section", packageOf({{"vendorCfg.BootstrapConfig", unsignedDoc()}}),
       kConfigPkg + "vendorCfg.Certificates package does not exist"},
      {"bad bootstrap document",
       hostedtest::vendorPackage({root()}, hostedtest::unsignedDocument(badBoot)),
       "GeneralError: Hosted Bootstrap error: Invalid \"btp/config-count\", must be >= 1"},
      {"not a package", "nothing like a package", "ConfigPkg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = loadError(c.package);
    // For example, "zz" as the certificates section must give a text starting with kConfigPkg,
    // whatever follows; a row such as "no certificates" must match to the last character.
    if (c.result == "ConfigPkg")
      EXPECT_EQ(got.rfind(kConfigPkg, 0), 0u) << got;
    else
      EXPECT_EQ(got, c.result);
  }
  // Without the bootstrap section, named.
  std::string full = hostedtest::vendorPackage({root()}, unsignedDoc());
  // The certificates section is lifted out of a complete package, so the only thing wrong with the
  // repacked one is the absent bootstrap section.
  hosted::PackageReader r(hosted::PackageReader::Bytes{}, full.data(), full.size());
  std::string certSection(
      reinterpret_cast<const char*>(r.getSection("vendorCfg.Certificates").data()),
      static_cast<size_t>(r.getSection("vendorCfg.Certificates").size()));
  EXPECT_EQ(loadError(packageOf({{"vendorCfg.Certificates", certSection}})),
            kConfigPkg + "vendorCfg.BootstrapConfig package does not exist");
  // From an open reader, the bootstrap document's own error becomes ConfigPkg too.
  std::string bad = hostedtest::vendorPackage({root()}, hostedtest::unsignedDocument(badBoot));
  hosted::PackageReader open(hosted::PackageReader::Bytes{}, bad.data(), bad.size());
  // The same kind of package gives "GeneralError" in the table when loaded from bytes. The
  // constructor taking a reader reports it as a configuration error, so callers see a different
  // code depending on how they load.
  try {
    hosted::VendorConfig v(open);
    ADD_FAILURE() << "loaded";
  } catch (const hosted::HostedException& e) {
    EXPECT_STREQ(e.getErrorCode(), "ConfigPkg");
    EXPECT_EQ(e.getKind(), hosted::HostedException::Configuration);
  }
}

TEST(VendorConfig, WebAndPortalAddresses) {
  plat::ConfigParameter* portal = plat::Configuration::global()->find("_PortalUri");
  // An assertion that ends the test, because the pointer is dereferenced below.
  ASSERT_NE(portal, nullptr);
  BootstrapSpec spec;
  spec.parameters = {{"enterprise/website-uri", "https://www.example"},
                     {"enterprise/portal-uri", "https://portal.example"}};
  std::string pkg = hostedtest::vendorPackage({root()}, hostedtest::unsignedDocument(spec));
  // Loading has a side effect on the global configuration: the website address is stored at
  // default priority and the portal address at policy priority.
  hosted::VendorConfig v(pkg.data(), pkg.size());
  EXPECT_STREQ(productUri.get(), "https://www.example");
  EXPECT_EQ(productUri.getPriority(), plat::kPriorityDefault);
  EXPECT_STREQ(portal->getValueStr().get(), "https://portal.example");
  EXPECT_EQ(portal->getPriority(), plat::kPriorityPolicy);
  // Without the parameters both stay as they were.
  std::string plain = hostedtest::vendorPackage({root()}, unsignedDoc());
  hosted::VendorConfig w(plain.data(), plain.size());
  EXPECT_STREQ(productUri.get(), "https://www.example");
  EXPECT_STREQ(portal->getValueStr().get(), "https://portal.example");
  // Takes the policy value away again; the next test expects that no policy value is present.
  portal->unset(plat::kPriorityPolicy);
}

TEST(VendorConfig, ThePortalIsADefaultInTestFeaturesMode) {
  plattest::ScratchDir config;
  // A null folder is kept as an empty string and turned back into null when it is restored.
  std::string previous = os::getSysConfigDir() ? os::getSysConfigDir() : "";
  os::setSysConfigDir(config.path().c_str());
  // The key file's content hashes to the digest set below, and that match switches the
  // test-features mode on for the load.
  plattest::writeFile(config / "test-features.key", "abc");
  // SHA-256 of "abc".
  qvutil::detail::setTestFeaturesDigestForTest(
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  BootstrapSpec spec;
  spec.parameters = {{"enterprise/portal-uri", "https://test-portal.example"}};
  std::string pkg = hostedtest::vendorPackage({root()}, hostedtest::unsignedDocument(spec));
  hosted::VendorConfig v(pkg.data(), pkg.size());
  // Both overrides can go before the checks, because the load has already stored the portal
  // address in the configuration.
  qvutil::detail::setTestFeaturesDigestForTest(nullptr);
  os::setSysConfigDir(previous.empty() ? nullptr : previous.c_str());
  plat::ConfigParameter* portal = plat::Configuration::global()->find("_PortalUri");
  EXPECT_STREQ(portal->getValueStrAt(plat::kPriorityDefault).get(), "https://test-portal.example");
  EXPECT_FALSE(portal->hasValueAt(plat::kPriorityPolicy));
  // The parameter is global, so its default is emptied for the tests that follow.
  portal->setParam("", plat::kPriorityDefault);
}

TEST(VendorConfig, TheChecksumDoesNotDependOnTheOrderOfTheSections) {
  // Sections written by hand in both orders.
  std::string boot = unsignedDoc();
  std::string full = hostedtest::vendorPackage({root()}, boot);
  hosted::PackageReader r(hosted::PackageReader::Bytes{}, full.data(), full.size());
  // Lays out one section as name length, name, data length, data, with both lengths in four bytes.
  // "vendorCfg.Certificates" has 22 characters, so its section starts with 00 00 00 16 in
  // hexadecimal.
  auto section = [](const std::string& name, const plat::MBuf& b) {
    std::string s;
    auto be32 = [&s](uint32_t v) {
      // Shifts by 24, 16, 8 and 0 bits, which puts the highest byte first whatever the byte order
      // of the machine.
      for (int i = 3; i >= 0; i--) s.push_back(static_cast<char>(v >> (8 * i)));
    };
    be32(static_cast<uint32_t>(name.size()));
    s += name;
    be32(static_cast<uint32_t>(b.size()));
    s.append(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(b.size()));
    return s;
  };
  std::string a = section("vendorCfg.BootstrapConfig", r.getSection("vendorCfg.BootstrapConfig"));
  std::string c = section("vendorCfg.Certificates", r.getSection("vendorCfg.Certificates"));
  // The first eight bytes come before the first section and are reused unchanged.
  std::string head = full.substr(0, 8);
  // Four zero bytes stand where the next name length would be and close the list of sections.
  std::string end(4, '\0');
  // Both packages hold identical bytes apart from the order of the two sections, so a difference
  // in checksum could come only from that order.
  std::string one = head + a + c + end, two = head + c + a + end;
  hosted::VendorConfig x(one.data(), one.size()), y(two.data(), two.size());
  EXPECT_TRUE(x.checksum() == y.checksum());
  EXPECT_TRUE(x.checksum() == r.checksum());
}

}  // namespace
