#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "plat/File.h"
#include "vwr/ServerRecStore.h"

namespace vwr {
namespace {

int modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

bool exists(const std::string& path) { return modeOf(path) >= 0; }

std::vector<uint8_t> thumb(uint32_t w, uint32_t h) {
  return {0, 0, 0, uint8_t(w), 0, 0, 0, uint8_t(h), 1, 2, 3};
}

ServerRecPtr makeRec(const char* host, bool withThumb) {
  ServerRecPtr r(new ServerRec);
  r->ensureUuid();
  r->setField("Host", host);
  if (withThumb) {
    std::vector<uint8_t> t = thumb(4, 4);
    r->setThumbnail(t.data(), int32_t(t.size()));
  }
  return r;
}

struct StoreFixture : testing::Test {
  plattest::ScratchDir dir;
  std::string folder = dir / "profile/ViewerStore";
  ServerRecStoreFile store{folder.c_str(), "tolmar"};

  std::string file(const ServerRec& r, const char* ext) {
    return folder + "/" + r.uuid.toString(true).get() + "." + ext;
  }
  ServerRecs load() {
    ServerRecs out;
    store.loadAll(out);
    return out;
  }
};

TEST_F(StoreFixture, SavesOwnerOnlyFilesNamedByUuid) {
  ServerRecPtr r = makeRec("a.example", true);
  ASSERT_TRUE(store.trySave(*r));
  EXPECT_EQ(modeOf(dir / "profile"), 0700);
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_EQ(modeOf(file(*r, "tolmar")), 0600);
  EXPECT_EQ(modeOf(file(*r, "jrle")), 0600);
  EXPECT_EQ(plattest::readFile(file(*r, "jrle")), std::string("\0\0\0\4\0\0\0\4\1\2\3", 11));
  EXPECT_NE(plattest::readFile(file(*r, "tolmar")).find("Host=a.example\n"), std::string::npos);

  ServerRecs loaded = load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded[0]->equals(*r));

  // A folder removed while the store lives is made again at the next save.
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(store.trySave(*r));
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_EQ(load().size(), 1u);
}

TEST_F(StoreFixture, CompanionFollowsTheThumbnail) {
  ServerRecPtr r = makeRec("a.example", true);
  store.save(*r);
  ASSERT_TRUE(exists(file(*r, "jrle")));
  r->clearThumbnail();
  store.save(*r);
  EXPECT_FALSE(exists(file(*r, "jrle")));
  EXPECT_TRUE(exists(file(*r, "tolmar")));

  ServerRecPtr t = makeRec("b.example", true);
  store.save(*t);
  store.remove(*t);
  EXPECT_FALSE(exists(file(*t, "tolmar")));
  EXPECT_FALSE(exists(file(*t, "jrle")));
  EXPECT_EQ(load().size(), 1u);
}

TEST_F(StoreFixture, NoPersistRecordsAreNeverWritten) {
  ServerRecPtr r = makeRec("a.example", true);
  r->setField("NoPersist", "");
  store.save(*r);
  EXPECT_FALSE(exists(folder));
}

TEST_F(StoreFixture, BadFilesAreSkippedAndTheRestLoads) {
  ServerRecPtr good = makeRec("good.example", false);
  ServerRecPtr other = makeRec("other.example", false);
  ServerRecPtr badThumb = makeRec("thumb.example", false);
  store.save(*good);
  store.save(*other);
  store.save(*badThumb);
  plattest::writeFile(file(*badThumb, "jrle"), std::string("\0\0\4\0\0\0\0\1xx", 10));

  const std::string named = "0123456789abcdef0123456789abcdef";
  struct Bad {
    std::string name;
    std::string content;
    const char* message;
  };
  const std::vector<Bad> bad = {
      {"binary.tolmar", std::string("Host=x\0\1\2", 9), "Not a record file"},
      {"noid.tolmar", "Host=x\n", "Record has no identifier"},
      {named + ".tolmar", "Uuid=" + std::string(good->uuid.toString(true).get()) + "\n",
       "Identifier does not match the file name"},
      {"huge.tolmar", std::string(SyncableStoreFile::kMaxRecordBytes + 1, 'a'), "too large"},
  };
  for (const Bad& b : bad) plattest::writeFile(folder + "/" + b.name, b.content);
  plattest::writeFile(folder + "/leftover.tolmar.tmp", "Host=tmp\n");

  plat::test::LogCapture capture("SyncableStoreFile");
  ServerRecs loaded = load();
  ASSERT_EQ(loaded.size(), 3u);
  for (const ServerRecPtr& r : loaded)
    if (r->uuid == badThumb->uuid) {
      EXPECT_FALSE(r->hasThumbnail());
    }

  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    bool found = false;
    for (const std::string& t : capture.lines())
      found |= t.rfind("5 ", 0) == 0 && t.find(b.message) != std::string::npos &&
               t.find("Left out " + b.name + ",") != std::string::npos;
    EXPECT_TRUE(found) << "a warning line naming the file";
  }
}

// A save killed between writing its temporary and renaming it leaves the
// temporary; the next load removes it once it is clearly not being written.
TEST_F(StoreFixture, TemporariesOfInterruptedSavesGoAtTheNextLoad) {
  ServerRecPtr kept = makeRec("kept.example", false);
  store.save(*kept);
  const std::string old = folder + "/" + kept->uuid.toString(true).get() + ".tolmar.tmp";
  const std::string fresh = folder + "/fresh.tolmar.tmp";
  plattest::writeFile(old, "Host=old\n");
  plattest::writeFile(fresh, "Host=fresh\n");
  const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  ServerRecs loaded = load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_FALSE(exists(old));
  EXPECT_TRUE(exists(fresh)) << "a save may still be writing it";
  EXPECT_TRUE(exists(file(*kept, "tolmar")));
}

TEST_F(StoreFixture, NamesWithoutUuidLineTakeTheFileName) {
  const std::string id = "01234567-89ab-cdef-0123-456789abcdef";
  std::string f = folder + "/" + id + ".tolmar";
  ASSERT_TRUE(plat::mkDirs(folder.c_str(), true));
  plattest::writeFile(f, "Host=h\n");
  ServerRecs loaded = load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(std::string(loaded[0]->uuid.toString(true).get()), id);
}

TEST_F(StoreFixture, MissingFolderLoadsNothing) {
  plat::test::LogCapture capture("SyncableStoreFile");
  EXPECT_TRUE(load().empty());
  std::vector<std::string> texts = capture.textsFrom("SyncableStoreFile");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Load failed: ", 0), 0u) << texts[0];
}

TEST(ServerRecStoreFile, UnwritableFolderIsReportedNotThrown) {
  plattest::ScratchDir dir;
  // A file where a folder should be stops even a privileged writer.
  plattest::writeFile(dir / "blocker", "x");
  ServerRecStoreFile store((dir / "blocker/ViewerStore").c_str(), "tolmar");
  ServerRecPtr r = makeRec("a.example", false);
  plat::test::LogCapture capture("SyncableStoreFile");
  EXPECT_NO_THROW(store.save(*r));
  EXPECT_FALSE(store.trySave(*r));
  std::vector<std::string> texts = capture.textsFrom("SyncableStoreFile");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].rfind("Save failed: ", 0), 0u) << texts[0];
}

TEST_F(StoreFixture, FullDiskKeepsTheLastGoodFile) {
  ServerRecPtr r = makeRec("a.example", true);
  ASSERT_TRUE(store.trySave(*r));
  const std::string before = plattest::readFile(file(*r, "tolmar"));
  const std::string thumbBefore = plattest::readFile(file(*r, "jrle"));

  // Files may not grow past a few bytes: every write of the save fails.
  ServerRecPtr changed(new ServerRec(*r));
  changed->setField("Notes", std::string(100000, 'n').c_str());
  std::vector<uint8_t> t = thumb(9, 9);
  t.resize(50000, 7);
  changed->setThumbnail(t.data(), int32_t(t.size()));

  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool saved = store.trySave(*changed);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(plattest::readFile(file(*r, "tolmar")), before);
  EXPECT_EQ(plattest::readFile(file(*r, "jrle")), thumbBefore);
  ServerRecs loaded = load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded[0]->equals(*r));
  // No temporary file is left behind.
  EXPECT_FALSE(exists(file(*r, "tolmar") + ".tmp"));
}

}  // namespace
}  // namespace vwr
