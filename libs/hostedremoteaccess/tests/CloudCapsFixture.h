#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "hostedremoteaccess/CapsClient.h"

namespace hratest {

// A running cloud double and a client's capability client over it, whose
// timers run on a fake clock that moves only when the test moves it (its
// wall time starts at the present).
class CloudCapsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  hosted::test::CloudDouble cloud;
  plattest::FakeClock clock;
  std::unique_ptr<hosted::test::CloudClient> client;
  std::unique_ptr<hostedremoteaccess::CapsClient> caps;
};

}  // namespace hratest
