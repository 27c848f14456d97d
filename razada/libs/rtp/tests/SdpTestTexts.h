#pragma once

#include <string>
#include <vector>

namespace rtp::test {

// Descriptions in the profile a version-6 server speaks, each in the form
// our writer gives it (so reading and writing one returns the same text).
const std::vector<std::string>& sdpSamples();

}  // namespace rtp::test
