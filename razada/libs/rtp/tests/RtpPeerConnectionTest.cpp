// The signalling states, offers and answers, and the routing of datagrams,
// against a scripted server on an in-memory datagram channel and a fake clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PcFixture.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/SdpSession.h"
#include "rtp/Track.h"

namespace rtp {
namespace {

using test::PcTest;
using test::RtpLogging;
using test::ScriptedRtpPeer;
using test::TestDgram;
using State = RtpPeerConnection::State;

// Each row takes a new connection to its starting state, makes one call and compares four things:
// the outcome, the state reached, the first log line and the offer timer. In every row whose
// result is not "ok" the two states are equal, so a refused or ignored description must change
// nothing. A new state or call needs its own rows here.
TEST_F(PcTest, EveryTransition) {
  enum Call { Offer, Answer, PrAnswer, RemoteOffer, LocalAnswer, LocalPrAnswer };
  struct Case {
    State from;
    Call call;
    State to;
    const char* result;  // "ok", "false", or the error text
    // Empty when the call logs nothing. An answer in the wrong state is refused before any line is
    // written, while an offer in the wrong state is logged as received and then refused.
    const char* log;     // the first information line the call writes
    bool offerTimer;
  };
  const char* pe = "Protocol error: SDP ";
  const Case cases[] = {
      {State::STABLE, Offer, State::LOCAL_OFFER, "ok", "Sending SDP media stream Offer", false},
      {State::STABLE, Answer, State::STABLE, "answer in state STABLE", "", false},
      {State::STABLE, RemoteOffer, State::REMOTE_OFFER, "ok", "Received SDP media stream Offer",
       false},
      {State::LOCAL_OFFER, Answer, State::STABLE, "ok", "Received SDP media stream Answer", false},
      {State::LOCAL_OFFER, PrAnswer, State::REMOTE_PRANSWER, "ok",
       "Received SDP media stream PrAnswer", false},
      {State::LOCAL_OFFER, RemoteOffer, State::LOCAL_OFFER, "false",
       "Received SDP media stream Offer", false},
      {State::REMOTE_PRANSWER, Answer, State::STABLE, "ok", "Received SDP media stream Answer",
       false},
      {State::REMOTE_PRANSWER, PrAnswer, State::REMOTE_PRANSWER, "ok",
       "Received SDP media stream PrAnswer", false},
      {State::REMOTE_PRANSWER, RemoteOffer, State::REMOTE_PRANSWER,
       "offer in state REMOTE_PRANSWER", "Received SDP media stream Offer", false},
      {State::REMOTE_OFFER, Answer, State::REMOTE_OFFER, "answer in state REMOTE_OFFER", "", false},
      {State::REMOTE_OFFER, RemoteOffer, State::REMOTE_OFFER, "offer in state REMOTE_OFFER",
       "Received SDP media stream Offer", false},
      {State::REMOTE_OFFER, LocalAnswer, State::STABLE, "ok", "Sending SDP media stream Answer",
       false},
      {State::REMOTE_OFFER, LocalPrAnswer, State::LOCAL_PRANSWER, "ok",
       "Sending SDP media stream PrAnswer", false},
      {State::LOCAL_PRANSWER, Answer, State::LOCAL_PRANSWER, "answer in state LOCAL_PRANSWER", "",
       false},
      {State::LOCAL_PRANSWER, RemoteOffer, State::LOCAL_PRANSWER, "offer in state LOCAL_PRANSWER",
       "Received SDP media stream Offer", false},
      {State::LOCAL_PRANSWER, LocalAnswer, State::STABLE, "ok", "Sending SDP media stream Answer",
       false},
      {State::LOCAL_PRANSWER, LocalPrAnswer, State::LOCAL_PRANSWER, "ok",
       "Sending SDP media stream PrAnswer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(RtpPeerConnection::stateName(c.from)) + " call " +
                 std::to_string(c.call));
    // Remaking the connection for each row keeps the rows independent of their order.
    remake();
    toState(c.from);
    // The Offer row expects no running timer afterwards, so taking the offer has to settle this
    // request.
    if (c.call == Offer) pc->requestNegotiation(true);
    std::string answerText = peer.answer(lastOffer);
    // The capture starts after toState(), so the first line captured belongs to the call under
    // test and not to the steps that led to the state.
    plat::test::LogCapture capture("RtpPeerConnection", 30);
    std::string result = "ok";
    try {
      switch (c.call) {
        case Offer:
          pc->takeLocalOffer();
          break;
        case Answer:
        case PrAnswer:
          pc->handleRemoteAnswer(answerText, c.call == PrAnswer);
          break;
        case RemoteOffer:
          // A remote offer has three outcomes: true when it is taken, false when it is ignored
          // because a local offer is outstanding, and an exception when the state does not allow
          // it.
          if (!pc->handleRemoteOffer(peer.offer(2), false)) result = "false";
          break;
        case LocalAnswer:
        case LocalPrAnswer:
          pc->takeLocalAnswer(c.call == LocalPrAnswer);
          break;
      }
    } catch (plat::ProtocolError& e) {
      EXPECT_TRUE(std::string(e.msg()).starts_with(pe)) << e.msg();
      // The common prefix is cut off so that the table holds only what differs: "Protocol error:
      // SDP answer in state STABLE" becomes "answer in state STABLE".
      result = e.msg() + strlen(pe);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(pc->state(), c.to);
    auto texts = capture.textsFrom("RtpPeerConnection");
    // Only the first line is compared. An offer ignored in LOCAL_OFFER writes a second one, which
    // SimultaneousOffersIgnoreTheServers checks.
    EXPECT_EQ(texts.empty() ? "" : texts[0], c.log);
    EXPECT_EQ(pc->offerTimerRunning(), c.offerTimer);
  }
}

// Calls made out of order by the local side end the process, whereas a description from the peer
// that does not fit the state throws. EXPECT_DEATH runs its statement in a child process, so pc is
// unchanged here and the test can go on to negotiate with it.
TEST_F(PcTest, LocalMisuseEndsTheProcess) {
  EXPECT_DEATH(pc->takeLocalAnswer(false),
               "takeLocalAnswer state STABLE, expected REMOTE_OFFER/LOCAL_PRANSWER");
  negotiate();
  pc->requestNegotiation(true);
  pc->takeLocalOffer();
  EXPECT_DEATH(pc->takeLocalOffer(), "takeLocalOffer state LOCAL_OFFER, expected STABLE/unknown");
}

// The version rises by one from the description in force: 1 for the first offer, 2 for the next
// under the same identifier, and 6 once the server's offer(5) has been answered.
TEST_F(PcTest, OfferVersionsFollowTheCurrentDescription) {
  negotiate();
  auto [id, v1] = test::originIdVersion(lastOffer);
  EXPECT_EQ(v1, "1");
  // The identifier has to fit a signed 64-bit number, so its top bit must be clear.
  EXPECT_LT(std::stoull(id), uint64_t(1) << 63);
  pc->requestNegotiation(true);
  std::string second = pc->takeLocalOffer();
  EXPECT_EQ(test::originIdVersion(second), std::make_pair(id, std::string("2")));
  // The second offer has to be answered first. While it is outstanding, the server's offer below
  // would be ignored and return false.
  pc->handleRemoteAnswer(peer.answer(second), false);
  // After answering the server, the next offer carries its identifier.
  ASSERT_TRUE(pc->handleRemoteOffer(peer.offer(5), false));
  pc->takeLocalAnswer(false);
  pc->requestNegotiation(true);
  EXPECT_EQ(test::originIdVersion(pc->takeLocalOffer()),
            std::make_pair(std::string("777"), std::string("6")));
}

TEST_F(PcTest, AMismatchedAnswerLeavesTheOfferOutstanding) {
  pc->addTrack(video);
  std::string offer = pc->takeLocalOffer();
  std::string answer = peer.answer(offer);
  auto [id, version] = test::originIdVersion(offer);
  // Searching for the version together with " IN" finds it in the origin line and not some other
  // digit. Only the first version.size() + 1 characters are replaced, so " 1 IN" becomes " 9 IN".
  answer.replace(answer.find(" " + version + " IN"), version.size() + 1, " 9");
  try {
    pc->handleRemoteAnswer(answer, false);
    FAIL() << "accepted";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Mismatched SDP answer");
  }
  EXPECT_EQ(pc->state(), State::LOCAL_OFFER);
  ASSERT_NE(pc->pendingLocal(), nullptr);
  EXPECT_EQ(pc->currentRemote(), nullptr);
  // The same offer can still be answered properly, which holds only if the mismatch is found
  // before any description or state is changed.
  pc->handleRemoteAnswer(peer.answer(offer), false);
  EXPECT_EQ(pc->state(), State::STABLE);
}

TEST_F(PcTest, ProvisionalThenFinalAnswerMakesTheOfferCurrent) {
  pc->addTrack(video);
  std::string offer = pc->takeLocalOffer();
  pc->handleRemoteAnswer(peer.answer(offer), true);
  EXPECT_EQ(pc->state(), State::REMOTE_PRANSWER);
  EXPECT_NE(pc->pendingRemote(), nullptr);
  // Both answers are for the same offer. The provisional one leaves the offer pending, and the
  // final one makes it current and clears both pending descriptions.
  pc->handleRemoteAnswer(peer.answer(offer), false);
  EXPECT_EQ(pc->state(), State::STABLE);
  EXPECT_EQ(pc->pendingLocal(), nullptr);
  EXPECT_EQ(pc->pendingRemote(), nullptr);
  EXPECT_EQ(pc->currentLocal()->toString(), offer);
}

TEST_F(PcTest, SimultaneousOffersIgnoreTheServers) {
  pc->addTrack(video);
  pc->takeLocalOffer();
  plat::test::LogCapture capture("RtpPeerConnection", 30);
  // The second argument says whether to give up the local offer. With false the local offer wins
  // and the server's leaves no trace but the log lines.
  EXPECT_FALSE(pc->handleRemoteOffer(peer.offer(1), false));
  EXPECT_EQ(capture.textsFrom("RtpPeerConnection"),
            (std::vector<std::string>{"Received SDP media stream Offer",
                                      "Simultaneous Offers: ignoring remote"}));
  EXPECT_EQ(pc->state(), State::LOCAL_OFFER);
  EXPECT_EQ(pc->pendingRemote(), nullptr);
}

TEST_F(PcTest, CancellingTheLocalOfferForgetsPendingSsrcs) {
  pc->addTrack(video);
  pc->takeLocalOffer();
  // The SSRC is assigned when the offer is made and stays pending until an answer. Zero means
  // there is none.
  EXPECT_NE(pc->tracks()[0]->pendingSsrc(), 0u);
  EXPECT_TRUE(pc->handleRemoteOffer(peer.offer(1), true));
  EXPECT_EQ(pc->state(), State::REMOTE_OFFER);
  EXPECT_EQ(pc->tracks()[0]->pendingSsrc(), 0u);
  // The abandoned offer is still owed after the server's has been dealt with, so the request left
  // behind is the kind that an answer does not settle.
  EXPECT_EQ(pc->sdpPending(), RtpPeerConnection::SdpPending::OFFER);
}

TEST_F(PcTest, ServerOfferAnswersApplicationAndUnbundledSectionsInactive) {
  negotiate();
  std::string offer = peer.offer(1);
  ASSERT_TRUE(pc->handleRemoteOffer(offer, false));
  SdpSession answer = SdpSession::parse(pc->takeLocalAnswer(false));
  // The inactive sections are still present: an SDP answer has one section for each offered one,
  // in the same order. Port 0 is how a section is rejected, and a rejected section stays out of
  // the bundle group.
  ASSERT_EQ(answer.media.size(), 2u);
  EXPECT_EQ(answer.bundleGroup().ids, (std::vector<std::string>{"sv"}));
  EXPECT_EQ(answer.media[0].direction, SdpMedia::Direction::Inactive);  // no receiver
  EXPECT_EQ(answer.media[1].port, 0);
  EXPECT_EQ(answer.media[1].direction, SdpMedia::Direction::Inactive);
  EXPECT_EQ(answer.media[1].mid, "app");
  EXPECT_EQ(owner.added, 1);
  // The viewer's own track, not named in the server's offer, is released.
  EXPECT_EQ(pc->tracks().size(), 1u);
  EXPECT_EQ(pc->tracks()[0]->mid(), "sv");
}

TEST_F(PcTest, ATrackAddedMidExchangeIsOfferedAfterwards) {
  pc->addTrack(video);
  std::string first = pc->takeLocalOffer();
  pc->addTrack(audio);
  // The new track cannot be offered while the first offer is outstanding. The request is held, and
  // the timer starts only when the answer brings the state back to STABLE.
  EXPECT_FALSE(pc->offerTimerRunning());
  pc->handleRemoteAnswer(peer.answer(first), false);
  EXPECT_TRUE(pc->offerTimerRunning());
  // The timer is due at once, so running the clock for 0 ms is enough for the owner to receive the
  // second offer.
  run(0);
  ASSERT_EQ(owner.offers.size(), 1u);
  EXPECT_EQ(test::sectionKinds(owner.offers[0]), (std::vector<std::string>{"video", "audio"}));
  auto mids = test::sectionMids(owner.offers[0]);
  // A section that has been negotiated keeps its mid in later offers, and only the new track gets
  // a fresh one.
  EXPECT_EQ(mids[0], test::sectionMids(first)[0]);
  EXPECT_NE(mids[1], mids[0]);
  EXPECT_EQ(mids[1].size(), 5u);
}

TEST_F(PcTest, AnAnswerSettlesOfferOrAnswerButNotOffer) {
  negotiate();
  pc->handleRemoteOffer(peer.offer(1), false);
  // With false, either an offer or an answer will do, so the local answer below settles the
  // request. With true, only an offer settles it, and the timer starts once the answer has been
  // taken.
  pc->requestNegotiation(false);
  pc->takeLocalAnswer(false);
  EXPECT_EQ(pc->sdpPending(), RtpPeerConnection::SdpPending::NONE);
  EXPECT_FALSE(pc->offerTimerRunning());
  pc->handleRemoteOffer(peer.offer(2), false);
  pc->requestNegotiation(true);
  pc->takeLocalAnswer(false);
  EXPECT_TRUE(pc->offerTimerRunning());
}

TEST_F(PcTest, PeerAnnouncementsBeyondTheLimitsAreRefused) {
  std::string offer = peer.offer(1);
  std::string many = offer;
  // The offer already has sections of its own, so adding kMaxSections more exceeds the limit
  // whatever its value.
  for (size_t i = 0; i < RtpPeerConnection::kMaxSections; i++)
    many += "\r\nm=application 9 UDP/DTLS/SCTP 5000\r\na=mid:x" + std::to_string(i);
  std::string ssrcs = offer;
  std::string extra;
  for (uint32_t i = 0; i < RtpPeerConnection::kMaxSsrcsPerSection; i++)
    extra += "a=ssrc:" + std::to_string(100 + i) + " cname:s\r\n";
  // The extra lines go in before the direction attribute, so they count towards the media section
  // that holds it.
  ssrcs.insert(ssrcs.find("a=sendonly"), extra);
  for (auto& [text, error] : {std::pair{many, "Unsupported SDP: too many media sections"},
                              std::pair{ssrcs, "Unsupported SDP: too many SSRCs"}}) {
    remake();
    try {
      pc->handleRemoteOffer(text, false);
      ADD_FAILURE() << "accepted " << error;
    } catch (plat::Exception& e) {
      EXPECT_STREQ(e.msg(), error);
    }
    // The limits are applied before the state moves, so a refused offer leaves the connection
    // ready for another.
    EXPECT_EQ(pc->state(), State::STABLE);
  }
}

TEST_F(PcTest, GeneratedSsrcsAvoidThePeersAndTheReserved) {
  negotiate();
  for (int i = 0; i < 200; i++) {
    // The arguments are a count and a list of SSRCs to avoid. The track's own SSRC is not in the
    // list and has to be avoided all the same.
    uint32_t s = pc->generateSsrc(1, &peer.videoSsrc);
    EXPECT_NE(s, 0u);
    EXPECT_NE(s, 0xFFFFFFFFu);
    EXPECT_NE(s, peer.videoSsrc);
    EXPECT_NE(s, pc->tracks()[0]->localSsrc());
  }
  EXPECT_TRUE(pc->ssrcInUse(peer.videoSsrc));
  EXPECT_TRUE(pc->ssrcInUse(pc->tracks()[0]->localSsrc()));
}

// Routing.

TEST_F(PcTest, RtpForAnSsrcOnlyTheAnswerNamesWaitsForIt) {
  // Logging is switched on before remake(), so that the connection is created with it in force.
  RtpLogging logging("1");
  remake();
  pc->addTrack(video);
  std::string offer = pc->takeLocalOffer();
  // This packet arrives before the answer that names its SSRC, so no track can claim it yet. It is
  // queued, and sequence number 7 must still reach the video receiver once the answer is in.
  deliver(ScriptedRtpPeer::rtp(peer.videoSsrc, 7, 100));
  EXPECT_EQ(pc->queuedPackets(), 1u);
  EXPECT_TRUE(pc->queueTimerRunning());
  plat::test::LogCapture capture("RtpDebug", 100);
  pc.get()->handleRemoteAnswer(peer.answer(offer), false);
  run(0);
  EXPECT_EQ(pc->queuedPackets(), 0u);
  EXPECT_EQ(video.last->seqs, std::vector<uint16_t>{7});
  auto texts = capture.textsFrom("RtpDebug");
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(texts[0].ends_with("Handling 1 queued packet(s)")) << texts[0];
}

TEST_F(PcTest, UnknownRtpIsDroppedAfterTwoSeconds) {
  RtpLogging logging("1");
  remake();
  negotiate();
  run(0);
  deliver(ScriptedRtpPeer::rtp(0x999, 7, 100));
  plat::test::LogCapture capture("RtpDebug", 100);
  // The clock is fake, so the limit can be checked to the millisecond: the packet is still held at
  // 1999 ms and gone at 2000.
  run(1999);
  EXPECT_EQ(pc->queuedPackets(), 1u);
  run(1);
  EXPECT_EQ(pc->queuedPackets(), 0u);
  auto texts = capture.textsFrom("RtpDebug");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].ends_with("Discarding 1 queued packet(s)"));
}

TEST_F(PcTest, TheQueueHoldsAtMost128Datagrams) {
  negotiate();
  run(0);
  // None of the 200 packets has a known SSRC, so each is a candidate for the queue: 128 are kept
  // and 72 are not. The fake clock is not advanced, so the two-second limit plays no part in the
  // count.
  for (int i = 0; i < 200; i++) dgram->queue(ScriptedRtpPeer::rtp(0x999, uint16_t(i), 0));
  while (!dgram->pending.empty()) dgram->notify();
  EXPECT_EQ(pc->queuedPackets(), 128u);
}

TEST_F(PcTest, AShortDatagramEndsTheBatchAndTypeBytesTellRtcp) {
  negotiate();
  run(0);
  dgram->queue(ScriptedRtpPeer::rtp(peer.videoSsrc, 1, 0));
  // At most three bytes, well short of the 12-byte RTP header. The valid packet queued after it
  // must stay unread in the datagram channel, which is why one is still pending below.
  dgram->queue("\x80\x60\x00");
  dgram->queue(ScriptedRtpPeer::rtp(peer.videoSsrc, 2, 0));
  dgram->notify();
  EXPECT_EQ(video.last->seqs, std::vector<uint16_t>{1});
  EXPECT_EQ(dgram->pending.size(), 1u);
  // Only the second byte differs between these four calls. They test both ends of the RTCP range:
  // 193 is out, 194 and 223 are in, 224 is out.
  EXPECT_FALSE(isRtcp(4, reinterpret_cast<const uint8_t*>("\x80\xc1\0\0")));
  EXPECT_TRUE(isRtcp(4, reinterpret_cast<const uint8_t*>("\x80\xc2\0\0")));
  EXPECT_TRUE(isRtcp(4, reinterpret_cast<const uint8_t*>("\x80\xdf\0\0")));
  EXPECT_FALSE(isRtcp(4, reinterpret_cast<const uint8_t*>("\x80\xe0\0\0")));
}

TEST_F(PcTest, RtcpCases) {
  negotiate();
  run(0);
  Track& t = videoTrack();
  const uint32_t local = t.localSsrc();
  // A report and a BYE from a known sender: both dealt with.
  std::string d =
      ScriptedRtpPeer::rr(peer.videoSsrc, local, 0, 0) + ScriptedRtpPeer::bye(peer.videoSsrc);
  EXPECT_TRUE(pc->handleRtcp(d.size(), reinterpret_cast<const uint8_t*>(d.data())));
  std::string rtp = ScriptedRtpPeer::rtp(peer.videoSsrc, 1, 0);
  // The BYE has taken the sender out of the routing, so an RTP packet from an SSRC that was known
  // a moment ago now finds no track.
  EXPECT_FALSE(pc->handleRtp(rtp.size(), reinterpret_cast<const uint8_t*>(rtp.data())));
  // The maps come back with the next rebuild.
  pc->handleRemoteOffer(peer.offer(1), false);
  pc->takeLocalAnswer(false);
  EXPECT_TRUE(pc->handleRtp(rtp.size(), reinterpret_cast<const uint8_t*>(rtp.data())));
  // Another application's APP packet in the compound is passed over; the
  // BYE after it still counts.
  d = ScriptedRtpPeer::sr(peer.videoSsrc, 1, 1) + ScriptedRtpPeer::app(peer.videoSsrc, "XYZW", 1) +
      ScriptedRtpPeer::bye(peer.videoSsrc);
  EXPECT_TRUE(pc->handleRtcp(d.size(), reinterpret_cast<const uint8_t*>(d.data())));
  EXPECT_FALSE(pc->handleRtp(rtp.size(), reinterpret_cast<const uint8_t*>(rtp.data())));
}

TEST_F(PcTest, RtcpItemsReachTheTrackTheyConcern) {
  struct Case {
    const char* label;
    std::string datagram;
    bool dealt;
  };
  negotiate();
  run(0);
  Track& v = *pc->tracks()[0];
  const uint32_t mine = v.localSsrc();
  // The result depends on both ends of an item. The sender must be known, which 0x999 never is,
  // and a NACK or PAUSE must also name an SSRC of ours. A PAUSED about a foreign SSRC or another
  // application's APP packet still counts as dealt with when its sender is known.
  const Case cases[] = {
      {"NACK of our stream from its peer", ScriptedRtpPeer::nack(peer.videoSsrc, mine, 1, 0), true},
      {"NACK from an unknown sender", ScriptedRtpPeer::nack(0x999, mine, 1, 0), false},
      {"PAUSE of our own SSRC", ScriptedRtpPeer::pauseResume(peer.videoSsrc, mine, 0, 1), true},
      {"PAUSE aimed at the sender itself",
       ScriptedRtpPeer::pauseResume(peer.videoSsrc, peer.videoSsrc, 0, 1), false},
      {"PAUSED from an unknown sender", ScriptedRtpPeer::pauseResume(0x999, 0x999, 2, 1, 5), false},
      {"PAUSED about another SSRC", ScriptedRtpPeer::pauseResume(peer.videoSsrc, 0x999, 2, 1, 5),
       true},
      {"APP of another application", ScriptedRtpPeer::app(peer.videoSsrc, "XYZW", 1), true},
      {"resume ack from an unknown sender", ScriptedRtpPeer::app(0x999, "RFB6", 1), false},
      {"SR from an unknown sender", ScriptedRtpPeer::sr(0x999, 1, 1), false},
  };
  // The cases share one connection. That works because none of them is a BYE, which would make the
  // sender unknown to the cases after it.
  for (const Case& c : cases) {
    EXPECT_EQ(
        pc->handleRtcp(c.datagram.size(), reinterpret_cast<const uint8_t*>(c.datagram.data())),
        c.dealt)
        << c.label;
  }
}

TEST_F(PcTest, ACrossTrackNackReachesNoTrack) {
  negotiate(true);
  run(0);
  uint32_t videoLocal = pc->tracks()[0]->localSsrc();
  // Both SSRCs are known, but they belong to different tracks: the sender is the audio's peer and
  // the target is the video's local SSRC. Knowing each one separately is not enough.
  std::string d = ScriptedRtpPeer::nack(peer.audioSsrc, videoLocal, 1, 0);
  EXPECT_FALSE(pc->handleRtcp(d.size(), reinterpret_cast<const uint8_t*>(d.data())));
}

TEST_F(PcTest, PacketSizeLimits) {
  struct Case {
    int32_t max, safe, want;
  } cases[] = {{0, 1400, 1200}, {9000, 0, 1500}, {100, 0, 128}, {0, 0, 512}, {1300, 0, 1300}};
  // A maxSize that is set is held between 128 and 1500: 9000 gives 1500, 100 gives 128 and 1300
  // passes unchanged. Without one, a safeSize of 1400 gives 1200, and with neither the result is
  // 512.
  for (auto& c : cases) {
    auto* d = new TestDgram;
    d->maxSize = c.max;
    d->safeSize = c.safe;
    pc->setDgram(plat::SharedPtr<io::Dgram>(d));
    EXPECT_EQ(pc->maxPacketSize(), c.want) << c.max << " " << c.safe;
  }
}

TEST_F(PcTest, ARepeatedSendErrorIsLoggedOnce) {
  plat::test::LogCapture capture("RtpPeerConnection", 30);
  const char* error = "first";
  // The lambda captures error by reference, so assigning "second" later changes what it throws
  // without setting it again.
  dgram->onSend = [&] { throw plat::Exception(error); };
  uint8_t b[8] = {0x80, 201};
  pc->sendRtcp(8, b, "RR");
  pc->sendRtcp(8, b, "RR");
  dgram->onSend = nullptr;
  // This send succeeds, yet the next "first" is still not logged: a success does not make the
  // connection forget the last error. Four of the five sends fail and two lines are written.
  pc->sendRtcp(8, b, "RR");
  dgram->onSend = [&] { throw plat::Exception(error); };
  pc->sendRtcp(8, b, "RR");
  error = "second";
  pc->sendRtcp(8, b, "BYE");
  EXPECT_EQ(capture.textsFrom("RtpPeerConnection"),
            (std::vector<std::string>{"Error sending RTCP RR packet: first",
                                      "Error sending RTCP BYE packet: second"}));
}

TEST_F(PcTest, AnErrorWhileRoutingEndsTheBatch) {
  negotiate();
  run(0);
  int calls = 0;
  dgram->onReceive = [&] {
    // Only the first receive throws, so a second line in the log could not come from this lambda.
    if (++calls == 1) throw plat::Exception("socket gone");
  };
  plat::test::LogCapture capture("RtpPeerConnection", 30);
  dgram->queue(ScriptedRtpPeer::rtp(peer.videoSsrc, 1, 0));
  // The exception must not leave notify(). It is caught, logged as one line, and ends the batch.
  dgram->notify();
  EXPECT_EQ(capture.textsFrom("RtpPeerConnection"),
            std::vector<std::string>{"Error handling packet: socket gone"});
}

}  // namespace
}  // namespace rtp
