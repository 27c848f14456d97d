// The fuzz targets' seed corpora are the tests' texts and packets. This
// checks that the files in the tree match them; with QTM_WRITE_FUZZ_CORPUS
// set it writes them instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "PacketTestBytes.h"
#include "ScratchDir.h"
#include "SdpTestTexts.h"

namespace {

using Corpus = std::map<std::string, std::string>;  // file name -> bytes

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
  const std::filesystem::path dir =
      std::filesystem::path(QTM_SOURCE_DIR) / "razada/libs/rtp/fuzz/corpus" / target;
  if (std::getenv("QTM_WRITE_FUZZ_CORPUS")) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : corpus) plattest::writeFile((dir / name).string(), bytes);
    return;
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files++;
    auto it = corpus.find(entry.path().filename().string());
    ASSERT_NE(it, corpus.end()) << entry.path() << " is not in the table";
    EXPECT_TRUE(plattest::readFile(entry.path().string()) == it->second)
        << entry.path() << " differs from the table; run the test with QTM_WRITE_FUZZ_CORPUS=1";
  }
  EXPECT_EQ(files, corpus.size()) << target << ": run the test with QTM_WRITE_FUZZ_CORPUS=1";
}

TEST(FuzzCorpus, SeedsAreTheTestsTextsAndPackets) {
  checkOrWrite("SdpSessionFuzz", sdpCorpus());
  checkOrWrite("RtpPacketFuzz", packetCorpus(rtp::test::rtpSamples()));
  checkOrWrite("RtcpReaderFuzz", packetCorpus(rtp::test::rtcpSamples()));
}

}  // namespace
