// The fuzz targets' seed corpora are the tests' texts and packets. This
// checks that the files in the tree match them; with QTM_WRITE_FUZZ_CORPUS
// set it writes them instead.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FuzzCorpus.h"
#include "PacketTestBytes.h"
#include "ScriptedRtpPeer.h"
#include "SdpTestTexts.h"

namespace {

using plattest::Corpus;

// The keys are "sample0", "sample1" and so on, taken from each text's place in the list, so
// putting a new text anywhere but at the end renames the seeds after it.
Corpus sdpCorpus() {
  Corpus corpus;
  int i = 0;
  for (auto& text : rtp::test::sdpSamples()) corpus["sample" + std::to_string(i++)] = text;
  return corpus;
}

// The map's key becomes the seed's name and the hex text is decoded first, so a seed holds the raw
// bytes a fuzz target reads.
Corpus packetCorpus(const std::map<std::string, std::string>& samples) {
  Corpus corpus;
  for (auto& [name, hex] : samples) corpus[name] = rtp::test::fromHex(hex);
  return corpus;
}

// A selector byte (state 0 to 4, 0x08 offer, 0x10 provisional) and a text.
Corpus negotiationCorpus() {
  // States 0 to 4 fit in the low three bits, so the flags can be or-ed in without touching them:
  // state 3 gives 0x0b for an offer, 0x03 for an answer and 0x13 for a provisional answer.
  rtp::test::ScriptedRtpPeer peer;
  const std::string& viewerOffer = rtp::test::sdpSamples()[0];
  Corpus corpus;
  for (int state = 0; state < 5; state++) {
    std::string s = std::to_string(state);
    // The cast to char makes this a one-byte prefix to the text.
    corpus["offer" + s] = char(state | 0x08) + peer.offer(2);
    corpus["answer" + s] = char(state) + peer.answer(viewerOffer);
    corpus["pranswer" + s] = char(state | 0x10) + peer.answer(viewerOffer);
  }
  return corpus;
}

// Datagrams, each after its two-byte length.
Corpus routingCorpus() {
  using P = rtp::test::ScriptedRtpPeer;
  // The length goes high byte first, so 300 bytes are preceded by 0x01 0x2c. It must stay below
  // 65536, as higher bits are dropped. The braces build a string of exactly two characters, which
  // keeps a zero high byte.
  auto framed = [](std::initializer_list<std::string> datagrams) {
    std::string out;
    for (auto& d : datagrams) out += std::string{char(d.size() >> 8), char(d.size())} + d;
    return out;
  };
  const uint32_t server = 0x5000;
  Corpus corpus;
  corpus["rtp"] = framed({P::rtp(server, 1, 0), P::rtp(server, 2, 90), P::rtp(server, 4, 180)});
  corpus["unknown_then_short"] =
      framed({P::rtp(0x999, 1, 0), "\x80\x60\x00", P::rtp(server, 5, 0)});
  corpus["reports"] = framed({P::sr(server, 0x0102030405060708u, 1) + P::bye(server),
                              P::rr(server, 1, 4194304, 1), P::xrDlrr(server, 1, 2, 3)});
  corpus["feedback"] = framed({P::nack(server, 1, 10, 3), P::pauseResume(server, server, 2, 1, 5),
                               P::pauseResume(server, 1, 0, 1), P::app(server, "RFB6", 1)});
  return corpus;
}

void checkOrWrite(const char* target, const Corpus& corpus) {
  plattest::checkOrWriteCorpus(
      std::string(QTM_SOURCE_DIR) + "/razada/libs/rtp/fuzz/corpus/" + target, corpus);
}

// The first argument names both the fuzz target and its corpus directory, so the two must stay the
// same.
TEST(FuzzCorpus, SeedsAreTheTestsTextsAndPackets) {
  checkOrWrite("SdpSessionFuzz", sdpCorpus());
  checkOrWrite("RtpPacketFuzz", packetCorpus(rtp::test::rtpSamples()));
  checkOrWrite("RtcpReaderFuzz", packetCorpus(rtp::test::rtcpSamples()));
  checkOrWrite("RtpNegotiationFuzz", negotiationCorpus());
  checkOrWrite("RtpRoutingFuzz", routingCorpus());
}

}  // namespace
