// The fuzz targets' seed corpora are the tests' texts and packets. This
// checks that the files in the tree match them; with QTM_WRITE_FUZZ_CORPUS
// set it writes them instead.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FuzzCorpus.h"
#include "PacketTestBytes.h"
#include "SdpTestTexts.h"

namespace {

using plattest::Corpus;

Corpus sdpCorpus() {
  Corpus corpus;
  int i = 0;
  for (auto& text : rtp::test::sdpSamples()) corpus["sample" + std::to_string(i++)] = text;
  return corpus;
}

Corpus packetCorpus(const std::map<std::string, std::string>& samples) {
  Corpus corpus;
  for (auto& [name, hex] : samples) corpus[name] = rtp::test::fromHex(hex);
  return corpus;
}

void checkOrWrite(const char* target, const Corpus& corpus) {
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/razada/libs/rtp/fuzz/corpus/" + target, corpus);
}

TEST(FuzzCorpus, SeedsAreTheTestsTextsAndPackets) {
  checkOrWrite("SdpSessionFuzz", sdpCorpus());
  checkOrWrite("RtpPacketFuzz", packetCorpus(rtp::test::rtpSamples()));
  checkOrWrite("RtcpReaderFuzz", packetCorpus(rtp::test::rtcpSamples()));
}

}  // namespace
