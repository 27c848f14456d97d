/*
 * Checks how a list of libraries and a list of symbols lead to one bound function. The library
 * list becomes file names, which are tried in order until one supplies a wanted symbol; fn() is
 * null when none does. Several tests load zlib and PAM, so both must be installed where the tests
 * run.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/unix/DynamicLib.h"

namespace {

// Copies the candidates into std::string so that whole lists compare by text.
std::vector<std::string> names(const char* list, bool plain = false) {
  std::vector<std::string> out;
  for (const plat::String& s : plat::DynamicLib::candidates(list, plain)) out.emplace_back(s.get());
  return out;
}

TEST(DynamicLib, LibraryListsBecomeLinuxFileNames) {
  using V = std::vector<std::string>;
  EXPECT_EQ(names("cups"), V{"libcups.so"});
  EXPECT_EQ(names("cups[2]"), V{"libcups.so.2"});
  // Each version in the brackets gives its own file name, in the order written, so the list also
  // sets the preference.
  EXPECT_EQ(names("name[3,2],/path/to/other.so"),
            (V{"libname.so.3", "libname.so.2", "/path/to/other.so"}));
  EXPECT_EQ(names("gssapi_krb5[2]x,pam[0]"), (V{"libgssapi_krb5.so.2", "libpam.so.0"}))
      << "text after ']' is skipped";
  EXPECT_EQ(names("/opt/lib/libx.so[1],y"), (V{"/opt/lib/libx.so", "liby.so"}))
      << "paths ignore versions";
  EXPECT_EQ(names("libfoo.so,libbar.dylib", true), (V{"libfoo.so", "libbar.dylib"}));
  // A missing ']' is tolerated: the version then runs to the end of the list.
  EXPECT_EQ(names("a[1"), V{"liba.so.1"});
  EXPECT_TRUE(names("").empty());
  EXPECT_TRUE(names(nullptr).empty());
}

TEST(DynamicLib, BindsARealFunctionOfZlib) {
  plat::DynamicLib lib("z[1]", "zlibVersion");
  ASSERT_NE(lib.fn(), nullptr);
  EXPECT_STREQ(lib.libraryFile(), "libz.so.1");
  // The cast is unchecked, so the signature given here must match the library's own.
  auto version = lib.as<const char* (*)()>();
  EXPECT_EQ(std::strncmp(version(), "1.", 2), 0) << version();
}

TEST(DynamicLib, LaterSymbolNamesAndLibrariesAreTried) {
  // libz opens but lacks the symbol: it is closed and libpam is tried.
  plat::DynamicLib lib("z[1],pam[0]", "no_such_symbol_qtm,pam_strerror");
  ASSERT_NE(lib.fn(), nullptr);
  EXPECT_STREQ(lib.libraryFile(), "libpam.so.0");
  auto pamStrerror = lib.as<const char* (*)(void*, int)>();
  EXPECT_STREQ(pamStrerror(nullptr, 0), "Success");
}

TEST(DynamicLib, PlainNamesAreTriedAsWritten) {
  plat::DynamicLib lib("libqtm-absent.so,libpam.so.0", "pam_start", true);
  ASSERT_NE(lib.fn(), nullptr);
  EXPECT_STREQ(lib.libraryFile(), "libpam.so.0");
}

TEST(DynamicLib, ABoundLibraryKeepsItsSymbolsToItself) {
  // Global symbols of a wrapping module (a PKCS #11 spy) would bind the
  // wrapped module's calls to its own entry points back to the wrapper.
  if (::dlopen("libpam.so.0", RTLD_LAZY | RTLD_NOLOAD))
    GTEST_SKIP() << "libpam is in the process already";
  plat::DynamicLib lib("pam[0]", "pam_strerror");
  ASSERT_NE(lib.fn(), nullptr);
  // RTLD_DEFAULT searches the symbols open to the whole process, so null shows that the library
  // was loaded with local scope. That is why a libpam loaded earlier makes the test skip.
  EXPECT_EQ(::dlsym(RTLD_DEFAULT, "pam_strerror"), nullptr);
}

TEST(DynamicLib, NothingBoundLeavesANullFunction) {
  plat::DynamicLib none("qtm_absent[1],/nonexistent/libx.so", "anything");
  EXPECT_EQ(none.fn(), nullptr);
  EXPECT_EQ(none.libraryFile(), nullptr);
  // Here the library exists and opens; the missing symbol alone leaves the function null.
  plat::DynamicLib noSymbol("z[1]", "no_such_symbol_qtm");
  EXPECT_EQ(noSymbol.fn(), nullptr);
  // Callers report it so.
  plat::DynamicFnLoadFailed e("z", "no_such_symbol_qtm");
  EXPECT_STREQ(e.msg(), "Function no_such_symbol_qtm not found in z library");
}

}  // namespace
