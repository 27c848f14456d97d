#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ScratchDir.h"
#include "os/AppInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/Time.h"
#include "qvutil/ConfigStore.h"

namespace {

using plattest::readFile;
using plattest::writeFile;

// Folders laid out as a program's, the system's and a user's.
struct Layout {
  plattest::ScratchDir root;
  std::string bundle = root / "bundle";
  std::string system = root / "etc";
  std::string user = root / "home/config.d";

  Layout() {
    os::setAppName("storetest");
    for (const std::string& d : {bundle + "/config.d", bundle + "/policy.d", system + "/config.d",
                                 system + "/policy.d", user})
      plat::mkDirs(d.c_str());
  }
};

struct Params {
  plat::Configuration config{"Store"};
  plat::StringParameter colour{"Colour", "A text.", "none", false, &config};
  plat::IntParameter size{"Size", "A number.", 1, false, &config};
  plat::StringParameter locked{"Locked", "Not for policy.", "free", false, &config, "noPolicy"};
};

TEST(ConfigStoreFile, ListsTheFilesOfEachPriorityInReadingOrder) {
  Layout l;
  qvutil::ConfigStoreFile store(l.bundle.c_str(), l.system.c_str(), l.user.c_str());
  std::vector<std::string> p10, p30;
  for (const plat::String& f : store.files().at(10)) p10.emplace_back(f.get());
  for (const plat::String& f : store.files().at(30)) p30.emplace_back(f.get());
  EXPECT_EQ(p10, (std::vector<std::string>{
                     l.bundle + "/config.d/common", l.bundle + "/config.d/common.custom",
                     l.bundle + "/config.d/storetest", l.system + "/config.d/common",
                     l.system + "/config.d/common.custom", l.system + "/config.d/storetest",
                     l.user + "/common", l.user + "/storetest"}));
  EXPECT_EQ(p30, (std::vector<std::string>{
                     l.bundle + "/policy.d/common", l.bundle + "/policy.d/storetest",
                     l.system + "/policy.d/common", l.system + "/policy.d/storetest"}));
  EXPECT_EQ(store.files().count(5), 0u);
  EXPECT_EQ(qvutil::ConfigStoreFile::instance(), &store);
  EXPECT_STREQ(store.userFile(), (l.user + "/storetest").c_str());
}

TEST(ConfigStoreFile, UserFilesOverrideSystemFilesAndPolicyOverridesBoth) {
  Layout l;
  writeFile(l.bundle + "/config.d/common", "Size=2\nColour=bundle\n");
  writeFile(l.system + "/config.d/common", "Colour=system\nLocked=system\n");
  writeFile(l.user + "/storetest", "Colour=user\nLocked=user\n");
  writeFile(l.system + "/policy.d/common", "Size=30\nLocked=policy\n");
  Params p;
  qvutil::ConfigStoreFile store(l.bundle.c_str(), l.system.c_str(), l.user.c_str());
  store.load(false, &p.config);
  EXPECT_STREQ(p.colour.get(), "user");
  EXPECT_EQ(p.size.getInt(), 2);
  store.load(true, &p.config);
  EXPECT_EQ(p.size.getInt(), 30);
  EXPECT_EQ(p.size.getPriority(), plat::kPriorityPolicy);
  EXPECT_STREQ(p.locked.get(), "user") << "a noPolicy parameter ignores policy files";
  EXPECT_STREQ(p.colour.getValueStrAt(10).c_str(), "user");
}

TEST(ConfigStoreFile, CommonCustomIsReadOnlyFromProgramAndSystemFolders) {
  Layout l;
  writeFile(l.system + "/config.d/common.custom", "Size=7\n");
  writeFile(l.user + "/common.custom", "Colour=never\n");
  Params p;
  qvutil::ConfigStoreFile store(l.bundle.c_str(), l.system.c_str(), l.user.c_str());
  store.read(10, &p.config);
  EXPECT_EQ(p.size.getInt(), 7);
  EXPECT_STREQ(p.colour.get(), "none");
}

TEST(ConfigStoreFile, AFileThatCannotBeReadStopsItsPriority) {
  Layout l;
  writeFile(l.system + "/config.d/common", "Size=3\n");
  plat::mkDir((l.system + "/config.d/common.custom").c_str());  // a folder in a file's place
  writeFile(l.user + "/common", "Colour=unread\n");
  Params p;
  qvutil::ConfigStoreFile store(nullptr, l.system.c_str(), l.user.c_str());
  try {
    store.read(10, &p.config);
    FAIL() << "no error";
  } catch (plat::Exception& e) {
    std::string msg = e.msg();
    EXPECT_EQ(msg.rfind("Error reading " + l.system + "/config.d/common.custom: ", 0), 0u) << msg;
  }
  EXPECT_EQ(p.size.getInt(), 3) << "settings read before the error stay";
  EXPECT_STREQ(p.colour.get(), "none") << "later files of the priority stay unread";
}

TEST(ConfigStoreFile, MissingFoldersAndFilesAreSilent) {
  plattest::ScratchDir root;
  os::setAppName("storetest");
  writeFile(root / "plainfile", "x");
  Params p;
  // A path through a file ends in ENOTDIR.
  qvutil::ConfigStoreFile store((root / "plainfile").c_str(), (root / "none").c_str(),
                                (root / "none/config.d").c_str());
  store.load(true, &p.config);
  store.read(5, &p.config);
  EXPECT_STREQ(p.colour.get(), "none");
}

TEST(ConfigStoreFile, SavesTheUsersOwnFile) {
  Layout l;
  Params p;
  qvutil::ConfigStoreFile store(nullptr, l.system.c_str(), l.user.c_str());
  EXPECT_FALSE(store.userFileExists());
  p.colour.setParam("blue", 10);
  store.saveParam(&p.colour);
  EXPECT_TRUE(store.userFileExists());
  EXPECT_EQ(readFile(store.userFile()), "Colour=blue\n");
  struct stat st {};
  ASSERT_EQ(stat(store.userFile(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  p.size.setParam("4", 10);
  store.saveAll(&p.config, 10);
  EXPECT_EQ(readFile(store.userFile()), "Colour=blue\nSize=4\n");

  store.removeParam(&p.colour);
  EXPECT_EQ(readFile(store.userFile()), "Size=4\n");

  // Reading the file back gives the saved values.
  Params q;
  store.read(10, &q.config);
  EXPECT_EQ(q.size.getInt(), 4);
}

TEST(ConfigStoreFile, SaveAllLeavesAnUnchangedFileAlone) {
  Layout l;
  Params p;
  qvutil::ConfigStoreFile store(nullptr, nullptr, l.user.c_str());
  writeFile(store.userFile(), "size=4\nOther=x\n");
  plat::fileSetTime(store.userFile(), plat::timeNow() - plat::kTicksPerDay);
  int64_t before = plat::fileGetTime(store.userFile());
  p.size.setParam("4", 10);
  store.saveAll(&p.config, 10);
  EXPECT_EQ(plat::fileGetTime(store.userFile()), before);
  EXPECT_EQ(readFile(store.userFile()), "size=4\nOther=x\n");
}

}  // namespace
