/*
 * Checks how SDP descriptions are read, written, compared and logged. The tests parse short texts,
 * often a single section behind a shared session head, and compare the fields, the text written
 * back or the message of the exception thrown. Three helpers turn exceptions into strings, with an
 * empty string for success, so one table can hold both good and bad input. The last test builds
 * random descriptions and sends them through the writer and the reader.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "LogCapture.h"
#include "SdpTestTexts.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "rtp/SdpLines.h"
#include "rtp/SdpSession.h"

namespace rtp {
namespace {

// Names MID 0 in its BUNDLE group but holds no section, and ends in CRLF so that sections or
// further session attributes can be appended directly.
const char* kHead =
    "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=group:BUNDLE 0\r\n";

// BadNum has its own handler ahead of the general one, so a test can tell a malformed number from
// other errors. On success type is left as it was.
std::string errorOf(std::string_view text, std::string* type = nullptr) {
  try {
    SdpSession::parse(text);
  } catch (plat::BadNum& e) {
    if (type) *type = "BadNum";
    return e.msg();
  } catch (plat::Exception& e) {
    if (type) *type = "Exception";
    return e.msg();
  }
  return "";
}

// Uses at(0) so that a text without a section throws instead of reading past the end; the count
// check reports any other number of sections.
SdpMedia section(const std::string& lines) {
  SdpSession s = SdpSession::parse(std::string(kHead) + lines);
  EXPECT_EQ(s.media.size(), 1u);
  return s.media.at(0);
}

// The exact comparison works because the samples already stand in the order the writer uses; a
// text in another order would come back rearranged.
TEST(SdpSession, SamplesReadAndWriteBackToTheSameText) {
  for (auto& text : test::sdpSamples()) {
    SdpSession s = SdpSession::parse(text);
    EXPECT_EQ(s.toString(), text);
    // A final CRLF is accepted too.
    EXPECT_EQ(SdpSession::parse(text + "\r\n"), s);
  }
}

TEST(SdpSession, SampleFieldsAreRead) {
  SdpSession s = SdpSession::parse(test::sdpSamples()[0]);
  EXPECT_EQ(s.originUser, "-");
  // Needs more than 32 bits, so a narrower session identifier would fail here.
  EXPECT_EQ(s.sessionId, 4611731400430051336u);
  EXPECT_EQ(s.sessionVersion, 2u);
  EXPECT_EQ(s.originAddress, "IN IP4 127.0.0.1");
  EXPECT_EQ(s.otherLines, (std::vector<std::string>{"c=IN IP4 0.0.0.0", "t=0 0"}));
  EXPECT_EQ(s.attributes, std::vector<std::string>{"msid-semantic: WMS"});
  ASSERT_EQ(s.groups.size(), 1u);
  EXPECT_EQ(s.bundleGroup().ids, (std::vector<std::string>{"0", "1"}));
  ASSERT_EQ(s.media.size(), 2u);
  const SdpMedia& a = s.media[0];
  EXPECT_EQ(a.media, "audio");
  EXPECT_EQ(a.port, 9);
  EXPECT_EQ(a.protocol, "RTP/AVPF");
  EXPECT_EQ(a.direction, SdpMedia::Direction::RecvOnly);
  ASSERT_EQ(a.formats.size(), 2u);
  EXPECT_EQ(a.formats[0].encodingName, "opus");
  EXPECT_EQ(a.formats[0].clockRate, 48000);
  EXPECT_EQ(a.formats[0].encodingParams, "2");
  EXPECT_EQ(a.formats[0].fmtpParam("useinbandfec"), "1");
  // A missing channel count stays absent and is not replaced by a default.
  EXPECT_EQ(a.formats[1].encodingParams, std::nullopt);
  EXPECT_EQ(s.allSsrcs(), std::vector<uint32_t>{1001});
  EXPECT_TRUE(s.hasSsrc(1001));
  EXPECT_FALSE(s.hasSsrc(1002));
  EXPECT_EQ(s.findMediaByMid("1", true), &s.media[1]);
  EXPECT_EQ(s.findMediaByMid("2", false), nullptr);
  EXPECT_EQ(s.media[1].findFormatByName("RFBV")->fmtpParam("sprop-pf"), "rgb888");
  // Both checks throw on a bad description, so returning normally is the assertion.
  s.checkBundle();
  s.checkOfferPorts();
}

// A description built from scratch already has a BUNDLE group to fill, unlike a parsed one without
// such a line. The section gives no direction, so the writer spells out the default sendrecv.
TEST(SdpSession, FreshDescriptionWithOneSection) {
  SdpSession s("-", 77, 3);
  SdpMedia m = section("m=video 9 RTP/AVPF 96\r\na=rtcp-mux");
  m.mid = "v";
  s.media.push_back(m);
  s.bundleGroup().ids.push_back("v");
  EXPECT_EQ(s.toString(),
            "v=0\r\no=- 77 3 IN IP4 0.0.0.0\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
            "a=group:BUNDLE v\r\nm=video 9 RTP/AVPF 96\r\na=mid:v\r\na=sendrecv\r\na=rtcp-mux");
}

TEST(SdpSession, ReadingErrors) {
  struct Case {
    std::string text;
    const char* error;
    const char* type;
  };
  // Stops before the t= line, so each case can add it, leave it out or put something ahead of it.
  const std::string h = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\n";
  // Many values sit one step past a limit: 65536 for a port, 128 for an RTP payload type,
  // 2147483648 for a format number under another protocol, 4294967296 for an SSRC and
  // 18446744073709551616 for a session identifier. The first case uses bare line feeds, so the
  // whole text counts as the v= line and its version is bad. The trailing blank after 96 leaves an
  // empty payload type, which is refused too.
  const Case cases[] = {
      {"v=0\no=- 1 1 IN IP4 0.0.0.0\ns=-\nt=0 0", "Bad SDP version", "BadNum"},
      {"v=1\r\n", "Bad SDP version", "BadNum"},
      {"v=-0\r\n", "Bad SDP version", "BadNum"},
      {"", "Missing SDP line v=", "Exception"},
      {"v=0\r\ns=-", "Missing SDP line o=", "Exception"},
      {"v=0\r\no=- 123 1\r\ns=-\r\nt=0 0", "Bad SDP line o=", "Exception"},
      {"v=0\r\no=- -5 1 IN IP4 x\r\ns=-\r\nt=0 0", "Bad SDP line o=", "Exception"},
      {"v=0\r\no=- 18446744073709551616 1 IN IP4 x\r\ns=-\r\nt=0 0",
       "Bad SDP line o=", "Exception"},
      {"v=0\r\no=- 1 x IN IP4 x\r\ns=-\r\nt=0 0", "Bad SDP line o=", "Exception"},
      {"v=0\r\no=- 1 1 IN IP4 x\r\ns=\r\nt=0 0", "Bad SDP line s=", "Exception"},
      {"v=0\r\no=- 1 1 IN IP4 x\r\nt=0 0", "Missing SDP line s=", "Exception"},
      {h + "c=IN IP4 0.0.0.0", "Missing SDP line t=", "Exception"},
      {h + "t=0 0\r\nc=IN IP4 0.0.0.0", "Trailing SDP data", "Exception"},
      {h + "t=0 0\r\nx=unknown", "Trailing SDP data", "Exception"},
      {h + "t=0 0\r\n\r\na=x", "Trailing SDP data", "Exception"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVP 0\r\nc=x\r\nx=y", "Trailing SDP data", "Exception"},
      // Sections
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF", "Bad SDP line m=", "Exception"},
      {h + "t=0 0\r\nm=audio 9", "Bad SDP line m=", "Exception"},
      {h + "t=0 0\r\nm=audio 65536 RTP/AVP 0", "Bad SDP line m= port", "BadNum"},
      {h + "t=0 0\r\nm=audio x RTP/AVP 0", "Bad SDP line m= port", "BadNum"},
      {h + "t=0 0\r\nm=video 9 RTP/AVPF 128", "Bad SDP payload type", "BadNum"},
      {h + "t=0 0\r\nm=video 9 RTP/AVPF 96 ", "Bad SDP payload type", "BadNum"},
      {h + "t=0 0\r\nm=x 9 UDP 2147483648", "Bad SDP payload type", "BadNum"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 111 0\r\na=rtpmap:8 PCMA/8000", "Bad SDP rtpmap: attr",
       "Exception"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=rtpmap:0 PCMU/x", "Bad SDP rtpmap: attr", "BadNum"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=rtpmap:0 PCMU", "Bad SDP rtpmap: attr", "BadNum"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:0 PCMU/8000",
       "Duplicate SDP rtpmap: attr", "Exception"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=fmtp:1 a=b", "Bad SDP fmtp: attr", "Exception"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=fmtp:0 a=b\r\na=fmtp:0 c=d",
       "Duplicate SDP fmtp: attr", "Exception"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=rtcp-fb:1 nack", "Bad SDP rtcp-fb: attr",
       "Exception"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=ssrc:4294967296 cname:x", "Bad SDP ssrc: attr",
       "BadNum"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=ssrc:12", "Truncated SDP attr", "Exception"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=ssrc:12 cname:a\r\na=ssrc:12 cname:b",
       "Repeated SDP ssrc: cname: attr", "Exception"},
      {h + "t=0 0\r\nm=audio 9 RTP/AVPF 0\r\na=ssrc:1234 msid:a b", "Missing SDP ssrc: cname: attr",
       "Exception"},
  };
  for (auto& c : cases) {
    std::string type;
    // Message and type are both checked, because the same rtpmap message can come with either
    // type: an unlisted payload type gives Exception, a bad clock rate BadNum.
    EXPECT_EQ(errorOf(c.text, &type), c.error) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
  }
}

TEST(SdpSession, TextAndSectionLimits) {
  std::string text = std::string(kHead);
  // The loop runs to kMaxMedia inclusive, giving one section more than the limit.
  for (size_t i = 0; i <= SdpSession::kMaxMedia; i++) text += "m=audio 9 RTP/AVP 0\r\n";
  EXPECT_EQ(errorOf(text), "Bad SDP: too many media sections");
  // The x's alone reach the length limit, so the head and "a=" in front push the text over it.
  std::string longText = kHead + std::string("a=") + std::string(SdpSession::kMaxText, 'x');
  EXPECT_EQ(errorOf(longText), "Bad SDP: description too long");
}

// A lone line feed or carriage return stays inside its line, and the last line needs no CRLF.
TEST(SdpSession, LinesEndOnlyAtCrlf) {
  SdpLines lines("a\nb\rc\r\nd");
  EXPECT_EQ(lines.next(), "a\nb\rc");
  EXPECT_EQ(lines.next(), "d");
  EXPECT_TRUE(lines.atEnd());
}

TEST(SdpSession, GroupsAndLookups) {
  SdpSession s = SdpSession::parse(test::sdpSamples()[1]);
  ASSERT_EQ(s.groups.size(), 2u);
  EXPECT_EQ(s.groups[1].semantics, "LS");
  EXPECT_TRUE(s.groups[1].contains("1"));

  // Removing an identifier takes out each copy of it. Equality ignores order and repeats, so b, c
  // equals c, b, b, but the semantics must agree.
  SdpGroup g{"BUNDLE", {"a", "b", "a", "c"}};
  g.remove("a");
  EXPECT_EQ(g.ids, (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(g.equals(SdpGroup{"BUNDLE", {"c", "b", "b"}}));
  EXPECT_FALSE(g.equals(SdpGroup{"BUNDLE", {"c"}}));
  EXPECT_FALSE(g.equals(SdpGroup{"LS", {"b", "c"}}));

  // A session attribute read after the groups is written after them too.
  SdpSession t = SdpSession::parse(std::string(kHead) + "a=tool:x\r\na=group:LS 0");
  EXPECT_TRUE(t.toString().ends_with("a=group:BUNDLE 0\r\na=group:LS 0\r\na=tool:x"));

  // Parsing accepts a description without a BUNDLE group; the error comes when the group is asked
  // for. FAIL marks the path where nothing was thrown.
  SdpSession none = SdpSession::parse("v=0\r\no=- 1 1 x\r\ns=-\r\nt=0 0");
  try {
    none.bundleGroup();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unsupported SDP: no BUNDLE group");
  }
  // The head already has one BUNDLE group, so this line makes a second. Again the reader takes it
  // and the lookup refuses it.
  SdpSession two = SdpSession::parse(std::string(kHead) + "a=group:BUNDLE 1");
  try {
    two.bundleGroup();
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unsupported SDP: duplicate BUNDLE group");
  }
}

// Runs one of the two checks, chosen by offerPorts. Parse errors come back the same way as check
// errors, so the expected text has to tell them apart.
std::string checkError(const std::string& text, bool offerPorts = false) {
  try {
    SdpSession s = SdpSession::parse(text);
    if (offerPorts)
      s.checkOfferPorts();
    else
      s.checkBundle();
  } catch (plat::Exception& e) {
    return e.msg();
  }
  return "";
}

TEST(SdpSession, ReceivedChecks) {
  struct Case {
    std::string body;
    const char* error;
  };
  // The head's group names MID 0, so a section with MID 1 leaves it without media. An RTP section
  // that may send needs an SSRC, and one with no direction line counts as sendrecv; recvonly and
  // inactive do not need one. The application section passes with neither RTCP-mux nor SSRC.
  const Case cases[] = {
      {"m=audio 9 RTP/AVPF 0\r\na=mid:0\r\na=recvonly\r\na=rtcp-mux", ""},
      {"m=audio 9 RTP/AVPF 0\r\na=mid:0\r\na=recvonly", "Unsupported SDP: no RTCP-mux"},
      {"m=audio 9 RTP/AVPF 0\r\na=mid:0\r\na=rtcp-mux", "No RTP SSRC mapping"},
      {"m=audio 9 RTP/AVPF 0\r\na=mid:0\r\na=sendonly\r\na=rtcp-mux", "No RTP SSRC mapping"},
      {"m=audio 9 RTP/AVPF 0\r\na=mid:0\r\na=ssrc:5 cname:c\r\na=rtcp-mux", ""},
      {"m=application 9 UDP/DTLS/SCTP 5000\r\na=mid:0", ""},
      {"m=audio 9 RTP/AVPF 0\r\na=mid:1\r\na=recvonly\r\na=rtcp-mux",
       "Bad SDP: missing media for mid"},
      {"m=audio 9 RTP/AVPF 0\r\na=mid:0\r\na=inactive\r\na=rtcp-mux\r\n"
       "m=audio 9 RTP/AVPF 0\r\na=mid:0\r\na=inactive\r\na=rtcp-mux",
       "Bad SDP: duplicate media for MID"},
  };
  for (auto& c : cases) EXPECT_EQ(checkError(kHead + c.body), c.error) << c.body;

  // Port 0 in an offer is refused unless the section is marked bundle-only.
  EXPECT_EQ(checkError(std::string(kHead) + "m=audio 0 RTP/AVP 0", true), "Bad SDP port");
  EXPECT_EQ(checkError(std::string(kHead) + "m=audio 0 RTP/AVP 0\r\na=bundle-only", true), "");
}

TEST(SdpMedia, FormatsFeedbackAndSsrcs) {
  // The attributes are deliberately out of order: fmtp before its rtpmap, and an SSRC's msid
  // before its cname. Repeated mid and direction lines are accepted, and the last of each wins.
  SdpMedia m = section(
      "m=audio 9 RTP/AVPF 111 0\r\na=fmtp:111  stereo=1 ; useinbandfec=1;usedtx\r\n"
      "a=rtpmap:111 opus/48000/2\r\na=rtcp-fb:* nack pli\r\na=ssrc:1234 msid:a b\r\n"
      "a=ssrc:1234 cname:x\r\na=fmtp:0 \r\na=mid:first\r\na=mid:second\r\na=sendonly\r\n"
      "a=inactive");
  ASSERT_EQ(m.formats.size(), 2u);
  EXPECT_EQ(m.formats[0].clockRate, 48000);
  // The first blank after the payload type is the separator; the second belongs to the value and
  // is kept.
  EXPECT_EQ(m.formats[0].fmtp, " stereo=1 ; useinbandfec=1;usedtx");
  // Splits at semicolons and trims blanks around each part. "usedtx" has no equals sign, so it
  // yields no parameter and two remain.
  auto params = m.formats[0].fmtpParams();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0], (std::pair<std::string, std::string>{"stereo", "1"}));
  EXPECT_EQ(params[1], (std::pair<std::string, std::string>{"useinbandfec", "1"}));
  EXPECT_EQ(m.formats[0].fmtpParam("usedtx"), std::nullopt);
  EXPECT_EQ(m.formats[1].encodingName, std::nullopt);
  EXPECT_EQ(m.formats[1].fmtp, std::nullopt);  // an empty fmtp is ignored
  ASSERT_EQ(m.feedback.size(), 1u);
  // The "*" of rtcp-fb, meaning every payload type, is held as -1.
  EXPECT_EQ(m.feedback[0], (SdpRtcpFb{-1, "nack", "pli", std::nullopt}));
  // Both lines for SSRC 1234 go into one entry: the cname gets its own field and the msid is kept
  // among the others.
  ASSERT_EQ(m.ssrcs.size(), 1u);
  EXPECT_EQ(m.ssrcs[0].cname, "x");
  EXPECT_EQ(m.ssrcs[0].other, std::vector<std::string>{"msid:a b"});
  EXPECT_EQ(m.mid, "second");
  EXPECT_EQ(m.direction, SdpMedia::Direction::Inactive);

  // When a name is repeated the later value wins, and names are compared with case.
  SdpFormat later{0, 0, std::nullopt, std::nullopt, "a=1;a=2"};
  EXPECT_EQ(later.fmtpParam("a"), "2");
  EXPECT_EQ(later.fmtpParam("A"), std::nullopt);

  // A conflict is one payload type with two meanings: 111 as opus with 2 channels against 1. The
  // first check passes although m's format has an fmtp and this one has none, so fmtp does not
  // count. Under number 100 the same difference is no conflict.
  std::vector<SdpFormat> other = {{111, 48000, "opus", "2", std::nullopt}};
  EXPECT_FALSE(m.formatsConflict(other));
  other[0].encodingParams = "1";
  EXPECT_TRUE(m.formatsConflict(other));
  other[0].payloadType = 100;
  EXPECT_FALSE(m.formatsConflict(other));
}

// The writer has a fixed order: other lines, MID, formats, feedback, SSRCs, direction, then the
// remaining attributes. Input in another order is rearranged, but reading the result gives an
// equal section.
TEST(SdpMedia, WritingOrderAndDirectionLine) {
  SdpMedia m = section(
      "m=audio 9 RTP/AVPF 111\r\nb=AS:1\r\na=rtcp-mux\r\na=ssrc:7 cname:c\r\n"
      "a=rtcp-fb:111 nack\r\na=fmtp:111 x=1\r\na=rtpmap:111 opus/48000/2\r\na=mid:0");
  std::string out;
  m.write(out);
  EXPECT_EQ(out,
            "m=audio 9 RTP/AVPF 111\r\nb=AS:1\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
            "a=fmtp:111 x=1\r\na=rtcp-fb:111 nack\r\na=ssrc:7 cname:c\r\na=sendrecv\r\n"
            "a=rtcp-mux");
  SdpMedia back = section(out);
  EXPECT_EQ(back, m);

  // A format without rtpmap writes neither rtpmap nor fmtp.
  SdpMedia unnamed = section("m=video 9 RTP/AVPF 96\r\na=fmtp:96 a=1\r\na=inactive");
  out.clear();
  unnamed.write(out);
  EXPECT_EQ(out, "m=video 9 RTP/AVPF 96\r\na=inactive");

  // A section that is not RTP leaves out the default sendrecv, while any other direction, here
  // recvonly, is still written.
  SdpMedia data = section("m=application 9 UDP/DTLS/SCTP 5000");
  out.clear();
  data.write(out);
  EXPECT_EQ(out, "m=application 9 UDP/DTLS/SCTP 5000");
  data.direction = SdpMedia::Direction::RecvOnly;
  out.clear();
  data.write(out);
  EXPECT_EQ(out, "m=application 9 UDP/DTLS/SCTP 5000\r\na=recvonly");
}

TEST(SdpMedia, RtcpFbMatchAndIntersect) {
  // Payload type -1 covers 96 unless the third argument asks for an exact match, and 96 does not
  // cover -1. The parameter has to agree too, so plain nack and nack pli do not match.
  SdpRtcpFb any{-1, "nack", "pli", std::nullopt};
  SdpRtcpFb pt96{96, "nack", "pli", std::nullopt};
  SdpRtcpFb nack96{96, "nack", std::nullopt, std::nullopt};
  EXPECT_TRUE(SdpRtcpFb::matches(any, pt96, false));
  EXPECT_FALSE(SdpRtcpFb::matches(any, pt96, true));
  EXPECT_FALSE(SdpRtcpFb::matches(pt96, any, false));
  EXPECT_FALSE(SdpRtcpFb::matches(pt96, nack96, false));

  auto r = SdpRtcpFb::intersect({any, nack96}, {pt96, nack96});
  // pt96 and nack96 of list 2 are covered; then any of list 1 is not covered
  // by list 2 (96 is no "*"), and nack96 is already there.
  EXPECT_EQ(r, (std::vector<SdpRtcpFb>{pt96, nack96}));
}

// The answer is the object checked and the offer its argument. A parse error in either text is
// returned as well, so a misspelt case shows a different message.
std::string answerError(const std::string& offer, const std::string& answer) {
  try {
    SdpSession::parse(answer).checkAnswer(SdpSession::parse(offer));
  } catch (plat::Exception& e) {
    return e.msg();
  }
  return "";
}

TEST(SdpSession, AnswerAgainstOffer) {
  const std::string o = "v=0\r\no=- 5 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n";
  const std::string offered =
      "m=audio 9 RTP/AVPF 111 0\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
      "a=rtcp-fb:* nack pli\r\na=recvonly\r\na=rtcp-mux";
  struct Case {
    std::string answer;
    const char* error;
  };
  // The accepted answers take a subset of the offered formats, and the second one rejects the
  // section with port 0. The others each break something: another session identifier, version or
  // group, a missing section, a different kind, port, protocol or MID, a changed or unoffered
  // format, feedback beyond "nack pli", or a direction the offer does not allow. An extmap
  // attribute has a message of its own.
  const Case cases[] = {
      {o + "m=audio 9 RTP/AVPF 111\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
           "a=rtcp-fb:111 nack pli\r\na=ssrc:9 cname:s\r\na=sendonly\r\na=rtcp-mux",
       ""},
      {o + "m=audio 0 RTP/AVPF 0\r\na=mid:0\r\na=inactive", ""},
      {o + "m=audio 9 RTP/AVPF 0\r\na=mid:0\r\na=sendrecv", "Mismatched SDP answer"},
      {o + "m=audio 9 RTP/AVPF 0\r\na=mid:0\r\na=recvonly", "Mismatched SDP answer"},
      {"v=0\r\no=- 5 3 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
       "m=audio 0 RTP/AVPF 0\r\na=mid:0\r\na=inactive",
       "Mismatched SDP answer"},
      {"v=0\r\no=- 6 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
       "m=audio 0 RTP/AVPF 0\r\na=mid:0\r\na=inactive",
       "Mismatched SDP answer"},
      {"v=0\r\no=- 5 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 1\r\n"
       "m=audio 0 RTP/AVPF 0\r\na=mid:0\r\na=inactive",
       "Mismatched SDP answer"},
      {o, "Mismatched SDP answer"},
      {o + "m=video 0 RTP/AVPF 0\r\na=mid:0\r\na=inactive", "Mismatched SDP answer"},
      {o + "m=audio 10 RTP/AVPF 0\r\na=mid:0\r\na=inactive", "Mismatched SDP answer"},
      {o + "m=audio 0 RTP/AVP 0\r\na=mid:0\r\na=inactive", "Mismatched SDP answer"},
      {o + "m=audio 0 RTP/AVPF 0\r\na=mid:1\r\na=inactive", "Mismatched SDP answer"},
      {o + "m=audio 0 RTP/AVPF 0\r\na=inactive", "Mismatched SDP answer"},
      {o + "m=audio 0 RTP/AVPF 111\r\na=rtpmap:111 opus/48000/1\r\na=mid:0\r\na=inactive",
       "Mismatched SDP answer"},
      {o + "m=audio 0 RTP/AVPF 8\r\na=mid:0\r\na=inactive", "Mismatched SDP answer"},
      {o + "m=audio 0 RTP/AVPF 0\r\na=mid:0\r\na=rtcp-fb:0 nack\r\na=inactive",
       "Mismatched SDP answer"},
      {o + "m=audio 0 RTP/AVPF 0\r\na=mid:0\r\na=inactive\r\na=extmap:1 x",
       "Mismatched SDP answer (contains extmap)"},
  };
  for (auto& c : cases) EXPECT_EQ(answerError(o + offered, c.answer), c.error) << c.answer;

  // Each rule of the direction table: offered -> answers allowed.
  const char* names[] = {"inactive", "sendonly", "recvonly", "sendrecv"};
  // Rows are the offered direction and columns the answered one, both in the order of names. Row
  // 1, sendonly, allows columns 0 and 2: inactive and recvonly.
  const bool allowed[4][4] = {
      {true, false, false, false},
      {true, false, true, false},
      {true, true, false, false},
      {true, true, true, true},
  };
  // Tries all 16 pairs. Both descriptions differ in the direction alone, so an error can come from
  // no other rule.
  for (int off = 0; off < 4; off++) {
    for (int ans = 0; ans < 4; ans++) {
      std::string err = answerError(o + "m=audio 9 RTP/AVP 0\r\na=" + names[off],
                                    o + "m=audio 9 RTP/AVP 0\r\na=" + names[ans]);
      EXPECT_EQ(err.empty(), allowed[off][ans]) << names[off] << " -> " << names[ans];
    }
  }
}

// A rejected section keeps its kind, protocol, MID and formats, so it can be matched to the offer,
// but gets port 0 and inactive. The connection line, feedback, SSRC and rtcp-mux are dropped.
TEST(SdpMedia, MakeRejected) {
  SdpMedia off = section(
      "m=audio 9 RTP/AVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\n"
      "a=rtcp-fb:* nack\r\na=ssrc:3 cname:x\r\na=recvonly\r\na=rtcp-mux");
  SdpMedia r = SdpMedia::makeRejected(off);
  std::string out;
  r.write(out);
  EXPECT_EQ(out, "m=audio 0 RTP/AVPF 111\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\na=inactive");
  // The rejected section must itself be a valid answer to the offer; a mismatch would throw and
  // fail the test.
  r.checkAnswer(off);
}

TEST(SdpSession, LogForms) {
  SdpSession s = SdpSession::parse(test::sdpSamples()[0]);
  static plat::LogSrc log("SdpTest");
  {
    // Each capture lives in its own block, so it ends before the next one starts and the texts do
    // not mix.
    plat::test::LogCapture capture("SdpTest", 100);
    s.log(log);
    auto texts = capture.textsFrom("SdpTest");
    // The lines are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "  RTP/AVPF audio stream (mid=0 SSRC=1001 direction=recvonly)");
    EXPECT_EQ(texts[1], "    format 111: opus/48000/2 fmtp:minptime=10;useinbandfec=1");
    EXPECT_EQ(texts[2], "    format 0: PCMU/8000");
    EXPECT_EQ(texts[3], "  RTP/AVPF video stream (mid=1 SSRC= direction=recvonly)");
  }
  // Switches the same session from the summary to its raw text, one log entry for each SDP line.
  // The setting is shared by all sessions and outlives this test.
  SdpSession::rawLogParam().setParam("1", plat::kPriorityPreference);
  {
    plat::test::LogCapture capture("SdpTest", 100);
    s.log(log);
    auto texts = capture.textsFrom("SdpTest");
    ASSERT_EQ(texts.size(), 29u);
    EXPECT_EQ(texts[0], "  v=0");
    EXPECT_EQ(texts[28], "  a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid");
  }
  {
    // Nothing at all when debug output is not wanted.
    plat::test::LogCapture capture("SdpTest", 30);
    s.log(log);
    EXPECT_TRUE(capture.textsFrom("SdpTest").empty());
  }
  // Restores the summary form for tests that run later in the same process.
  SdpSession::rawLogParam().setParam("0", plat::kPriorityPreference);
}

// Descriptions put together from random choices of the parts the reader
// knows read back to equal fields, and their text is stable.
TEST(SdpSession, GeneratedDescriptionsRoundTrip) {
  // A fixed seed makes each run build the same 300 descriptions, so a failure can be repeated.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* medias[] = {"audio", "video", "application"};
  const char* protos[] = {"RTP/AVP", "RTP/AVPF", "UDP/DTLS/SCTP"};
  const char* attrs[] = {"rtcp-mux", "bundle-only", "extmap:1 x", "sctp-port:5000", "ice-lite"};
  for (int round = 0; round < 300; round++) {
    SdpSession s("-", rng(), pick(5));
    if (pick(2)) s.attributes.push_back("msid-semantic: WMS");
    // The empty identifier checks that a blank name in a group survives writing and reading.
    if (pick(3) == 0) s.groups.push_back(SdpGroup{"LS", {"a", ""}});
    int sections = pick(4);
    for (int i = 0; i < sections; i++) {
      SdpMedia m;
      m.media = medias[pick(3)];
      m.protocol = protos[pick(3)];
      m.port = pick(2) ? 9 : 0;
      // One of four directions. Sendrecv on a section that is not RTP is not written, yet it reads
      // back equal because it is the default.
      m.direction = static_cast<SdpMedia::Direction>(pick(4));
      if (pick(2)) m.mid = std::to_string(i);
      int nf = 1 + pick(3);
      for (int f = 0; f < nf; f++) {
        // Numbers run up from 96, so no payload type repeats within a section and 96 is present in
        // each one.
        SdpFormat fm{96 + f, 0, std::nullopt, std::nullopt, std::nullopt};
        // Clock rate, parameters and fmtp are set just for a named format: without an rtpmap line
        // none of them would be written, and the fields read back would differ.
        if (pick(2)) {
          fm.encodingName = pick(2) ? "opus" : "RFBV";
          fm.clockRate = pick(2) ? 48000 : 90000;
          if (pick(2)) fm.encodingParams = "2";
          if (pick(2)) fm.fmtp = "a=1;b=2";
        }
        m.formats.push_back(fm);
      }
      if (pick(2)) m.feedback.push_back(SdpRtcpFb{-1, "nack", std::nullopt, std::nullopt});
      // Refers to payload type 96, which each section lists; feedback for an unlisted type would
      // be refused on reading.
      if (pick(2)) m.feedback.push_back(SdpRtcpFb{96, "ccm", "fir", "x y"});
      int ns = pick(3);
      for (int k = 0; k < ns; k++) {
        SdpSsrc ss{static_cast<uint32_t>(rng()), "c" + std::to_string(k), {}};
        if (pick(2)) ss.other.push_back("msid:a b");
        // Skips an SSRC already in the section, since the reader would meet a second cname for it
        // and refuse the text.
        if (!m.hasSsrc(ss.ssrc)) m.ssrcs.push_back(ss);
      }
      if (pick(2)) m.lines.push_back("c=IN IP4 0.0.0.0");
      // The same attribute may be picked twice, so repeats have to be kept in number and order.
      for (int a = pick(3); a > 0; a--) m.attributes.push_back(attrs[pick(5)]);
      s.media.push_back(m);
    }
    std::string text = s.toString();
    SdpSession back = SdpSession::parse(text);
    // Equal fields show that nothing was lost in the text; the next check shows that writing again
    // changes nothing. The text is printed on failure to show which random case broke.
    EXPECT_EQ(back, s) << text;
    EXPECT_EQ(back.toString(), text);
  }
}

}  // namespace
}  // namespace rtp
