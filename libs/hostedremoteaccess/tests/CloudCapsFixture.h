#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "FakeClock.h"
#include "hostedremoteaccess/CapsClient.h"

namespace hratest {

// A running cloud double and a client's capability client over it, whose
// timers run on a fake clock that moves only when the test moves it (its
// wall time starts at the present).
struct CloudCaps {
  CloudCaps() = default;
  ~CloudCaps();
  CloudCaps(const CloudCaps&) = delete;
  CloudCaps& operator=(const CloudCaps&) = delete;

  void startCloud();
  // The raw paths (with their queries) the double was asked for since the
  // last call, in order, those beginning with prefix only.
  std::vector<std::string> takeRequests(const char* prefix = "");

  hosted::test::CloudDouble cloud;
  plattest::FakeClock clock;
  std::unique_ptr<hosted::test::CloudClient> client;
  std::unique_ptr<hostedremoteaccess::CapsClient> caps;
};

class CloudCapsTest : public ::testing::Test, protected CloudCaps {
 protected:
  void SetUp() override { startCloud(); }
  void TearDown() override { caps.reset(); }
};

}  // namespace hratest
