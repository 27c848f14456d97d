// The privacy prompts: input first, capture once input is trusted, nothing
// with ShowPrivacyPrompt off.
#include <gtest/gtest.h>

#include "IoTestLoop.h"
#include "io/FdManager.h"
#include "os/SystemServices.h"
#include "plat/ConfigParameter.h"
#include "svr/TccMgr.h"

namespace {

class FakeServices : public os::PlatformServices {
 public:
  bool accessibilityTrusted(bool prompt) override {
    (prompt ? prompts : checks)++;
    return checks > untrustedChecks;
  }
  void touchDisplayStream(int, int, uint32_t) override { captures++; }
  int prompts = 0, checks = 0, captures = 0;
  int untrustedChecks = 0;
};

struct ServicesScope {
  explicit ServicesScope(os::PlatformServices* s) { os::PlatformServices::setCurrent(s); }
  ~ServicesScope() { os::PlatformServices::setCurrent(nullptr); }
};

TEST(TccMgr, asksForInputThenPollsUntilTrustedThenForCapture) {
  io::FdSelectManager loop;
  FakeServices services;
  services.untrustedChecks = 3;
  ServicesScope scope(&services);
  svr::TccMgr tcc(5, 5);
  ASSERT_TRUE(io::test::runUntil(
      loop, [&] { return services.captures > 0; }, 10000))
      << "waited for the capture prompt";
  EXPECT_EQ(services.prompts, 1);
  EXPECT_EQ(services.checks, 4) << "polled while untrusted, then once more";
  EXPECT_FALSE(tcc.polling());
  EXPECT_FALSE(tcc.promptPending());
}

TEST(TccMgr, showPrivacyPromptOffProvokesNothing) {
  io::FdSelectManager loop;
  FakeServices services;
  ServicesScope scope(&services);
  plat::BoolParameter& show = svr::TccMgr::showPrivacyPromptParam();
  show.setValue(false, 10);
  svr::TccMgr tcc(5, 5);
  ASSERT_TRUE(io::test::runUntil(
      loop, [&] { return !tcc.promptPending(); }, 10000))
      << "waited for the prompt timer";
  EXPECT_FALSE(tcc.polling());
  EXPECT_EQ(services.prompts + services.checks + services.captures, 0);
  show.unset(10);
}

}  // namespace
