/*
 * Builds the session descriptions that SDP tests can share and hands out one list of them by
 * reference. The first sample is an offer with audio and video, the second has an audio section
 * rejected by port 0 beside a data channel, and the third fills the session level and the optional
 * lines of a media section. A change of any character, order or line end alters the text a reader
 * and writer must reproduce.
 */
#include "SdpTestTexts.h"

namespace rtp::test {

const std::vector<std::string>& sdpSamples() {
  // Adjacent literals join into one string, so a comma stands only after the last line of a
  // sample; a stray one would split it in two. Lines are separated by CRLF, with none after the
  // last.
  static const std::vector<std::string> samples = {
      // A viewer's first offer: audio and video in one BUNDLE group.
      "v=0\r\n"
      "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
      "s=-\r\n"
      "c=IN IP4 0.0.0.0\r\n"
      "t=0 0\r\n"
      "a=group:BUNDLE 0 1\r\n"
      "a=msid-semantic: WMS\r\n"
      "m=audio 9 RTP/AVPF 111 0\r\n"
      "c=IN IP4 0.0.0.0\r\n"
      "a=mid:0\r\n"
      "a=rtpmap:111 opus/48000/2\r\n"
      "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
      "a=rtpmap:0 PCMU/8000\r\n"
      "a=rtcp-fb:111 transport-cc\r\n"
      "a=ssrc:1001 cname:viewer\r\n"
      "a=ssrc:1001 msid:a b\r\n"
      "a=recvonly\r\n"
      "a=rtcp-mux\r\n"
      "m=video 9 RTP/AVPF 96\r\n"
      "a=mid:1\r\n"
      "a=rtpmap:96 RFBV/90000\r\n"
      "a=fmtp:96 sprop-enc=7;sprop-pf=rgb888;sprop-init-size=1920x1080\r\n"
      "a=rtcp-fb:* nack\r\n"
      "a=rtcp-fb:* nack pli\r\n"
      "a=rtcp-fb:96 ccm fir\r\n"
      "a=rtcp-fb:96 goog-remb extra text\r\n"
      "a=recvonly\r\n"
      "a=rtcp-mux\r\n"
      "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid",
      // A fresh description's shape with a rejected section and a data channel.
      "v=0\r\n"
      "o=- 42 1 IN IP4 0.0.0.0\r\n"
      "s=-\r\n"
      "c=IN IP4 0.0.0.0\r\n"
      "t=0 0\r\n"
      "a=group:BUNDLE a\r\n"
      "a=group:LS 0 1\r\n"
      "m=audio 0 RTP/AVP 8\r\n"
      "a=mid:a\r\n"
      "a=rtpmap:8 PCMA/8000\r\n"
      "a=inactive\r\n"
      "m=application 9 UDP/DTLS/SCTP 5000\r\n"
      "a=sctp-port:5000",
      // Every session-level line the reader copies, with two time lines.
      "v=0\r\n"
      "o=jdoe 18446744073709551615 0 IN IP6 ::1\r\n"
      "s=A session\r\n"
      "i=about it\r\n"
      "u=http://example.com/\r\n"
      "e=j@example.com\r\n"
      "p=+1 555 0100\r\n"
      "c=IN IP4 192.0.2.1\r\n"
      "b=AS:128\r\n"
      "t=0 0\r\n"
      "r=604800 3600 0 90000\r\n"
      "t=1 2\r\n"
      "r=7 8 9\r\n"
      "z=2882844526 -1h\r\n"
      "k=prompt\r\n"
      "a=group:BUNDLE\r\n"
      "m=video 5004 RTP/AVPF 97\r\n"
      "i=the desktop\r\n"
      "c=IN IP4 192.0.2.2\r\n"
      "b=AS:2000\r\n"
      "k=clear:x\r\n"
      "a=rtcp-fb:97\r\n"
      "a=ssrc:4294967295 cname:server\r\n"
      "a=sendonly\r\n"
      "a=rtcp-mux",
  };
  return samples;
}

}  // namespace rtp::test
