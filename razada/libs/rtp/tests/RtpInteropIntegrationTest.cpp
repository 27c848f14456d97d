// aiortc, a second implementation, reads the descriptions and RTCP we write,
// and we read the RTCP it builds.
#include <gtest/gtest.h>

#include <cstdio>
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

// The two sides talk through files in the scratch directory. Our descriptions and RTCP must be
// written before the script runs, and its two reports and its own RTCP are read after it. The
// expected lines follow the order of the samples.
TEST(RtpInterop, AiortcReadsOursAndWeReadTheirs) {
  plattest::ScratchDir dir;
  const std::string d = dir.path();
  const auto& samples = test::sdpSamples();
  for (size_t i = 0; i < samples.size(); i++)
    plattest::writeFile(d + "/s" + std::to_string(i) + ".sdp",
                        SdpSession::parse(samples[i]).toString());

  uint8_t buf[1500];
  RtcpWriter w(buf, sizeof buf);
  // The values are in the order of the struct, not of the packet: SSRC, highest sequence number,
  // jitter, the two report times, fraction lost and packets lost. 65540 is 65536 + 4, one wrap of
  // the sequence number and then 4.
  ReportBlock block{22, 65540, 5, 6, 7, 3, 4};
  w.writeRr(11, 1, &block);
  // 0 and 5 follow 65535 by 1 and 6 across the wrap, so they fit in its bit mask, while 100 needs
  // an entry of its own. The script must list all four again.
  const uint16_t seqs[] = {65535, 0, 5, 100};
  ASSERT_EQ(w.writeNack(11, 22, 4, seqs), 4u);
  w.writeFir(11, 22, 1);
  w.writeBye(11, "Changed SSRC");
  plattest::writeFile(d + "/ours.rtcp", std::string(reinterpret_cast<char*>(buf), w.length()));

  // Debian's own interpreter, which has python3-aiortc.
  std::string cmd = "/usr/bin/python3 " QTM_TEST_DATA "/aiortc_peer.py '" + d + "'";
  // std::system waits for the script, so its output files are complete when they are read.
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

// Returns what the command prints to its standard output; error output is included only if the
// command redirects it. The pipe is read to its end before pclose, which waits for the command and
// gives its exit status. If popen fails the result is empty.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(f), 0) << cmd;
  return out;
}

// tshark dissects every RTCP packet the viewer writes, in one compound
// datagram, without a warning or an error.
TEST(RtpInterop, TsharkDissectsOurRtcpCleanly) {
  uint8_t buf[1500];
  RtcpWriter w(buf, sizeof buf);
  // The negative loss count checks that the 24-bit field is written with its sign.
  ReportBlock blocks[2] = {{22, 65540, 5, 6, 7, 3, -4}, {23, 1, 0, 0, 0, 0, 0}};
  w.writeRr(11, 2, blocks);
  w.writeXrRrtr(11, 0x0102030405060708u);
  const uint16_t seqs[] = {65535, 0, 5, 100};
  ASSERT_EQ(w.writeNack(11, 22, 4, seqs), 4u);
  w.writeFir(11, 22, 1);
  w.writePauseResume(11, 22, RtcpReader::PAUSE, 1);
  w.writePauseResume(11, 22, RtcpReader::RESUME, 2);
  w.writeBye(11, "Changed SSRC");

  plattest::ScratchDir dir;
  std::string dump;
  // Just enough for the longest piece: a newline, six hex digits and the closing zero.
  char line[8];
  for (size_t i = 0; i < w.length(); i++) {
    // text2pcap reads a hex dump whose lines start with an offset, so a new one begins every 16
    // bytes.
    if (i % 16 == 0) {
      snprintf(line, sizeof line, "%s%06zx", i ? "\n" : "", i);
      dump += line;
    }
    snprintf(line, sizeof line, " %02x", buf[i]);
    dump += line;
  }
  plattest::writeFile(dir / "rtcp.txt", dump + "\n");
  // text2pcap puts a made-up UDP header on port 5005 before the bytes, and the -d option below
  // tells tshark to read that port as RTCP.
  run("text2pcap -q -u 5005,5005 '" + (dir / "rtcp.txt") + "' '" + (dir / "rtcp.pcap") + "'");
  std::string out = run("tshark -r '" + (dir / "rtcp.pcap") + "' -d udp.port==5005,rtcp -V 2>&1");
  // The searches for warnings would also pass on empty output. This line proves that RTCP was
  // dissected, and the BYE reason at the end proves that the last packet was reached.
  EXPECT_NE(out.find("RTCP frame length check: OK"), std::string::npos) << out;
  EXPECT_EQ(out.find("Expert Info (Warning"), std::string::npos) << out;
  EXPECT_EQ(out.find("Expert Info (Error"), std::string::npos) << out;
  EXPECT_EQ(out.find("Malformed"), std::string::npos) << out;
  EXPECT_NE(out.find("Changed SSRC"), std::string::npos) << out;
}

}  // namespace
}  // namespace rtp
