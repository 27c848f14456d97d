#include <gtest/gtest.h>

#include "plat/PathName.h"

TEST(PathName, CleaningTable) {
  struct Row {
    const char* in;
    const char* cleaned;
    const char* dir;
    const char* base;
  } rows[] = {
      {"", ".", "..", "."},
      {"/", "/", "/", "/"},
      {"//a//b//", "/a/b", "/a", "b"},
      {"a/./b", "a/b", "a", "b"},
      {"./a", "a", ".", "a"},
      {"a/..", ".", "..", "."},
      {"a/../..", "..", "../..", "."},
      {"../..", "../..", "../../..", "."},
      {"/../a", "/a", "/", "a"},
      {"a/b/../../../c", "../c", "..", "c"},
      {"..a/..", ".", "..", "."},
      {"/a", "/a", "/", "a"},
      {"a", "a", ".", "a"},
      {"/a/b/c/", "/a/b/c", "/a/b", "c"},
      {"///", "/", "/", "/"},
      {"../a/../../b", "../../b", "../..", "b"},
      {"a/.../b", "a/.../b", "a/...", "b"},
  };
  for (const auto& r : rows) {
    EXPECT_STREQ(plat::normalisePath(r.in).get(), r.cleaned) << "'" << r.in << "'";
    EXPECT_STREQ(plat::dirName(r.in).get(), r.dir) << "'" << r.in << "'";
    EXPECT_STREQ(plat::baseName(r.in).get(), r.base) << "'" << r.in << "'";
  }
}

TEST(PathName, CleaningIsIdempotentAndNullIsDot) {
  for (const char* p : {"a//b/../c/.", "/x/../../y", "../.././z/"}) {
    plat::String once = plat::normalisePath(p);
    EXPECT_STREQ(plat::normalisePath(once.get()).get(), once.get());
  }
  EXPECT_STREQ(plat::normalisePath(nullptr).get(), ".");
}

TEST(PathName, BaseNameDropsASuffixWithoutCase) {
  EXPECT_STREQ(plat::baseName("/d/b.TXT", ".txt").get(), "b");
  EXPECT_STREQ(plat::baseName("/d/.txt", ".txt").get(), ".txt");
  EXPECT_STREQ(plat::baseName("/d/b.txt", ".doc").get(), "b.txt");
  EXPECT_STREQ(plat::baseName("/", "/").get(), "/");
  EXPECT_STREQ(plat::baseName("/", "").get(), "/");
  EXPECT_STREQ(plat::baseName("a/..", "..").get(), ".");
}

TEST(PathName, SmallPredicates) {
  EXPECT_TRUE(plat::isAbsolutePath("/x"));
  EXPECT_FALSE(plat::isAbsolutePath("x/"));
  EXPECT_FALSE(plat::isAbsolutePath(nullptr));
  EXPECT_FALSE(plat::isNotRootPath("/"));
  EXPECT_TRUE(plat::isNotRootPath("//"));
  EXPECT_TRUE(plat::isNotRootPath(""));
  EXPECT_STREQ(plat::skipSlashes("///a/b"), "a/b");
  EXPECT_STREQ(plat::skipSlashes("a"), "a");
}

TEST(PathName, SanitiseReplacesControlsDeleteAndSlash) {
  EXPECT_STREQ(plat::sanitiseFileName("a/b\x01\x1f\x7f c\xC3\xA9", '_').get(), "a_b___ c\xC3\xA9");
}

TEST(PathName, ReservedDeviceNames) {
  struct Row {
    const char* name;
    size_t len;
  } rows[] = {{"CON", 3},      {"con.txt", 3}, {"Nul", 3},   {"aux.", 3}, {"COM1", 4},
              {"lpt9.x.y", 4}, {"COM0", 0},    {"COM10", 0}, {"CONX", 0}, {"PRN1", 0},
              {"xCON", 0},     {"", 0},        {"LPT", 0}};
  for (const auto& r : rows) EXPECT_EQ(plat::reservedDeviceNameLength(r.name), r.len) << r.name;
  EXPECT_EQ(plat::reservedDeviceNameLength(nullptr), 0u);
}
