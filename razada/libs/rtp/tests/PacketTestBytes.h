#pragma once

#include <map>
#include <string>

namespace rtp::test {

// Named datagrams from the packet tests, as hex text, seeding the fuzz targets.
const std::map<std::string, std::string>& rtpSamples();
const std::map<std::string, std::string>& rtcpSamples();
std::string fromHex(const std::string& text);

}  // namespace rtp::test
