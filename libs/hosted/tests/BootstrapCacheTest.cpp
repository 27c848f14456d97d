#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BootstrapFixture.h"
#include "FakeClock.h"
#include "ScratchDir.h"
#include "hosted/BootstrapCache.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/Package.h"
#include "hosted/VendorConfig.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "rdr/MemOutStream.h"
#include "ssl/MbedTlsTrustManager.h"

namespace {

using hostedtest::BootstrapSpec;
using hostedtest::kBootstrapUri;

// A file store that can be made to fail its writes, counting removals.
class Store : public os::PersistentStoreFile {
 public:
  explicit Store(const std::string& dir) : os::PersistentStoreFile(dir.c_str()) {}
  void save(const char* key, const plat::MBuf& data) override {
    if (failSaves) throw plat::Exception("disk full");
    os::PersistentStoreFile::save(key, data);
  }
  void remove(const char* key) override {
    removals++;
    os::PersistentStoreFile::remove(key);
  }
  std::string file() {
    plat::MBuf b;
    if (!load(hosted::BootstrapCache::kFileName, b)) return "";
    return std::string(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(b.size()));
  }
  bool failSaves = false;
  int removals = 0;
};

class BootstrapCacheTest : public ::testing::Test {
 public:
  BootstrapCacheTest()
      : package(hostedtest::testPackage()),
        vendor(package.data(), package.size()),
        store(dir.path()) {
    clock.setWall(plat::timeNow());
  }

  int64_t now() const { return clock.timeNow(); }

  struct Fetched {
    plat::SharedPtr<hosted::BootstrapConfig> config;
    std::string document;
  };
  Fetched fetch(const std::string& doc, const char* uri = kBootstrapUri) {
    return {plat::SharedPtr<hosted::BootstrapConfig>(new hosted::BootstrapConfig(
                doc.data(), doc.size(), &vendor.trustManager(), uri, false, &clock)),
            doc};
  }
  // A signed document with the given maximum age, stored as the bootstrap
  // client stores it.
  void store1(hosted::BootstrapCache& cache, int64_t maxAgeSecs, int64_t expiry = -1,
              const char* uri = kBootstrapUri) {
    BootstrapSpec spec;
    spec.maxAgeSecs = maxAgeSecs;
    Fetched f = fetch(hostedtest::signedBy("good", spec));
    cache.update(f.config, f.document.data(), f.document.size(), uri,
                 expiry < 0 ? now() + f.config->maxAge() : expiry,
                 now() + hosted::BootstrapCache::kUsableTicks);
  }

  // Writes the stored file again without one section, and with `keep` of
  // its bytes when keep is not negative.
  void rewrite(const char* section, int32_t keep = -1) {
    std::string file = store.file();
    hosted::PackageReader r(hosted::PackageReader::Bytes{}, file.data(), file.size());
    hosted::PackageWriter w;
    for (const auto& [name, data] : r.sections())
      if (name != section) w.addSection(name.c_str(), data);
    if (keep >= 0) w.addSection(section, r.getSection(section).data(), static_cast<size_t>(keep));
    rdr::MemOutStream out;
    w.write(out);
    plat::MBuf b;
    out.releaseInto(b);
    store.save(hosted::BootstrapCache::kFileName, b);
  }

  plattest::ScratchDir dir;
  plattest::FakeClock clock;
  std::string package;
  hosted::VendorConfig vendor;
  Store store;
};

TEST_F(BootstrapCacheTest, ASignedConfigurationIsWrittenAndReadBack) {
  hosted::BootstrapCache cache(&store, &vendor, &clock);
  EXPECT_FALSE(cache.config());
  EXPECT_EQ(cache.sourceUrl(), nullptr);
  EXPECT_FALSE(cache.isFresh());
  store1(cache, 600);
  ASSERT_TRUE(cache.isFresh());

  std::string file = store.file();
  hosted::PackageReader r(hosted::PackageReader::Bytes{}, file.data(), file.size());
  ASSERT_EQ(r.sections().size(), 4u);
  EXPECT_TRUE(r.getSection("VendorConfigChecksum") == vendor.checksum());
  const plat::MBuf& url = r.getSection("SourceUrl");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(url.data()), url.size()), kBootstrapUri);
  rdr::MemOutStream times;
  times.writeS64(now() + 600 * plat::kTicksPerSecond);
  times.writeS64(now() + plat::kTicksPerDay);
  const plat::MBuf& expiry = r.getSection("ExpiryTime");
  ASSERT_EQ(expiry.size(), 16);
  EXPECT_EQ(memcmp(expiry.data(), times.data(), 16), 0);

  hosted::BootstrapCache again(&store, &vendor, &clock);
  ASSERT_TRUE(again.config());
  EXPECT_TRUE(again.config()->isSigned());
  EXPECT_STREQ(again.sourceUrl(), kBootstrapUri);
  EXPECT_TRUE(again.isFresh());
  EXPECT_TRUE(again.isUsable());
  // Fresh for its maximum age; its URL preferred for a day after the fetch.
  clock.advanceTicks(600 * plat::kTicksPerSecond - 1);
  EXPECT_TRUE(again.isFresh());
  clock.advanceTicks(1);
  EXPECT_FALSE(again.isFresh());
  EXPECT_TRUE(again.isUsable());
  clock.advanceTicks(plat::kTicksPerDay - 600 * plat::kTicksPerSecond - 1);
  EXPECT_TRUE(again.isUsable());
  clock.advanceTicks(1);
  EXPECT_FALSE(again.isUsable());
}

TEST_F(BootstrapCacheTest, AnUnsignedConfigurationIsNeverWritten) {
  hosted::BootstrapCache cache(&store, &vendor, &clock);
  store1(cache, 600);
  std::string before = store.file();
  Fetched plain =
      fetch(hostedtest::unsignedDocument(BootstrapSpec()), "https://localhost/bootstrap/other/0");
  cache.update(plain.config, plain.document.data(), plain.document.size(),
               "https://localhost/bootstrap/other/0", now() + 1000, now() + 1000);
  EXPECT_EQ(store.file(), before);
  EXPECT_STREQ(cache.sourceUrl(), kBootstrapUri);
  EXPECT_TRUE(cache.config()->isSigned());
  // With no cache at all, nothing appears either.
  hosted::BootstrapCache fresh(&store, &vendor, &clock);
  fresh.erase();
  fresh.update(plain.config, plain.document.data(), plain.document.size(), kBootstrapUri,
               now() + 1000, now() + 1000);
  EXPECT_EQ(store.file(), "");
}

TEST_F(BootstrapCacheTest, ExpiryUpToTheMaximumAgeAndNotOneTickMore) {
  for (int64_t extra : {INT64_C(0), INT64_C(1)}) {
    SCOPED_TRACE(extra);
    {
      hosted::BootstrapCache cache(&store, &vendor, &clock);
      store1(cache, 600, now() + 600 * plat::kTicksPerSecond + extra);
    }
    hosted::BootstrapCache again(&store, &vendor, &clock);
    EXPECT_EQ(static_cast<bool>(again.config()), extra == 0);
    EXPECT_EQ(store.file().empty(), extra != 0);
  }
}

TEST_F(BootstrapCacheTest, WhatNoLongerHoldsIsErased) {
  struct Case {
    const char* name;
    void (*spoil)(BootstrapCacheTest&);
  };
  const Case cases[] = {
      {"short ExpiryTime", [](BootstrapCacheTest& t) { t.rewrite("ExpiryTime", 15); }},
      {"no checksum", [](BootstrapCacheTest& t) { t.rewrite("VendorConfigChecksum"); }},
      {"no document", [](BootstrapCacheTest& t) { t.rewrite("BootstrapCache"); }},
      {"not a package",
       [](BootstrapCacheTest& t) {
         plat::MBuf b;
         b.assign(3, reinterpret_cast<const uint8_t*>("abc"));
         t.store.save(hosted::BootstrapCache::kFileName, b);
       }},
      {"fetched from another host",
       [](BootstrapCacheTest& t) {
         hosted::BootstrapCache cache(&t.store, &t.vendor, &t.clock);
         t.store1(cache, 600, -1, "https://other.example/bootstrap/0");
       }},
      {"signer expired since",
       [](BootstrapCacheTest& t) { t.clock.advanceTicks(4000 * plat::kTicksPerDay); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.setWall(plat::timeNow());
    {
      hosted::BootstrapCache cache(&store, &vendor, &clock);
      store1(cache, 4000 * 86400);
    }
    c.spoil(*this);
    ASSERT_FALSE(store.file().empty());
    hosted::BootstrapCache again(&store, &vendor, &clock);
    EXPECT_FALSE(again.config());
    EXPECT_EQ(again.sourceUrl(), nullptr);
    EXPECT_EQ(again.expiryTime(), 0);
    EXPECT_EQ(again.usableUntil(), 0);
    EXPECT_EQ(store.file(), "");
  }
}

TEST_F(BootstrapCacheTest, APackageWithAnotherChecksumErasesTheCache) {
  {
    hosted::BootstrapCache cache(&store, &vendor, &clock);
    store1(cache, 600);
  }
  std::string other = hostedtest::testPackage({{"extra", "x"}});
  hosted::VendorConfig otherVendor(other.data(), other.size());
  ASSERT_FALSE(otherVendor.checksum() == vendor.checksum());
  hosted::BootstrapCache cache(&store, &otherVendor, &clock);
  EXPECT_FALSE(cache.config());
  EXPECT_EQ(store.file(), "");
}

TEST_F(BootstrapCacheTest, AFailedWriteRemovesTheFileAndKeepsTheValues) {
  hosted::BootstrapCache cache(&store, &vendor, &clock);
  store1(cache, 600);
  ASSERT_FALSE(store.file().empty());
  store.failSaves = true;
  store1(cache, 900, -1, "https://localhost/bootstrap/1.2/configuration/4");
  EXPECT_EQ(store.file(), "");
  EXPECT_STREQ(cache.sourceUrl(), "https://localhost/bootstrap/1.2/configuration/4");
  EXPECT_EQ(cache.expiryTime(), now() + 900 * plat::kTicksPerSecond);
  EXPECT_TRUE(cache.isFresh());
}

TEST_F(BootstrapCacheTest, WithoutAStoreNothingIsReadOrWritten) {
  {
    hosted::BootstrapCache cache(&store, &vendor, &clock);
    store1(cache, 600);
  }
  std::string file = store.file();
  hosted::BootstrapCache cache(nullptr, &vendor, &clock);
  EXPECT_FALSE(cache.config());
  store1(cache, 900);
  EXPECT_TRUE(cache.isFresh());
  cache.erase();
  EXPECT_FALSE(cache.config());
  EXPECT_EQ(store.file(), file);
}

}  // namespace
