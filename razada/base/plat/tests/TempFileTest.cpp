#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "ScratchDir.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/unix/TempFile.h"

namespace {

TEST(TempFile, PrivateUniqueNamesInTheTemporaryFolderRemovedAfterwards) {
  plattest::ScratchDir dir;
  std::string old = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  bool had = getenv("TMPDIR");
  setenv("TMPDIR", dir.path().c_str(), 1);
  std::set<std::string> names;
  std::string kept;
  {
    plat::TempFile a("pre");
    plat::TempFile b("pre");
    for (plat::TempFile* t : {&a, &b}) {
      std::string p = t->path();
      names.insert(p);
      ASSERT_EQ(p.rfind(dir / "pre", 0), 0u) << p;
      std::string suffix = p.substr((dir / "pre").size());
      EXPECT_EQ(suffix.size(), 8u);
      EXPECT_EQ(suffix.find_first_not_of(
                    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                std::string::npos);
      struct stat st {};
      ASSERT_EQ(stat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_TRUE(fcntl(fileno(t->get()), F_GETFD) & FD_CLOEXEC);
    }
    fputs("data", a.get());
    rewind(a.get());
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, 4, a.get()), 4u) << "open for reading and writing";
    kept = a.path();
  }
  EXPECT_EQ(names.size(), 2u);
  for (const std::string& n : names) EXPECT_FALSE(plat::pathExists(n.c_str()));

  {
    plat::TempFile k("keep");
    k.setRemoveOnDestroy(false);
    kept = k.path();
  }
  EXPECT_TRUE(plat::pathExists(kept.c_str()));
  if (had)
    setenv("TMPDIR", old.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(TempFile, UnwritableFolderFails) {
  std::string old = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  bool had = getenv("TMPDIR");
  setenv("TMPDIR", "/nonexistent-qtm", 1);
  try {
    plat::TempFile t("x");
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_TRUE(std::strstr(e.msg(), "mkstemp")) << e.msg();
  }
  if (had)
    setenv("TMPDIR", old.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
