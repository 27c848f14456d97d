// The binding's loading: the "ssolib" link's path check on a tmpfs of the
// test's own, libraries that lack parts of the interface, and the system's
// MIT library behind the link.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "SsoFixtures.h"
#include "TestDaemon.h"
#include "os/Folders.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "sso/GssApi.h"
#include "sso/GssInitiator.h"

namespace {

bool logged(const plat::test::LogCapture& log, const std::string& line) {
  const auto lines = log.textsFrom("GssApi");
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string loadError() {
  try {
    sso::GssApi api;
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "(loaded)";
}

// Without a link, or without a configuration folder at all, nothing is
// loaded and single sign-on is "not found"; this needs no root.
TEST(GssApiLoad, NoLinkIsNotFound) {
  const char* prev = os::getSysConfigDir();
  const std::string previous = prev ? prev : "";
  const plattest::ScratchDir dir;
  os::setSysConfigDir(dir.path().c_str());
  EXPECT_EQ(loadError(), "GSS-API DLL not found");
  EXPECT_FALSE(sso::GssApi::isAvailable());
  try {
    sso::GssInitiatorFactory::instance().create("Kerberos");
    ADD_FAILURE() << "an initiator without a library";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "GSS-API DLL not found");
  }
  os::setSysConfigDir(nullptr);
  EXPECT_EQ(loadError(), "GSS-API DLL not found");
  os::setSysConfigDir(previous.empty() ? nullptr : previous.c_str());
}

class GssApiLink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!link_.skipped().empty()) GTEST_SKIP() << link_.skipped();
  }
  ssotest::SsoLinkDir link_;
};

// The link and every folder on its way must be the super-user's and
// writable by no one else; nothing is loaded otherwise.
TEST_F(GssApiLink, UnsafePathsAreRefusedBeforeAnythingLoads) {
  const std::string lib = link_.copyIn(QTM_FAKE_GSS_MINIMAL);
  link_.linkTo(lib);
  ASSERT_EQ(loadError(), "(loaded)");

  ASSERT_EQ(::lchown(link_.linkPath().c_str(), 1000, 1000), 0);
  EXPECT_EQ(loadError(), link_.linkPath() + ": permissions are not restrictive enough");
  EXPECT_FALSE(sso::GssApi::isAvailable());
  link_.linkTo(lib);

  ASSERT_EQ(::chmod(link_.configDir().c_str(), 0775), 0);
  EXPECT_EQ(loadError(), link_.configDir() + ": permissions are not restrictive enough");
  ASSERT_EQ(::chmod(link_.configDir().c_str(), 0755), 0);

  // The library itself, and the folder it lies in, are checked too.
  ASSERT_EQ(::chmod(lib.c_str(), 0775), 0);
  EXPECT_EQ(loadError(), link_.linkPath() + ": permissions are not restrictive enough");
  ASSERT_EQ(::chmod(lib.c_str(), 0755), 0);
  const std::string libDir = lib.substr(0, lib.rfind('/'));
  ASSERT_EQ(::chmod(libDir.c_str(), 0777), 0);
  EXPECT_EQ(loadError(), libDir + ": permissions are not restrictive enough");
  ASSERT_EQ(::chmod(libDir.c_str(), 0755), 0);

  EXPECT_TRUE(sso::GssApi::isAvailable());
  link_.unlink();
  EXPECT_EQ(loadError(), "GSS-API DLL not found");
}

// A library without gss_display_status is refused; one with only the
// required functions loads, its optional ones null, and its failures are
// reported with the status texts it could give.
TEST_F(GssApiLink, RequiredFunctionsDecideOptionalOnesDoNot) {
  {
    plat::test::LogCapture log("GssApi");
    link_.linkTo(link_.copyIn(QTM_FAKE_GSS_NODISPLAY));
    EXPECT_EQ(loadError(), "GSS-API DLL not found");
    const auto lines = log.textsFrom("GssApi");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("GSS library error: ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("gss_display_status"), std::string::npos) << lines.back();
  }
  plat::test::LogCapture log("GssApi");
  link_.linkTo(link_.copyIn(QTM_FAKE_GSS_MINIMAL));
  sso::GssApi api;
  EXPECT_EQ(std::string(api.libraryPath()), link_.linkPath());
  EXPECT_TRUE(logged(log, "Bound to " + link_.linkPath()));
  EXPECT_NE(api.display_status, nullptr);
  EXPECT_EQ(api.localname, nullptr);
  EXPECT_EQ(api.krb5_init_context, nullptr);
  EXPECT_EQ(api.krb5_free_error_message, nullptr);

  sso::GssInitiator initiator;
  plat::MBuf out;
  try {
    initiator.start("host/qtm.test@QTM.TEST", out);
    ADD_FAILURE() << "the fake's import_name fails";
  } catch (const sso::GssError& e) {
    EXPECT_STREQ(e.msg(), "import_name: <unknown> (000d0000:00000000, 0)");
    EXPECT_EQ(e.major(), 0xd0000u);
  }
}

// The system's library behind the link: every optional function is there,
// and "Kerberos" (exactly) makes an initiator.
TEST_F(GssApiLink, TheSystemLibraryBindsEverything) {
  const std::string mit = ssotest::systemLibraryPath("libgssapi_krb5.so.2");
  ASSERT_FALSE(mit.empty()) << "libgssapi-krb5-2 is installed";
  link_.linkTo(mit);
  sso::GssApi api;
  EXPECT_NE(api.localname, nullptr);
  EXPECT_NE(api.krb5_copy_ccache, nullptr);
  EXPECT_NE(api.krb5_aname_to_localname, nullptr);
  EXPECT_NE(api.krb5_get_error_message, nullptr);
  EXPECT_NO_THROW(sso::GssInitiatorFactory::instance().create("Kerberos"));
  try {
    sso::GssInitiatorFactory::instance().create("kerberos");
    ADD_FAILURE() << "a package of another spelling";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unknown package \"kerberos\"");
  }
}

// The test itself links MIT's library: Heimdal's, bound behind the link,
// must keep its symbols to itself, or libraries loaded later (MIT's
// mechanism plug-ins among them) bind one implementation's calls to the
// other's.
TEST_F(GssApiLink, ABoundLibraryKeepsItsSymbolsToItself) {
  if (::dlopen("libgssapi.so.3", RTLD_LAZY | RTLD_NOLOAD))
    GTEST_SKIP() << "Heimdal's library is in the process already";
  const std::string heimdal = ssotest::systemLibraryPath("libgssapi.so.3");
  ASSERT_FALSE(heimdal.empty()) << "libgssapi3-heimdal is installed";
  link_.linkTo(heimdal);
  sso::GssApi api;
  void* bound = ::dlopen("libgssapi.so.3", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(bound, nullptr) << "the link led to Heimdal's library";
  EXPECT_EQ(reinterpret_cast<void*>(api.display_status), ::dlsym(bound, "gss_display_status"));
  ::dlclose(bound);
  EXPECT_EQ(::dlvsym(RTLD_DEFAULT, "gss_display_status", "HEIMDAL_GSS_2.0"), nullptr);
}

}  // namespace
