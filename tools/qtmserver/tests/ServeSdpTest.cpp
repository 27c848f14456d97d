// The serve role's answers to viewers' media offers, read and checked as
// the viewer reads and checks them (rtp::SdpSession).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServeSdp.h"
#include "plat/Exception.h"
#include "rtp/SdpSession.h"

namespace {

using qtmserverdouble::answerMediaOffer;
using qtmserverdouble::MediaAnswer;
using qtmserverdouble::MediaServed;

MediaServed served(const char* codec = "opus") {
  MediaServed s;
  s.pf = rfb::PixelFormat::rgb888();
  s.width = 1280;
  s.height = 800;
  s.videoSsrc = 1001;
  s.audioSsrc = 1003;
  s.audioCodec = codec;
  return s;
}

std::string lines(const std::vector<std::string>& all) {
  std::string out;
  for (size_t i = 0; i < all.size(); i++) out += (i ? "\r\n" : "") + all[i];
  return out;
}

const std::vector<std::string> kHead = {"v=0", "o=- 5587913409837695344 7 IN IP4 0.0.0.0", "s=-",
                                        "c=IN IP4 0.0.0.0", "t=0 0"};
const std::vector<std::string> kVideo = {"m=video 9 RTP/AVPF 96",
                                         "a=mid:v",
                                         "a=rtpmap:96 RFB/100000",
                                         "a=fmtp:96 enc=24,16,22,21,15,6,5,2,0,1;pf=8/8,le,pal",
                                         "a=rtcp-fb:* nack",
                                         "a=rtcp-fb:* ccm fir",
                                         "a=rtcp-fb:* ccm pause nowait",
                                         "a=ssrc:1580059663 cname:RQiUa0YKSsqyosI/",
                                         "a=recvonly",
                                         "a=rtcp-mux",
                                         "a=rtcp-rsize"};
const std::vector<std::string> kAudio = {"m=audio 9 RTP/AVPF 96 97 98",
                                         "a=mid:a",
                                         "a=rtpmap:96 opus/48000/2",
                                         "a=fmtp:96 stereo=1;useinbandfec=1;usedtx=1",
                                         "a=rtpmap:97 L16/48000/2",
                                         "a=rtpmap:98 L16/48000",
                                         "a=rtcp-fb:* ccm pause nowait",
                                         "a=ssrc:4257017188 cname:FVK9OoIZR3C4Aixh",
                                         "a=recvonly",
                                         "a=rtcp-mux",
                                         "a=rtcp-rsize"};

std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The viewer's checks of its offer and of an answer to it; empty when
// they pass.
std::string viewerRefuses(const std::string& offer, const std::string* answer) {
  try {
    const rtp::SdpSession o = rtp::SdpSession::parse(offer);
    o.checkBundle();
    o.checkOfferPorts();
    if (!answer) return "";
    const rtp::SdpSession a = rtp::SdpSession::parse(*answer);
    a.checkBundle();
    a.checkAnswer(o);
    return "";
  } catch (const plat::Exception& e) {
    return e.msg();
  }
}

TEST(ServeSdp, EachOfferAViewerMayMakeGetsAnAnswerItTakes) {
  struct Case {
    const char* what;
    std::vector<std::string> offer;
    const char* codec;
    int videoPt, audioPt;
    bool pcm;
  };
  const std::vector<std::string> bundle{"a=group:BUNDLE v a"};
  std::vector<std::string> lowerCase = kVideo;
  lowerCase[2] = "a=rtpmap:96 rfb/100000";
  std::vector<std::string> otherVideo = {
      "m=video 9 RTP/AVPF 100", "a=mid:v",    "a=rtpmap:100 H264/90000",
      "a=ssrc:17 cname:x",      "a=recvonly", "a=rtcp-mux"};
  std::vector<std::string> staticAudio = {"m=audio 9 RTP/AVPF 8", "a=mid:a", "a=ssrc:19 cname:x",
                                          "a=recvonly", "a=rtcp-mux"};
  std::vector<std::string> twice = {
      "m=audio 9 RTP/AVPF 100 100", "a=mid:a",    "a=rtpmap:100 PCMA/8000",
      "a=ssrc:19 cname:x",          "a=recvonly", "a=rtcp-mux"};
  std::vector<std::string> videoSent = kVideo;
  videoSent[8] = "a=sendonly";
  std::vector<std::string> videoPtFeedback = kVideo;
  videoPtFeedback[4] = "a=rtcp-fb:96 nack";
  videoPtFeedback[5] = "a=rtcp-fb:96 ccm fir";
  const Case cases[] = {
      {"the viewer's own offer", join({kHead, bundle, kVideo, kAudio}), "opus", 96, 96, false},
      {"the same with PCM chosen", join({kHead, bundle, kVideo, kAudio}), "L16", 96, 97, true},
      {"video alone", join({kHead, {"a=group:BUNDLE v"}, kVideo}), "opus", 96, -1, false},
      {"the codec's name in lower case", join({kHead, bundle, lowerCase, kAudio}), "opus", 96, 96,
       false},
      {"feedback for the payload type", join({kHead, {"a=group:BUNDLE v"}, videoPtFeedback}),
       "opus", 96, -1, false},
      {"a video codec not served: declined, the sound granted",
       join({kHead, bundle, otherVideo, kAudio}), "opus", -1, 96, false},
      {"nothing served: both declined", join({kHead, bundle, otherVideo, staticAudio}), "opus", -1,
       -1, false},
      {"a static audio format: declined as offered", join({kHead, bundle, kVideo, staticAudio}),
       "opus", 96, -1, false},
      {"a payload type listed twice: declined, listed once", join({kHead, bundle, kVideo, twice}),
       "opus", 96, -1, false},
      {"video the viewer sends and does not take: declined",
       join({kHead, {"a=group:BUNDLE v"}, videoSent}), "opus", -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string offer = lines(c.offer);
    ASSERT_EQ(viewerRefuses(offer, nullptr), "") << "an offer the viewer may make";
    MediaAnswer a;
    ASSERT_NO_THROW(a = answerMediaOffer(offer, served(c.codec)));
    EXPECT_EQ(viewerRefuses(offer, &a.text), "") << a.text;
    EXPECT_EQ(a.videoPt, c.videoPt);
    EXPECT_EQ(a.audioPt, c.audioPt);
    EXPECT_EQ(a.pcm, c.pcm);
  }
}

}  // namespace
