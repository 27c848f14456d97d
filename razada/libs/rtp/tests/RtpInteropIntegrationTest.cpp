// aiortc, a second implementation, reads the descriptions and RTCP we write,
// and we read the RTCP it builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PacketTestBytes.h"
#include "ScratchDir.h"
#include "SdpTestTexts.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtcpWriter.h"
#include "rtp/SdpSession.h"

namespace rtp {
namespace {

TEST(RtpInterop, AiortcReadsOursAndWeReadTheirs) {
  plattest::ScratchDir dir;
  const std::string d = dir.path();
  const auto& samples = test::sdpSamples();
  for (size_t i = 0; i < samples.size(); i++)
    plattest::writeFile(d + "/s" + std::to_string(i) + ".sdp",
                        SdpSession::parse(samples[i]).toString());

  uint8_t buf[1500];
  RtcpWriter w(buf, sizeof buf);
  ReportBlock block{22, 65540, 5, 6, 7, 3, 4};
  w.writeRr(11, 1, &block);
  const uint16_t seqs[] = {65535, 0, 5, 100};
  ASSERT_EQ(w.writeNack(11, 22, 4, seqs), 4u);
  w.writeFir(11, 22, 1);
  w.writeBye(11, "Changed SSRC");
  plattest::writeFile(d + "/ours.rtcp", std::string(reinterpret_cast<char*>(buf), w.length()));

  // Debian's own interpreter, which has python3-aiortc.
  std::string cmd = "/usr/bin/python3 " QTM_TEST_DATA "/aiortc_peer.py '" + d + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  EXPECT_EQ(plattest::readFile(d + "/sdp.txt"),
            "s0.sdp 2 audio:0:recvonly:opus/48000,PCMU/8000 video:1:recvonly:RFBV/90000\n"
            "s1.sdp 2 audio:a:inactive:PCMA/8000 application::None:\n"
            "s2.sdp 1 video::sendonly:\n");
  EXPECT_EQ(plattest::readFile(d + "/rtcp.txt"),
            "RR 11 22 3 4 65540\n"
            "NACK 1 11 22 65535,0,5,100\n"
            "PSFB 4 11 22\n"
            "BYE 11\n");

  std::string theirs = plattest::readFile(d + "/theirs.rtcp");
  RtcpReader r(theirs.size(), reinterpret_cast<const uint8_t*>(theirs.data()));
  ASSERT_TRUE(r.valid);
  ASSERT_EQ(r.items.size(), 5u);
  EXPECT_EQ(r.items[0].type, 200);
  EXPECT_EQ(r.items[0].ntpTimestamp, 0x0102030405060708u);
  EXPECT_EQ(r.items[0].octetCount, 700u);
  ASSERT_EQ(r.items[0].reportBlocks.size(), 1u);
  EXPECT_EQ(r.items[0].reportBlocks[0], (ReportBlock{22, 65540, 5, 6, 7, 3, 4}));
  EXPECT_EQ(r.items[1].type, 201);
  ASSERT_EQ(r.items[2].sdesChunks.size(), 1u);
  EXPECT_EQ(r.items[2].sdesChunks[0].items[0].text, "aiortc-cname");
  EXPECT_EQ(r.items[3].byeSsrcs, (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(r.items[4].nackSeqs, (std::vector<uint16_t>{5, 6, 100, 200}));
}

}  // namespace
}  // namespace rtp
