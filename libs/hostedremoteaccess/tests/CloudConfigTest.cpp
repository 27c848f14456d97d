/*
 * Checks where loadCloudConfig takes its package from: a file named through the test seam, a file
 * in the data folders, or the built-in resource. Packages differ in their configuration count, so
 * the number read back from a loaded configuration tells which source won. The fixture redirects
 * the system configuration folder and swaps the built-in resource, both shared by the whole
 * process, and its destructor puts them back. The last test stands apart from the fixture and
 * checks that the cloud store follows the user's folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "BootstrapFixture.h"
#include "FreedSecretWatch.h"
#include "ScratchDir.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedException.h"
#include "hosted/Package.h"
#include "hosted/VendorConfig.h"
#include "hostedremoteaccess/CloudConfig.h"
#include "os/AppInfo.h"
#include "os/Folders.h"
#include "os/PersistentStore.h"
#include "plat/Resources.h"

namespace {

using hostedtest::BootstrapSpec;

// A package told apart by its configuration count.
std::string packageCounting(int count,
                            const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  BootstrapSpec spec;
  spec.configCount = count;
  return hostedtest::vendorPackage({hostedtest::pkiText("root.crt")},
                                   hostedtest::unsignedDocument(spec), extra);
}

// The data folders begin with the system configuration folder: each test
// has its own, and a stand-in built-in package.
class CloudConfigTest : public ::testing::Test {
 protected:
  // The old folder is saved before the body redirects it. A null folder is held as an empty
  // string, which the destructor turns back into null.
  CloudConfigTest() : previousSysConfig_(os::getSysConfigDir() ? os::getSysConfigDir() : "") {
    os::setSysConfigDir(data.path().c_str());
    original_ = plat::Resources::get(hostedremoteaccess::kCloudConfigName);
    // The bytes registered belong to the member builtIn_, so they last until the destructor has
    // put the original entry back; a local string here would be gone too early.
    plat::Resources::add(hostedremoteaccess::kCloudConfigName,
                         static_cast<uint32_t>(builtIn_.size()), builtIn_.data());
  }
  ~CloudConfigTest() override {
    plat::Resources::add(hostedremoteaccess::kCloudConfigName, original_.size, original_.data);
    os::setSysConfigDir(previousSysConfig_.empty() ? nullptr : previousSysConfig_.c_str());
  }

  // The configuration count of what was loaded.
  int loadedCount() {
    plat::SharedPtr<hosted::HostedConfig> c = hostedremoteaccess::loadCloudConfig(&store);
    EXPECT_EQ(c->store(), &store);
    EXPECT_EQ(c->principalName(), nullptr);
    return c->vendorConfig()->bootstrapConfig().configCount();
  }

  plattest::ScratchDir data;
  plattest::ScratchDir storeDir;
  // Built from storeDir's path, so it must stay declared after storeDir.
  os::PersistentStoreFile store{storeDir.path().c_str()};
  const plat::Resources::Entry& original() const { return original_; }

 private:
  std::string previousSysConfig_;
  std::string builtIn_ = packageCounting(7);
  plat::Resources::Entry original_;
};

// The two loads differ only in the file written between them, so the change from 7 to 5 also shows
// that the second load looks at the folders again.
TEST_F(CloudConfigTest, APackageInTheDataFoldersComesFirst) {
  EXPECT_EQ(loadedCount(), 7);
  plattest::writeFile(data / "CloudConfig.pkg", packageCounting(5));
  EXPECT_EQ(loadedCount(), 5);
}

// A test build's programs may be pointed at a package file of the test's
// own: it comes before the data folders', until the seam is cleared.
TEST_F(CloudConfigTest, APackageNamedForTheTestComesFirst) {
  plattest::writeFile(data / "CloudConfig.pkg", packageCounting(5));
  plattest::ScratchDir other;
  plattest::writeFile(other / "named.pkg", packageCounting(3));
  hostedremoteaccess::setCloudConfigPathForTest((other / "named.pkg").c_str());
  EXPECT_EQ(loadedCount(), 3);
  hostedremoteaccess::setCloudConfigPathForTest("");
  EXPECT_EQ(loadedCount(), 5);
  // A named file that is missing does not fall back to the data folders: their package would give
  // 5, and 7 is expected.
  hostedremoteaccess::setCloudConfigPathForTest((other / "missing.pkg").c_str());
  EXPECT_EQ(loadedCount(), 7) << "a named file that is not there leaves the built-in package";
  // Besides checking the fallback to the data folders, this leaves the seam clear for the tests
  // that follow in the same process.
  hostedremoteaccess::setCloudConfigPathForTest(nullptr);
  EXPECT_EQ(loadedCount(), 5);
}

TEST_F(CloudConfigTest, PackageSizes) {
  // With an empty pad this measures everything but the padding, so a pad of 1048576 minus this
  // size brings the package to exactly 1 MiB. That counts on the rest keeping its size as the pad
  // grows.
  std::string base = packageCounting(5, {{"pad", ""}});
  struct Case {
    const char* name;
    std::string bytes;
    int count;
  };
  // A count of 5 means the file was used, 7 that it was passed over for the built-in package. The
  // limit is inclusive: 1048576 bytes load, 1048577 do not.
  const Case cases[] = {
      {"empty", "", 7},
      {"1 MiB", packageCounting(5, {{"pad", std::string(1048576 - base.size(), 'x')}}), 5},
      {"one byte more", packageCounting(5, {{"pad", std::string(1048577 - base.size(), 'x')}}), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plattest::writeFile(data / "CloudConfig.pkg", c.bytes);
    EXPECT_EQ(loadedCount(), c.count);
  }
  // A package file that does not read fails; it is not replaced by the
  // built-in one.
  plattest::writeFile(data / "CloudConfig.pkg", "not a package");
  try {
    hostedremoteaccess::loadCloudConfig(&store);
    ADD_FAILURE() << "loaded";
  } catch (const hosted::HostedException& e) {
    EXPECT_STREQ(e.getErrorCode(), "ConfigPkg");
  }
}

TEST_F(CloudConfigTest, NoPackageAtAll) {
  // An entry of size zero takes away the built-in package, and the test's own data folder holds no
  // file, so no source is left.
  plat::Resources::add(hostedremoteaccess::kCloudConfigName, 0, nullptr);
  try {
    hostedremoteaccess::loadCloudConfig(&store);
    ADD_FAILURE() << "loaded";
  } catch (const hosted::HostedException&) {
    // The error has to be a plain plat::Exception, so a HostedException is caught first and
    // counted as a failure.
    ADD_FAILURE() << "not a cloud error";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "CloudConfig.pkg not available");
  }
}

TEST_F(CloudConfigTest, TheBuiltInPackageFailsClearlyWithoutAnchors) {
  const plat::Resources::Entry& built = original();
  ASSERT_NE(built.data, nullptr);
  hosted::PackageReader r(hosted::PackageReader::Bytes{}, built.data, built.size);
  ASSERT_EQ(r.sections().size(), 2u);
  const plat::MBuf& doc = r.getSection(hosted::VendorConfig::kBootstrapSection);
  hosted::BootstrapConfig boot(doc.data(), static_cast<size_t>(doc.size()), nullptr, nullptr,
                               false);
  EXPECT_FALSE(boot.isSigned());
  EXPECT_STREQ(boot.parameter("enterprise/website-uri"), "https://www.tessaly.com");
  EXPECT_EQ(boot.configCount(), 24);
  EXPECT_EQ(boot.maxAge(), INT64_C(345600) * 10000000);
  plat::Resources::add(hostedremoteaccess::kCloudConfigName, built.size, built.data);
  const plat::MBuf& certs = r.getSection(hosted::VendorConfig::kCertificatesSection);
  hosted::BedReader reader(certs.data(), static_cast<size_t>(certs.size()));
  // What is expected depends on the package in the build: with at least one certificate it must
  // load, and with an empty list it must fail with the error checked below.
  if (hosted::bedDecode(reader, nullptr, true)->asMap().get("certificates").asSeq().size() > 0) {
    EXPECT_NO_THROW(hostedremoteaccess::loadCloudConfig(&store));
    return;
  }
  try {
    hostedremoteaccess::loadCloudConfig(&store);
    ADD_FAILURE() << "loaded";
  } catch (const hosted::HostedException& e) {
    EXPECT_STREQ(e.getErrorCode(), "ConfigPkg");
    EXPECT_STREQ(e.msg(),
                 "Hosted Configuration error: Could not load any certificates from VendorConfig");
  }
}

TEST_F(CloudConfigTest, AKeyFromTheFileIsWipedWhereverItWasHeld) {
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "no allocator hooks";
  std::string key = hostedtest::pkiText("client.key");
  // The inner find gives the first line break and the outer one the second, so the needle is 40
  // characters from the start of the third line. With breaks at 27 and 92 it would begin at 93.
  std::string needle = key.substr(key.find('\n', key.find('\n') + 1) + 1, 40);
  plattest::writeFile(data / "CloudConfig.pkg",
                      packageCounting(5, {{"client.certificate", hostedtest::pkiText("client.crt")},
                                          {"client.key", key}}));
  int hits;
  {
    // The watch starts after the temporaries used to write the package are gone, and key and
    // needle outlive it, so the test's own copies are not freed under it. loadedCount drops its
    // reference to the configuration before it returns, while the watch is still on.
    plat::test::FreedSecretWatch watch({needle.c_str()});
    EXPECT_EQ(loadedCount(), 5);
    hits = watch.hits();
  }
  EXPECT_EQ(hits, 0);
}

TEST(CloudStore, OneStoreFollowingTheProgramsFolder) {
  plattest::ScratchDir a, b;
  std::string previous = os::getUserConfigDDir() ? os::getUserConfigDDir() : "";
  const char* app = os::getAppName(true);
  // A name is set only if the program has none.
  if (!app || !*app) os::setAppName("cloudconfigtest");
  os::setUserConfigDDir(a.path().c_str());
  os::PersistentStoreFile& store = hostedremoteaccess::getCloudStore();
  EXPECT_STREQ(store.folder(), os::persistentStoreDir().get());
  os::setUserConfigDDir(b.path().c_str());
  // The same object must come back after the folder changes, so a reference taken earlier stays
  // good; only the folder it reports moves.
  EXPECT_EQ(&hostedremoteaccess::getCloudStore(), &store);
  EXPECT_STREQ(store.folder(), os::persistentStoreDir().get());
  EXPECT_EQ(std::string(store.folder()).rfind(b.path(), 0), 0u);
  os::setUserConfigDDir(previous.empty() ? nullptr : previous.c_str());
}

}  // namespace
