#include <gtest/gtest.h>

#include "sso/GssApi.h"
#include "sso/GssInitiator.h"

namespace {

TEST(GssNames, ReturnedFlagsAreNamedWithoutTheStateBits) {
  const struct {
    uint32_t flags;
    const char* names;
  } cases[] = {
      {0x1B2, "MUTUAL CONF INTEG"},
      {0x180, "<none>"},
      {0, "<none>"},
      {0x7F, "DELEG MUTUAL REPLAY SEQUENCE CONF INTEG ANON"},
      {0x1002, "MUTUAL 0x1000"},
  };
  for (const auto& c : cases) EXPECT_STREQ(sso::gssFlagNames(c.flags).get(), c.names) << c.flags;
}

TEST(GssNames, DelegationIsAskedOnlyWhileTheParameterIsOn) {
  plat::BoolParameter& p = sso::delegateCredentialsParam();
  EXPECT_STREQ(p.getName(), "_KerberosDelegateCredentials");
  EXPECT_FALSE(p.value());
  EXPECT_EQ(sso::GssInitiator::requestFlags(), 2u);
  p.setParam("1", 10);
  EXPECT_EQ(sso::GssInitiator::requestFlags(), 3u);
  p.unset(10);
  EXPECT_EQ(sso::GssInitiator::requestFlags(), 2u);
}

TEST(GssNames, TheOnePackageIsKerberos) {
  auto names = sso::GssInitiatorFactory::instance().packages();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_STREQ(names[0].get(), "Kerberos");
}

}  // namespace
