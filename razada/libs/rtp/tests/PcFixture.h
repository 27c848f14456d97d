#pragma once

// A peer connection on an in-memory datagram channel and a fake clock, with
// the scripted server and test receivers, for the peer-connection and track
// tests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "MemDgram.h"
#include "ScriptedRtpPeer.h"
#include "plat/Configuration.h"
#include "plat/Timer.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/Track.h"

namespace rtp::test {

using State = RtpPeerConnection::State;

struct TestDgram : iotest::MemDgram {
  int64_t rtt = 0;
  std::function<void()> onSend;
  void send(int count, const io::DgramBuf* bufs) override {
    if (onSend) onSend();
    MemDgram::send(count, bufs);
  }
  int64_t roundTripTime() override { return rtt; }
};

// Turns the RtpDebug detail lines on for one test.
struct RtpLogging {
  explicit RtpLogging(const char* level) {
    plat::Configuration::global()->set("_RtpLogging", level, plat::kPriorityPreference);
  }
  ~RtpLogging() {
    plat::Configuration::global()->set("_RtpLogging", "0", plat::kPriorityPreference);
  }
};

struct PcTest : ::testing::Test {
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  TestDgram* dgram = new TestDgram;
  plat::SharedPtr<io::Dgram> dgramShare{dgram};
  RecordingOwner owner;
  TestReceiverFactory video{"video"};
  TestReceiverFactory audio{"audio"};
  ScriptedRtpPeer peer;
  std::unique_ptr<RtpPeerConnection> pc =
      std::make_unique<RtpPeerConnection>(&owner, dgramShare, "desk");
  std::string lastOffer;

  // The old connection lets go of the channel before the new one takes it.
  void remake() {
    pc.reset();
    pc = std::make_unique<RtpPeerConnection>(&owner, dgramShare, "desk");
  }

  void run(int ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
  // The first exchange as the version-6 protocol object makes it.
  void negotiate(bool withAudio = false) {
    pc->addTrack(video);
    if (withAudio) pc->addTrack(audio);
    pc->requestNegotiation(true);
    lastOffer = pc->takeLocalOffer();
    pc->handleRemoteAnswer(peer.answer(lastOffer), false);
  }
  void toState(State s) {
    negotiate();
    if (s == State::LOCAL_OFFER || s == State::REMOTE_PRANSWER) {
      pc->requestNegotiation(true);
      lastOffer = pc->takeLocalOffer();
      if (s == State::REMOTE_PRANSWER) pc->handleRemoteAnswer(peer.answer(lastOffer), true);
    } else if (s == State::REMOTE_OFFER || s == State::LOCAL_PRANSWER) {
      ASSERT_TRUE(pc->handleRemoteOffer(peer.offer(1), false));
      if (s == State::LOCAL_PRANSWER) pc->takeLocalAnswer(true);
    }
    ASSERT_EQ(pc->state(), s);
  }
  void deliver(const std::string& d) {
    dgram->queue(d);
    dgram->notify();
  }
  Track& videoTrack() { return *pc->findTrackById(pc->tracks()[0]->id()); }
  std::vector<RtcpReader::Item> sentItems(size_t from = 0) {
    std::vector<RtcpReader::Item> out;
    for (size_t i = from; i < dgram->sent.size(); i++) {
      const std::string& d = dgram->sent[i];
      RtcpReader r(d.size(), reinterpret_cast<const uint8_t*>(d.data()));
      EXPECT_TRUE(r.valid);
      for (auto& item : r.items) out.push_back(std::move(item));
    }
    return out;
  }
};

}  // namespace rtp::test
