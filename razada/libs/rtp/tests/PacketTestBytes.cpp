/*
 * Holds sample RTP and RTCP packets as hex text under short names, and the decoder that turns such
 * text into bytes. The tables are built on first use and returned by reference, so callers share
 * one copy that lasts until the program ends.
 */
#include "PacketTestBytes.h"

namespace rtp::test {

const std::map<std::string, std::string>& rtpSamples() {
  static const std::map<std::string, std::string> samples = {
      {"minimal", "80e0 0102 00000003 00000004"},
      {"csrc", "81e0 0102 00000003 00000004 00000005 aa"},
      {"extension", "91e1 fffe 89abcdef 01020304 0a0b0c0d bede0001 11223344 5566"},
      {"padding", "a0e0 0102 00000003 00000004 01020304 00000004"},
  };
  return samples;
}

const std::map<std::string, std::string>& rtcpSamples() {
  static const std::map<std::string, std::string> samples = {
      {"sr",
       "81c8000c 00000011 0102030405060708 0a0b0c0d 00000064 00002710"
       "00000022 40 fffffe 00010005 00000007 00000008 00000009"},
      {"rr_and_192", "80c90001 00000001 80c00000"},
      {"rr_and_app", "80c90001 00000001 80cc0003 00000009 52464236 00070000"},
      {"sdes",
       "82ca0009 00000005 0110 30313233343536373839616263646566 0000"
       "00000006 0103 787978 00 0000"},
      {"bye", "82cb0004 00000001 00000002 03616263 00000000"},
      {"nack", "81cd0004 00000001 00000002 ffff0001 00648000"},
      {"fir", "84ce0006 00000001 00000000 00000007 05000000 00000008 06000000"},
      {"paused", "89cd0006 00000001 00000000 00000007 20020009 00001234 00000000"},
      {"xr",
       "80cf000a 00000001 04000002 0102030405060708 05000003 00000009 0000000a 0000000b"
       "07000001 00000000"},
      {"padded_rr", "a0c90002 00000001 00000004"},
  };
  return samples;
}

// Spaces may stand between bytes but not inside one, since two characters are taken at a time:
// "80e0 0102" gives 80 e0 01 02. A single digit left at the end is read as a byte of its own, and
// std::stoi throws on text that does not start with a hex digit.
std::string fromHex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      i++;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

}  // namespace rtp::test
