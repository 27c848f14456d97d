// Preference blobs as files: sub-folders per key part, atomic replacement,
// private files, and keys that cannot leave the store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ScratchDir.h"
#include "os/AppInfo.h"
#include "os/Folders.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "plat/File.h"

namespace {

plat::MBuf bytes(const std::string& s) {
  plat::MBuf b;
  b.assign(static_cast<int32_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
  return b;
}

std::string text(const plat::MBuf& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

class PersistentStoreFileTest : public ::testing::Test {
 protected:
  // The order of these members matters: folder_ is built from dir_ and store_ from folder_.
  plattest::ScratchDir dir_;
  std::string folder_ = dir_ / "app.d";
  os::PersistentStoreFile store_{folder_.c_str()};
};

TEST_F(PersistentStoreFileTest, SavedValueLoadsBackFromAPrivateFile) {
  store_.save("name", bytes("value"));
  plat::MBuf got;
  EXPECT_TRUE(store_.load("name", got));
  EXPECT_EQ(text(got), "value");
  struct stat st;
  ASSERT_EQ(stat((folder_ + "/name").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  store_.save("name", bytes("second"));
  EXPECT_TRUE(store_.load("name", got));
  EXPECT_EQ(text(got), "second");
  // The temporary file that a save goes through must not be left behind.
  EXPECT_FALSE(plat::pathExists((folder_ + "/name.tmp").c_str()));
}

TEST_F(PersistentStoreFileTest, EmptyValueIsFoundAndMissingKeyIsNot) {
  store_.save("empty", plat::MBuf());
  // The buffer starts with old bytes, to show that load empties it both for an empty value and for
  // a missing key. Only the return value tells the two apart.
  plat::MBuf got = bytes("stale");
  EXPECT_TRUE(store_.load("empty", got));
  EXPECT_EQ(got.size(), 0);
  got = bytes("stale");
  EXPECT_FALSE(store_.load("never", got));
  EXPECT_EQ(got.size(), 0);
}

TEST_F(PersistentStoreFileTest, KeyFoldersComeAndGoWithTheirKeys) {
  store_.save("recent/list", bytes("a"));
  store_.save("recent/other", bytes("b"));
  EXPECT_TRUE(plat::isDirectory((folder_ + "/recent").c_str()));
  store_.remove("recent/list");
  EXPECT_FALSE(plat::pathExists((folder_ + "/recent/list").c_str()));
  // "recent/other" still lives in the folder, so removing its neighbour must leave the folder
  // alone.
  EXPECT_TRUE(plat::isDirectory((folder_ + "/recent").c_str()));
  store_.remove("recent/other");
  EXPECT_FALSE(plat::pathExists((folder_ + "/recent").c_str()));
  // The clean-up of emptied folders stops at the store's own folder, even when that is now empty.
  EXPECT_TRUE(plat::isDirectory(folder_.c_str()));
  // A missing key removes quietly.
  store_.remove("recent/other");
}

TEST_F(PersistentStoreFileTest, NullKeyRemovesTheWholeStore) {
  store_.save("a", bytes("1"));
  store_.save("b/c", bytes("2"));
  // Only a null key means the whole store. An empty key is refused, as
  // KeysThatWouldLeaveTheStoreAreRefused shows.
  store_.remove(nullptr);
  EXPECT_FALSE(plat::pathExists(folder_.c_str()));
  // A save after that makes the folder anew, so the store object stays usable.
  store_.save("a", bytes("3"));
  plat::MBuf got;
  EXPECT_TRUE(store_.load("a", got));
  EXPECT_EQ(text(got), "3");
}

TEST_F(PersistentStoreFileTest, KeysThatWouldLeaveTheStoreAreRefused) {
  // The file lies beside app.d, so "../outside" and "a/../../outside" would both reach it if they
  // were followed.
  plattest::writeFile(dir_ / "outside", "secret");
  // "a/.." would not climb above the store, yet it is refused too: no part of a key may be "..".
  // The good keys below show that whole parts are compared, since "..a" and "a.." pass.
  const char* bad[] = {"", "/etc/passwd", "../outside", "a/../../outside", "..", "a/.."};
  for (const char* key : bad) {
    EXPECT_FALSE(os::isValidStoreKey(key)) << key;
    plat::MBuf got;
    // A bad key makes load answer "not found", while save and remove throw.
    EXPECT_FALSE(store_.load(key, got)) << key;
    EXPECT_THROW(store_.save(key, bytes("x")), plat::Exception) << key;
    EXPECT_THROW(store_.remove(key), plat::Exception) << key;
  }
  EXPECT_EQ(plattest::readFile(dir_ / "outside"), "secret");
  const char* good[] = {"a", "a/b", "..a", "a..", "a/.b"};
  for (const char* key : good) EXPECT_TRUE(os::isValidStoreKey(key)) << key;
}

TEST_F(PersistentStoreFileTest, FailedSaveKeepsThePreviousValue) {
  store_.save("k", bytes("old"));
  // A folder where the temporary file would go makes the save fail.
  plat::mkDir((folder_ + "/k.tmp").c_str());
  // The save fails at the temporary name, before the file "k" is touched, so the old value is
  // still whole.
  EXPECT_THROW(store_.save("k", bytes("new")), plat::Exception);
  plat::MBuf got;
  EXPECT_TRUE(store_.load("k", got));
  EXPECT_EQ(text(got), "old");
}

TEST(PersistentStoreDir, IsTheProgramsFolderInConfigD) {
  const char* saved = os::getUserConfigDDir();
  // The text is copied, as the pointer in saved may not stay valid once another folder is set.
  // Null is remembered apart from the copy, because an unset folder must be unset again at the
  // end, not set to an empty one.
  std::string keep = saved ? saved : "";
  os::setUserConfigDDir("/home/u/.tolmar/config.d");
  EXPECT_STREQ(os::persistentStoreDir("qtmconnect").get(), "/home/u/.tolmar/config.d/qtmconnect.d");
  os::setUserConfigDDir(saved ? keep.c_str() : nullptr);
}

}  // namespace
