#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "ScratchDir.h"
#include "os/Folders.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "qvutil/IdStore.h"
#include "qvutil/TestFeatures.h"

namespace {

using plattest::readFile;
using plattest::writeFile;

plat::MBuf bytes(std::initializer_list<uint8_t> b) {
  plat::MBuf m;
  std::vector<uint8_t> v(b);
  m.assign(static_cast<int32_t>(v.size()), v.data());
  return m;
}

TEST(FileIdStore, StoresLooksUpReplacesAndDeletes) {
  plattest::ScratchDir dir;
  qvutil::FileIdStore store((dir / "ids").c_str());
  plat::MBuf found;
  EXPECT_FALSE(store.lookup("Peer", found)) << "a missing file reads as empty";

  store.store("Peer", bytes({0x01, 0xab}));
  EXPECT_EQ(readFile(dir / "ids"), "Peer=01ab\n");
  ASSERT_TRUE(store.lookup("pEER", found));
  EXPECT_TRUE(found == bytes({0x01, 0xab}));

  store.store("Other", bytes({0xff}));
  store.store("peer", bytes({0x02}));
  EXPECT_EQ(readFile(dir / "ids"), "Other=ff\npeer=02\n") << "a new entry goes to the end";

  store.store("PEER", plat::MBuf());
  EXPECT_EQ(readFile(dir / "ids"), "Other=ff\n");
  EXPECT_FALSE(store.lookup("peer", found));
}

TEST(FileIdStore, CommentsAndLinesWithoutEqualsAreKeptButNeverMatch) {
  plattest::ScratchDir dir;
  writeFile(dir / "ids", ";Peer=01\nnoise\nPeer=0203\nbad=zz\n");
  qvutil::FileIdStore store((dir / "ids").c_str());
  plat::MBuf found;
  ASSERT_TRUE(store.lookup("peer", found));
  EXPECT_TRUE(found == bytes({0x02, 0x03}));
  EXPECT_FALSE(store.lookup(";Peer", found));
  EXPECT_FALSE(store.lookup("noise", found));
  EXPECT_FALSE(store.lookup("bad", found)) << "a value that is no hexadecimal text";

  store.store("Peer", bytes({0x04}));
  EXPECT_EQ(readFile(dir / "ids"), ";Peer=01\nnoise\nbad=zz\nPeer=04\n");
}

TEST(FileIdStore, FindIdAnswersTheEarliestEntryWithTheseBytes) {
  plattest::ScratchDir dir;
  writeFile(dir / "ids", "a=01\n;c=0102\nb=0102\nc=0102\nd=010203\n");
  qvutil::FileIdStore store((dir / "ids").c_str());
  EXPECT_STREQ(store.findId(bytes({0x01, 0x02})).get(), "b");
  EXPECT_STREQ(store.findId(bytes({0x01})).get(), "a");
  EXPECT_TRUE(store.findId(bytes({0x09})).isNull());
  qvutil::FileIdStore missing((dir / "none").c_str());
  EXPECT_TRUE(missing.findId(bytes({0x01})).isNull());
}

TEST(FileIdStore, EveryEntryOfAnIdentifierIsReplaced) {
  plattest::ScratchDir dir;
  writeFile(dir / "ids", "x=01\ny=02\nX=03\n");
  qvutil::FileIdStore store((dir / "ids").c_str());
  store.store("x", bytes({0x04}));
  EXPECT_EQ(readFile(dir / "ids"), "y=02\nx=04\n");
  plat::MBuf found;
  ASSERT_TRUE(store.lookup("x", found));
  EXPECT_TRUE(found == bytes({0x04})) << "no stale entry is found first";
}

TEST(FileIdStore, IdentifiersThatWouldBreakTheLineFormAreRefused) {
  plattest::ScratchDir dir;
  writeFile(dir / "ids", "a=01\n");
  qvutil::FileIdStore store((dir / "ids").c_str());
  for (const char* id : {"a=b", "a\nb=ff", "a\r", "", static_cast<const char*>(nullptr)})
    EXPECT_THROW(store.store(id, bytes({0x01})), plat::Exception) << (id ? id : "null");
  EXPECT_EQ(readFile(dir / "ids"), "a=01\n");
}

TEST(FileIdStore, TheFileIsReplacedWholeAndKeepsItsPermissions) {
  plattest::ScratchDir dir;
  std::string path = dir / "ids";
  writeFile(path, "a=01\n", 0640);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  qvutil::FileIdStore store(path.c_str());
  store.store("b", bytes({0x02}));
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file took the old one's place";
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  EXPECT_FALSE(plattest::readFile(path + ".tmp").size());
}

TEST(FileIdStore, WriteErrorsReachTheCaller) {
  plattest::ScratchDir dir;
  qvutil::FileIdStore store((dir / "no/such/folder/ids").c_str());
  EXPECT_THROW(store.store("a", bytes({0x01})), plat::Exception);
  plat::MBuf found;
  EXPECT_FALSE(store.lookup("a", found));
}

TEST(TestFeatures, TheKeyFileMustMatchTheDigest) {
  plattest::ScratchDir dir;
  const char* previous = os::getSysConfigDir();
  std::string saved = previous ? previous : "";
  os::setSysConfigDir(dir.path().c_str());
  // SHA-256 of "abc".
  const char* digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  qvutil::detail::setTestFeaturesDigestForTest(digest);
  EXPECT_FALSE(qvutil::testFeaturesEnabled()) << "no key file";

  writeFile(dir / "test-features.key", "abc\n");
  EXPECT_FALSE(qvutil::testFeaturesEnabled()) << "the answer is kept for the process";
  qvutil::detail::setTestFeaturesDigestForTest(digest);
  EXPECT_TRUE(qvutil::testFeaturesEnabled());

  writeFile(dir / "test-features.key", "abd");
  qvutil::detail::setTestFeaturesDigestForTest(digest);
  EXPECT_FALSE(qvutil::testFeaturesEnabled());

  writeFile(dir / "test-features.key", "abc");
  qvutil::detail::setTestFeaturesDigestForTest(nullptr);
  EXPECT_FALSE(qvutil::testFeaturesEnabled()) << "the built-in digest is not that of abc";

  os::setSysConfigDir(saved.empty() ? nullptr : saved.c_str());
  qvutil::detail::setTestFeaturesDigestForTest(nullptr);
}

#ifdef QTM_TEST_FEATURES_DIR
// The test build's own key opens the gate only from the folder the
// environment names.
TEST(TestFeatures, TestBuildKeyOpensFromTheNamedFolder) {
  plattest::ScratchDir dir;
  const char* previous = os::getSysConfigDir();
  std::string saved = previous ? previous : "";
  os::setSysConfigDir(dir.path().c_str());
  writeFile(dir / "test-features.key", "abc");
  struct Case {
    const char* folder;  // null: unset
    bool open;
  } cases[] = {
      {nullptr, false}, {"", false}, {dir.path().c_str(), false}, {QTM_TEST_FEATURES_DIR, true}};
  for (const Case& c : cases) {
    if (c.folder)
      ::setenv("QTM_TEST_FEATURES_DIR", c.folder, 1);
    else
      ::unsetenv("QTM_TEST_FEATURES_DIR");
    qvutil::detail::setTestFeaturesDigestForTest(nullptr);
    EXPECT_EQ(qvutil::testFeaturesEnabled(), c.open) << (c.folder ? c.folder : "(unset)");
  }
  ::unsetenv("QTM_TEST_FEATURES_DIR");
  os::setSysConfigDir(saved.empty() ? nullptr : saved.c_str());
  qvutil::detail::setTestFeaturesDigestForTest(nullptr);
}
#endif

}  // namespace
