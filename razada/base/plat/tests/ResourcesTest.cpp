/*
 * Looks up named blocks of bytes that are there from program load, added at run time, or read from
 * the resource folder. A null data pointer means a miss. The folder is shared state, so the last
 * test sets it back to null when done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ScratchDir.h"
#include "os/Folders.h"
#include "plat/Resources.h"

namespace {

std::string text(const plat::Resources::Entry& e) {
  return std::string(reinterpret_cast<const char*>(e.data), e.size);
}

TEST(Resources, FilesCompiledIntoTheProgramAreRegisteredAtLoad) {
  plat::Resources::Entry langs = plat::Resources::get("langs.txt");
  ASSERT_NE(langs.data, nullptr);
  EXPECT_EQ(text(langs), "en de es fr pt");

  plat::Resources::Entry all = plat::Resources::get("sub/all-bytes.bin");
  // Three rounds of the values 0 to 255, so NUL and high bytes are shown to survive.
  ASSERT_EQ(all.size, 768u);
  for (uint32_t i = 0; i < all.size; ++i) ASSERT_EQ(all.data[i], i % 256) << i;

  plat::Resources::Entry empty = plat::Resources::get("empty.bin");
  // An empty file differs from a miss by its pointer alone, as both have size 0.
  EXPECT_NE(empty.data, nullptr);
  EXPECT_EQ(empty.size, 0u);

  EXPECT_EQ(plat::Resources::get("LANGS.TXT").data, nullptr) << "names are case-sensitive";
}

TEST(Resources, AddReplaces) {
  static const char a[] = "first", b[] = "second";
  // The sizes 5 and 6 leave out the closing NUL of the arrays.
  plat::Resources::add("qtm-test-added", 5, a);
  EXPECT_EQ(text(plat::Resources::get("qtm-test-added")), "first");
  plat::Resources::add("qtm-test-added", 6, b);
  EXPECT_EQ(text(plat::Resources::get("qtm-test-added")), "second");
}

TEST(Resources, FallBackToTheResourceFolderOnceAndRetryMisses) {
  plattest::ScratchDir dir;
  os::setResourceDir(nullptr);
  EXPECT_EQ(plat::Resources::get("qtm-folder.txt").data, nullptr) << "no folder";
  os::setResourceDir(dir.path().c_str());
  plat::Resources::Entry none = plat::Resources::get("qtm-folder.txt");
  // The folder is set but the file is not there yet.
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.size, 0u);

  // A miss is tried again next time.
  plattest::writeFile(dir / "qtm-folder.txt", "from the folder");
  plat::Resources::Entry first = plat::Resources::get("qtm-folder.txt");
  ASSERT_NE(first.data, nullptr);
  EXPECT_EQ(text(first), "from the folder");

  // Read once: later lookups give the same bytes without the file.
  plattest::writeFile(dir / "qtm-folder.txt", "changed");
  plat::Resources::Entry again = plat::Resources::get("qtm-folder.txt");
  EXPECT_EQ(again.data, first.data);
  EXPECT_EQ(text(again), "from the folder");
  os::setResourceDir(nullptr);
}

}  // namespace
