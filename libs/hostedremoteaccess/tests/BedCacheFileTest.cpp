/*
 * Checks how BedCacheFile loads, saves and removes one named map in a persistent store, and when
 * it destroys that store. Both tests put a CountingStore over a scratch directory beneath it,
 * whose counter lives in the test and so can be read after the store is gone. Damaged contents are
 * planted through put(), past BedCacheFile, so that load() alone is judged.
 */
#include <gtest/gtest.h>

#include "ScratchDir.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"

namespace {

using hostedremoteaccess::BedCacheFile;

// A store that counts its destruction and can refuse writes.
class CountingStore : public os::PersistentStoreFile {
 public:
  CountingStore(const std::string& dir, int* destroyed)
      : os::PersistentStoreFile(dir.c_str()), destroyed_(destroyed) {}
  ~CountingStore() override { ++*destroyed_; }
  void save(const char* key, const plat::MBuf& data) override {
    if (refuse) throw plat::Exception("disk full");
    os::PersistentStoreFile::save(key, data);
  }
  void remove(const char* key) override {
    if (refuse) throw plat::Exception("read-only");
    os::PersistentStoreFile::remove(key);
  }
  bool refuse = false;

 private:
  int* destroyed_;
};

void put(os::PersistentStore& store, const char* key, std::vector<uint8_t> bytes) {
  plat::MBuf b;
  b.assign(static_cast<int32_t>(bytes.size()), bytes.data());
  store.save(key, b);
}

TEST(BedCacheFile, ReadsOneMapAndNothingElse) {
  plattest::ScratchDir dir;
  int destroyed = 0;
  CountingStore store(dir.path(), &destroyed);
  BedCacheFile file(&store, false, "Other.bed");
  EXPECT_STREQ(file.name(), "Other.bed");
  EXPECT_FALSE(file.shared);
  EXPECT_FALSE(file.load());  // no file

  hosted::BedMap map;
  map.setString("any/name", "x");
  file.save(map);
  hosted::BedPtr back = file.load();
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->asMap().get("any/name").asString().c_str(), "x");

  std::vector<uint8_t> bytes = hosted::bedEncode(map);
  // One byte after a complete map is enough for load() to return null, as it does below for a
  // sequence at the top, for bytes 0xFF 0xFF and for an empty file.
  bytes.push_back(0x00);
  put(store, "Other.bed", bytes);
  EXPECT_FALSE(file.load());
  hosted::BedSeq seq;
  seq.append(map.clone());
  put(store, "Other.bed", hosted::bedEncode(seq));
  EXPECT_FALSE(file.load());
  put(store, "Other.bed", {0xFF, 0xFF});
  EXPECT_FALSE(file.load());
  put(store, "Other.bed", {});
  EXPECT_FALSE(file.load());

  // Failures of the store must reach the caller of save() and remove() as exceptions, not be
  // swallowed.
  store.refuse = true;
  EXPECT_THROW(file.save(map), plat::Exception);
  EXPECT_THROW(file.remove(), plat::Exception);
  store.refuse = false;
  file.remove();
  EXPECT_FALSE(file.load());
}

TEST(BedCacheFile, OwnsItsStoreOnlyWhenAsked) {
  plattest::ScratchDir dir;
  int destroyed = 0;
  {
    BedCacheFile owning(new CountingStore(dir.path(), &destroyed), true);
    EXPECT_STREQ(owning.name(), "CloudCredentials.bed");
  }
  EXPECT_EQ(destroyed, 1);
  // This store dies at the end of the test, after the last check, so the count must still be 1
  // once the borrowing object has gone.
  CountingStore kept(dir.path(), &destroyed);
  { BedCacheFile borrowing(&kept, false); }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
