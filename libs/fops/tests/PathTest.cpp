#include <gtest/gtest.h>

#include <string>

#include "fops/Path.h"
#include "plat/Assert.h"

namespace {

using fops::BadPath;

// The error text of a check, "" when it passes.
template <class Check>
std::string failure(Check check) {
  try {
    check();
    return "";
  } catch (const BadPath& e) {
    EXPECT_STREQ(e.type(), "BadPath");
    return e.msg();
  }
}

TEST(Path, CheckPathTable) {
  const struct {
    const char* path;
    unsigned flags;
    const char* error;
  } cases[] = {
      {"a/b/c", 0, ""},
      {"a/b/c", 1, ""},
      {"a", 2, ""},
      {"a//b", 0, "Invalid path: empty"},
      {"a//b", 2, ""},
      {"", 0, "Invalid path: empty"},
      {"", 2, ""},
      {"a/", 0, "Invalid path: empty"},
      {"a/", 2, ""},
      {"/a", 0, "Invalid path: starts with /"},
      {"/a", 2, "Invalid path: starts with /"},
      {nullptr, 2, "Invalid path: null"},
      {"a/../b", 0, "Invalid path: . or .."},
      {"a/./b", 2, "Invalid path: . or .."},
      {"..", 2, "Invalid path: . or .."},
      {"...", 0, ""},
      {".hidden/..x", 0, ""},
      {"a\\b", 0, ""},
      {"a\\b", 1, "Invalid path: element contains \\"},
      {"a\\b", 3, "Invalid path: element contains \\"},
      {"caf\xc3\xa9/x", 0, ""},
      {"a/\xff", 0, "Invalid path: bad UTF-8"},
      {"a/\xc3", 2, "Invalid path: bad UTF-8"},
      // The first failing element decides.
      {"a//..", 0, "Invalid path: empty"},
      {"../\xff", 0, "Invalid path: . or .."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    EXPECT_EQ(failure([&] { fops::checkPath(c.path, c.flags); }), c.error);
  }
}

TEST(Path, CheckPathElementTable) {
  const struct {
    const char* element;
    unsigned flags;
    const char* error;
  } cases[] = {
      {"name.txt", 0, ""},
      {nullptr, 0, "Invalid path: empty"},
      {nullptr, 2, ""},
      {"", 0, "Invalid path: empty"},
      {"", 2, ""},
      {"a/b", 0, "Invalid path: element contains /"},
      {"a/b", 2, "Invalid path: element contains /"},
      {".", 0, "Invalid path: . or .."},
      {"..", 2, "Invalid path: . or .."},
      {"\xed\xa0\x80", 0, "Invalid path: bad UTF-8"},  // a surrogate
      {"back\\slash", 0, ""},
      {"back\\slash", 1, "Invalid path: element contains \\"},
      // UTF-8 is checked before the slash.
      {"\xff/", 0, "Invalid path: bad UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element ? c.element : "(null)");
    EXPECT_EQ(failure([&] { fops::checkPathElement(c.element, c.flags); }), c.error);
  }
}

TEST(Path, JoinPathTable) {
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/Users/x/", "a", "/Users/x/a"},
      {"/Users/x", "a", "/Users/x/a"},
      {"/Users/x", "", "/Users/x"},
      {"/Users/x", nullptr, "/Users/x"},
      {"", "a", "/a"},
      {nullptr, "a", "/a"},
      {"/", "etc", "/etc"},
      {"rel", "b/c", "rel/b/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joined);
    EXPECT_STREQ(fops::joinPath(plat::String(c.folder), c.name).get(), c.joined);
  }
}

TEST(Path, ComposePathPutsTheNameUnderTheParent) {
  EXPECT_STREQ(fops::composePath("", "New").get(), "New");
  EXPECT_STREQ(fops::composePath(nullptr, "New").get(), "New");
  EXPECT_STREQ(fops::composePath("a/b", "New").get(), "a/b/New");
  EXPECT_THROW(fops::composePath("a", nullptr), plat::AssertionFail);
  EXPECT_THROW(fops::composePath("a", "/New"), plat::AssertionFail);
  EXPECT_THROW(fops::composePath("/a", "New"), plat::AssertionFail);
}

}  // namespace
