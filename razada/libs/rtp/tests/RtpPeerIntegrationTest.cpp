// The peer connection against the scripted server over loopback UDP under
// the GLib loop: negotiation, RTP routed to the right tracks, and reports
// that aiortc reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "MemDgram.h"
#include "ScratchDir.h"
#include "ScriptedRtpPeer.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/Track.h"

namespace rtp {
namespace {

using test::ScriptedRtpPeer;

void sendStr(io::Dgram& d, const std::string& s) {
  d.sendBytes(s.data(), static_cast<uint32_t>(s.size()));
}

TEST(RtpPeerUdp, NegotiatesRoutesAndReportsThatAiortcReads) {
  auto loop = io::test::makeLoop(true);
  io::IpInfo lo(0, true, AF_INET);
  auto* viewerSocket = new io::UdpDgram(lo);
  plat::SharedPtr<io::Dgram> viewer(viewerSocket);
  io::UdpDgram server(lo);
  viewerSocket->connect(server.ownAddress());
  server.connect(viewerSocket->ownAddress());
  iotest::CollectingHandler fromViewer;
  server.setHandler(&fromViewer);

  test::RecordingOwner owner;
  test::TestReceiverFactory video("video", true), audio("audio");
  ScriptedRtpPeer peer;
  RtpPeerConnection pc(&owner, viewer, "desk");
  pc.addTrack(video);
  pc.addTrack(audio);
  pc.requestNegotiation(true);
  pc.handleRemoteAnswer(peer.answer(pc.takeLocalOffer()), false);
  ASSERT_EQ(pc.state(), RtpPeerConnection::State::STABLE);
  const uint32_t videoLocal = pc.tracks()[0]->localSsrc();
  const uint32_t audioLocal = pc.tracks()[1]->localSsrc();

  // Video 1..6 with 4 missing, audio 100..111, and an SR for the video.
  sendStr(server, ScriptedRtpPeer::sr(peer.videoSsrc, 0x0102030405060708u, 1));
  for (uint16_t s : {1, 2, 3, 5, 6}) sendStr(server, ScriptedRtpPeer::rtp(peer.videoSsrc, s, s));
  for (uint16_t s = 100; s < 112; s++)
    sendStr(server, ScriptedRtpPeer::rtp(peer.audioSsrc, s, s * 960u));
  ASSERT_TRUE(io::test::runUntil(*loop, [&] {
    return video.last->seqs.size() == 5 && audio.last->seqs.size() == 12;
  })) << "waited for 5 video and 12 audio packets";
  EXPECT_EQ(video.last->seqs, (std::vector<uint16_t>{1, 2, 3, 5, 6}));
  EXPECT_EQ(audio.last->seqs.front(), 100);

  // Reports: the video's after its third packet, at the gap and after 8 ms;
  // the audio's after its tenth and 100 ms later.
  auto reportsAbout = [&](uint32_t ssrc) {
    int n = 0;
    for (auto& d : fromViewer.got) {
      RtcpReader r(d.size(), reinterpret_cast<const uint8_t*>(d.data()));
      for (auto& item : r.items)
        if (item.type == 201 && item.reportBlocks.size() == 1 && item.reportBlocks[0].ssrc == ssrc)
          n++;
    }
    return n;
  };
  ASSERT_TRUE(io::test::runUntil(*loop, [&] {
    return reportsAbout(peer.videoSsrc) >= 2 && reportsAbout(peer.audioSsrc) >= 2;
  })) << "waited for two reports about each stream";

  plattest::ScratchDir dir;
  for (size_t i = 0; i < fromViewer.got.size(); i++) {
    char name[32];
    snprintf(name, sizeof name, "/%03zu.rtcp", i);
    plattest::writeFile(dir.path() + std::string(name), fromViewer.got[i]);
  }
  std::string cmd = "/usr/bin/python3 " QTM_TEST_DATA "/aiortc_reports.py '" + dir.path() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string reports = plattest::readFile(dir.path() + "/reports.txt");
  // The last report about each stream: the video's counts 4 lost and names
  // the SR; the audio's has seen every packet up to 111.
  std::string lastVideo, lastAudio, nack;
  size_t pos = 0;
  while (pos < reports.size()) {
    size_t end = reports.find('\n', pos);
    std::string line = reports.substr(pos, end - pos);
    pos = end + 1;
    if (line.starts_with("RR " + std::to_string(videoLocal) + " ")) lastVideo = line;
    if (line.starts_with("RR " + std::to_string(audioLocal) + " ")) lastAudio = line;
    if (line.starts_with("NACK")) nack = line;
  }
  EXPECT_TRUE(lastVideo.starts_with("RR " + std::to_string(videoLocal) + " " +
                                    std::to_string(peer.videoSsrc) + " "))
      << reports;
  EXPECT_TRUE(lastVideo.find(" 1 6 ") != std::string::npos) << lastVideo;  // 1 lost, highest 6
  EXPECT_TRUE(lastVideo.ends_with(" " + std::to_string(0x03040506))) << lastVideo;  // lsr
  EXPECT_TRUE(lastAudio.find(" 0 111 ") != std::string::npos) << lastAudio;
  EXPECT_EQ(nack,
            "NACK " + std::to_string(videoLocal) + " " + std::to_string(peer.videoSsrc) + " 4");
}

}  // namespace
}  // namespace rtp
