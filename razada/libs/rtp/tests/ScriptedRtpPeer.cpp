/*
 * Plays the server's side in RTP tests and supplies receivers that record what a track hands them.
 * The SDP part splits a viewer's offer into lines, reads its origin, section kinds and MIDs, and
 * builds an answer around them. The packet part writes each field in network byte order, with one
 * shared helper for the RTCP header. The receivers gather missing sequence numbers in one list,
 * which writeFeedback drains into NACKs.
 */
#include "ScriptedRtpPeer.h"

#include <sstream>

#include "rtp/RtcpWriter.h"
#include "rtp/RtpPacket.h"
#include "rtp/Track.h"

namespace rtp::test {

namespace {

// High byte first, as RTP and RTCP require: 0x1234 becomes 0x12 0x34.
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v >> 16));
  put16(s, static_cast<uint16_t>(v));
}
// The first byte joins version 2 (0x80) with a five-bit count or format. The length is in 32-bit
// words without the header's own word, so a 28-byte packet passes 6; callers must keep it in step
// with what they append.
std::string header(uint8_t countOrFmt, uint8_t type, uint16_t words) {
  std::string s;
  s += static_cast<char>(0x80 | countOrFmt);
  s += static_cast<char>(type);
  put16(s, words);
  return s;
}

// Text after the last CRLF is a line as well, so "a\r\n" gives "a" and an empty line. At the end
// of the text pos moves past its size, which stops the loop.
std::vector<std::string> lines(const std::string& sdp) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= sdp.size()) {
    size_t end = sdp.find("\r\n", pos);
    if (end == std::string::npos) end = sdp.size();
    out.push_back(sdp.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

std::string join(const std::vector<std::string>& l) {
  std::string s;
  for (size_t i = 0; i < l.size(); i++) s += (i ? "\r\n" : "") + l[i];
  return s;
}

}  // namespace

// Takes one payload type and moves the counter on, so the next format offered from the same
// counter gets another number.
void TestReceiver::addOffer(SdpMedia& media, int32_t& next) {
  SdpFormat f;
  f.payloadType = next++;
  if (media.media == "video") {
    f.clockRate = 90000;
    f.encodingName = "RFBV";
  } else {
    f.clockRate = 48000;
    f.encodingName = "opus";
    f.encodingParams = "2";
  }
  media.formats.push_back(f);
}

// Decides by name alone and leaves the answer's format untouched; an offered format without a name
// is refused.
bool TestReceiver::acceptFormat(const SdpFormat& offered, SdpFormat&) {
  return offered.encodingName == "RFBV" || offered.encodingName == "opus";
}

void TestReceiver::handleRtp(const RtpPacket& packet, bool& sendFeedbackNow) {
  seqs.push_back(packet.sequenceNumber);
  sendFeedbackNow = sendNow;
}

// Removes from the front as many numbers as the writer took. With 3, 5 and 6 lost and two written,
// 6 stays and false tells the caller that more is left. Without a track, 1 and 2 stand in for the
// SSRCs.
bool TestReceiver::writeFeedback(RtcpWriter& writer) {
  feedbackCalls++;
  if (lost.empty()) return true;
  uint32_t sender = track_ ? track_->localSsrc() : 1;
  uint32_t media = track_ ? track_->stats().remoteSsrc : 2;
  uint32_t done = writer.writeNack(sender, media, static_cast<uint32_t>(lost.size()), lost.data());
  lost.erase(lost.begin(), lost.begin() + done);
  return lost.empty();
}

// The first packet sets the buffer's start, so nothing before it counts as missing. The buffer
// calls back into this object during receive: with 1 and 2 in, packet 4 makes it request 3, lost
// grows, and feedback is wanted at once.
void BufferedReceiver::handleRtp(const RtpPacket& packet, bool& sendFeedbackNow) {
  if (!started_) buffer_.reset(packet.sequenceNumber);
  started_ = true;
  size_t before = lost.size();
  buffer_.receive(packet);
  sendFeedbackNow = lost.size() != before;
}

std::unique_ptr<Receiver> TestReceiverFactory::create(Track* track) {
  std::unique_ptr<TestReceiver> r =
      buffered_ ? std::make_unique<BufferedReceiver>(track) : std::make_unique<TestReceiver>(track);
  // The caller owns the receiver; last is a plain pointer, usable while that receiver lives and
  // replaced by the next create.
  last = r.get();
  return r;
}

// Each m= line adds an entry, empty until a MID is found, so the result lines up index by index
// with sectionKinds. A MID before the first section is ignored.
std::vector<std::string> sectionMids(const std::string& sdp) {
  std::vector<std::string> mids;
  for (auto& l : lines(sdp)) {
    if (l.starts_with("m=")) mids.push_back("");
    if (l.starts_with("a=mid:") && !mids.empty()) mids.back() = l.substr(6);
  }
  return mids;
}

std::vector<std::string> sectionKinds(const std::string& sdp) {
  std::vector<std::string> kinds;
  for (auto& l : lines(sdp))
    if (l.starts_with("m=")) kinds.push_back(l.substr(2, l.find(' ') - 2));
  return kinds;
}

std::pair<std::string, std::string> originIdVersion(const std::string& sdp) {
  for (auto& l : lines(sdp)) {
    if (!l.starts_with("o=")) continue;
    std::istringstream in(l.substr(2));
    std::string user, id, version;
    in >> user >> id >> version;
    return {id, version};
  }
  return {};
}

// Echoes the offer's session identifier, version and MIDs, which an answer has to repeat to be
// accepted. Sections keep the offer's order, while the BUNDLE line names just the audio and video
// ones: MIDs 0 and 1 for those kinds give "a=group:BUNDLE 0 1".
std::string ScriptedRtpPeer::answer(const std::string& offer) const {
  auto [id, version] = originIdVersion(offer);
  std::vector<std::string> mids = sectionMids(offer), kinds = sectionKinds(offer);
  std::string bundle = "a=group:BUNDLE";
  std::vector<std::string> media;
  for (size_t i = 0; i < kinds.size(); i++) {
    const std::string& mid = mids[i];
    if (kinds[i] == "video") {
      bundle += " " + mid;
      media.insert(media.end(),
                   {"m=video 9 RTP/AVPF 96", "a=mid:" + mid, "a=rtpmap:96 " + videoFormat});
      if (!videoFmtp.empty()) media.push_back("a=fmtp:96 " + videoFmtp);
      if (videoNack) media.push_back("a=rtcp-fb:* nack");
      if (videoFir) media.push_back("a=rtcp-fb:* ccm fir");
      media.insert(media.end(), {"a=rtcp-fb:* ccm pause nowait",
                                 "a=ssrc:" + std::to_string(videoSsrc) + " cname:server",
                                 "a=" + videoDirection, "a=rtcp-mux"});
    } else if (kinds[i] == "audio") {
      bundle += " " + mid;
      media.insert(media.end(), {"m=audio 9 RTP/AVPF " + audioPayloadTypes, "a=mid:" + mid});
      media.insert(media.end(), audioFormats.begin(), audioFormats.end());
      media.insert(media.end(), {"a=rtcp-fb:* ccm pause nowait",
                                 "a=ssrc:" + std::to_string(audioSsrc) + " cname:server",
                                 "a=sendonly", "a=rtcp-mux"});
    } else {
      // Port 0 with inactive rejects the section, yet it stays in place so that the sections still
      // pair up with the offer's.
      media.insert(media.end(), {"m=" + kinds[i] + " 0 RTP/AVPF 96", "a=mid:" + mid, "a=inactive"});
    }
  }
  std::vector<std::string> all = {"v=0",   "o=- " + id + " " + version + " IN IP4 0.0.0.0",
                                  "s=-",   "c=IN IP4 0.0.0.0",
                                  "t=0 0", bundle};
  all.insert(all.end(), media.begin(), media.end());
  return join(all);
}

std::string ScriptedRtpPeer::offer(uint64_t version) const {
  return join({"v=0", "o=- 777 " + std::to_string(version) + " IN IP4 0.0.0.0", "s=-",
               "c=IN IP4 0.0.0.0", "t=0 0", "a=group:BUNDLE sv app", "m=video 9 RTP/AVPF 96",
               "a=mid:sv", "a=rtpmap:96 RFBV/90000", "a=rtcp-fb:* nack",
               "a=ssrc:" + std::to_string(videoSsrc) + " cname:server", "a=sendonly", "a=rtcp-mux",
               "m=application 9 UDP/DTLS/SCTP 5000", "a=mid:app"});
}

// A 12-byte header of version 2 without padding, extension or contributing sources. The top bit of
// pt is the marker bit, so a plain payload type leaves it clear. The default payload makes 32
// bytes in all.
std::string ScriptedRtpPeer::rtp(uint32_t ssrc, uint16_t seq, uint32_t timestamp, uint8_t pt,
                                 size_t payloadLength) {
  std::string s;
  s += static_cast<char>(0x80);
  s += static_cast<char>(pt);
  put16(s, seq);
  put32(s, timestamp);
  put32(s, ssrc);
  for (size_t i = 0; i < payloadLength; i++) s += static_cast<char>(i);
  return s;
}

std::string ScriptedRtpPeer::sr(uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp) {
  std::string s = header(0, 200, 6);
  put32(s, ssrc);
  put32(s, static_cast<uint32_t>(ntp >> 32));
  put32(s, static_cast<uint32_t>(ntp));
  put32(s, rtpTimestamp);
  put32(s, 10);
  put32(s, 1000);
  return s;
}

// The loss count is a signed 24-bit field below the fraction lost, which stays 0. The mask keeps a
// negative count out of that byte: -1 becomes 0xffffff.
std::string ScriptedRtpPeer::rr(uint32_t ssrc, uint32_t about, int32_t cumulativeLost,
                                uint32_t lsr) {
  std::string s = header(1, 201, 7);
  put32(s, ssrc);
  put32(s, about);
  uint32_t lost = static_cast<uint32_t>(cumulativeLost) & 0xffffff;
  put32(s, lost);
  put32(s, 0);
  put32(s, 0);
  put32(s, lsr);
  put32(s, 0);
  return s;
}

// One DLRR block (type 5), whose own length of 3 words covers the three values after it.
std::string ScriptedRtpPeer::xrDlrr(uint32_t ssrc, uint32_t about, uint32_t lrr, uint32_t dlrr) {
  std::string s = header(0, 207, 5);
  put32(s, ssrc);
  s += static_cast<char>(5);
  s += static_cast<char>(0);
  put16(s, 3);
  put32(s, about);
  put32(s, lrr);
  put32(s, dlrr);
  return s;
}

std::string ScriptedRtpPeer::bye(uint32_t ssrc) {
  std::string s = header(1, 203, 1);
  put32(s, ssrc);
  return s;
}

// Bit n of blp stands for pid + n + 1, so pid 3 with blp 6 names 3, 5 and 6.
std::string ScriptedRtpPeer::nack(uint32_t sender, uint32_t media, uint16_t pid, uint16_t blp) {
  std::string s = header(1, 205, 3);
  put32(s, sender);
  put32(s, media);
  put16(s, pid);
  put16(s, blp);
  return s;
}

// The type sits in the upper four bits, followed by the parameter length in words. A PAUSED
// message carries one more word, so both that length and the packet's length grow by one.
std::string ScriptedRtpPeer::pauseResume(uint32_t sender, uint32_t target, uint8_t type,
                                         uint16_t pauseId, uint32_t seq) {
  const bool withSeq = type == 2;
  std::string s = header(9, 205, withSeq ? 5 : 4);
  put32(s, sender);
  put32(s, 0);
  put32(s, target);
  s += static_cast<char>(type << 4);
  s += static_cast<char>(withSeq ? 1 : 0);
  put16(s, pauseId);
  if (withSeq) put32(s, seq);
  return s;
}

// Copies exactly four bytes, so name must have at least that many.
std::string ScriptedRtpPeer::app(uint32_t ssrc, const char* name, uint16_t pauseId) {
  std::string s = header(0, 204, 3);
  put32(s, ssrc);
  s.append(name, 4);
  put16(s, pauseId);
  put16(s, 0);
  return s;
}

}  // namespace rtp::test
