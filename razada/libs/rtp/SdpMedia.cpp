/*
 * Turns one SDP media section into fields and back into text, and compares an answered section
 * with the offered one. Parsing reads the "m=" line first, because the payload types listed there
 * decide which rtpmap, fmtp and rtcp-fb attributes are accepted afterwards. Attributes that are
 * not interpreted are kept as text. Writing uses its own fixed order, so a section that is read
 * and written back can have its attributes regrouped. Malformed or mismatched input is reported by
 * exceptions.
 */
#include "rtp/SdpMedia.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "rtp/SdpLines.h"
#include "rtp/SdpText.h"

namespace rtp {

using sdptext::cut;
using sdptext::decimal;

namespace {

// Indexed by the Direction value, in which bit 0 means sending and bit 1 receiving; parseAttribute
// relies on the same order to turn a name back into a value.
const char* const kDirectionNames[] = {"inactive", "sendonly", "recvonly", "sendrecv"};

[[noreturn]] void mismatched() { throw plat::Exception("Mismatched SDP answer"); }

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

OptString optOf(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

void appendf(std::string& out, const char* fmt, ...) PLAT_PRINTF(2, 3);
// A piece longer than the buffer is cut to 63 bytes, so this suits numbers with short fixed text;
// strings of unknown length are appended with += instead.
void appendf(std::string& out, const char* fmt, ...) {
  char buf[64];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

const char* SdpMedia::directionName(Direction d) {
  return kDirectionNames[static_cast<int>(d) & 3];
}

// --- SdpFormat

std::vector<std::pair<std::string, std::string>> SdpFormat::fmtpParams() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!fmtp) return out;
  std::string_view rest = *fmtp;
  for (;;) {
    auto c = cut(rest, ';');
    // Spaces are trimmed around the whole pair but not around its "=". Only the first "=" splits,
    // so "k=AB==" gives the value "AB==", and a part without "=" is skipped.
    std::string_view part = trim(c.field);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos) {
      std::string name(part.substr(0, eq));
      std::string value(part.substr(eq + 1));
      // A repeated name keeps its first position but takes the later value: "a=1; b=2; a=3" gives
      // a=3, b=2.
      auto it = std::find_if(out.begin(), out.end(), [&](auto& p) { return p.first == name; });
      if (it != out.end())
        it->second = std::move(value);
      else
        out.emplace_back(std::move(name), std::move(value));
    }
    if (!c.rest) break;
    rest = *c.rest;
  }
  return out;
}

OptString SdpFormat::fmtpParam(std::string_view name) const {
  for (auto& p : fmtpParams())
    if (p.first == name) return p.second;
  return std::nullopt;
}

// --- SdpRtcpFb

bool SdpRtcpFb::matches(const SdpRtcpFb& a, const SdpRtcpFb& b, bool exact) {
  // The wildcard works in one direction: an a of -1 covers a b of 96, but an a of 96 does not
  // cover a b of -1.
  if (a.payloadType != b.payloadType && (exact || a.payloadType != -1)) return false;
  return a.type == b.type && a.parameter == b.parameter && a.rest == b.rest;
}

std::vector<SdpRtcpFb> SdpRtcpFb::intersect(const std::vector<SdpRtcpFb>& l1,
                                            const std::vector<SdpRtcpFb>& l2) {
  std::vector<SdpRtcpFb> out;
  // Coverage is one-way, so both lists have to be tried. With "* nack" in l1 and "96 nack" in l2,
  // the first pass adds the entry for 96 and the second adds nothing. The duplicate test is exact,
  // so "*" and "96" entries of the same type can stand side by side.
  auto addIfCovered = [&](const SdpRtcpFb& e, const std::vector<SdpRtcpFb>& by) {
    bool covered = std::any_of(by.begin(), by.end(), [&](auto& a) { return matches(a, e, false); });
    bool present =
        std::any_of(out.begin(), out.end(), [&](auto& r) { return matches(r, e, true); });
    if (covered && !present) out.push_back(e);
  };
  for (auto& e : l2) addIfCovered(e, l1);
  for (auto& e : l1) addIfCovered(e, l2);
  return out;
}

// --- SdpMedia: reading

int32_t SdpMedia::readPayloadType(std::string_view field) const {
  // RTP has seven bits for the payload type, hence 127; other protocols may use the whole positive
  // int32_t range. The protocol must therefore be set before any format is read.
  uint64_t max = protocol.find("RTP/") != std::string::npos ? 127 : 2147483647;
  uint64_t v;
  if (!decimal(field, max, v)) throw plat::BadNum("Bad SDP payload type");
  return static_cast<int32_t>(v);
}

// Resolves an attribute's payload type against the "m=" line and throws if it was not listed
// there. The returned reference points into formats, so it is good only until that vector grows;
// attribute parsing adds no formats.
SdpFormat& SdpMedia::listedFormat(std::string_view field, const char* attr) {
  int32_t pt = readPayloadType(field);
  for (auto& f : formats)
    if (f.payloadType == pt) return f;
  throw plat::Exception(1, "Bad SDP %s attr", attr);
}

SdpMedia SdpMedia::parse(SdpLines& lines) {
  SdpMedia m;
  // For example, "m=audio 9 RTP/AVPF 111 0" gives media "audio", port 9, protocol "RTP/AVPF" and
  // the formats 111 and 0 in that order. At least one format field is required.
  std::string_view value = lines.take("m=");
  auto c1 = cut(value);
  m.media = std::string(c1.field);
  auto c2 = cut(c1.rest.value_or(std::string_view()));
  uint64_t port;
  if (!decimal(c2.field, 65535, port)) throw plat::BadNum("Bad SDP line m= port");
  m.port = static_cast<int32_t>(port);
  if (!c2.rest) throw plat::Exception("Bad SDP line m=");
  auto c3 = cut(*c2.rest);
  m.protocol = std::string(c3.field);
  if (!c3.rest) throw plat::Exception("Bad SDP line m=");
  std::optional<std::string_view> rest = c3.rest;
  while (rest) {
    auto c = cut(*rest);
    SdpFormat f;
    f.payloadType = m.readPayloadType(c.field);
    m.formats.push_back(std::move(f));
    rest = c.rest;
  }

  // The kinds are read in this order only. A "c=" after a "b=" stays unread, ends the section, and
  // makes SdpSession::parse fail with trailing data.
  for (const char* p : {"i=", "c=", "b=", "k="})
    while (lines.nextBegins(p)) m.lines.emplace_back(lines.next());

  while (lines.nextBegins("a=")) m.parseAttribute(lines.take("a="));

  // The cname may come after other attributes of the same SSRC, so its absence can be judged only
  // once the section is read.
  for (auto& s : m.ssrcs)
    if (!s.cname) throw plat::Exception("Missing SDP ssrc: cname: attr");
  return m;
}

void SdpMedia::parseAttribute(std::string_view value) {
  // A direction must match the whole attribute. If several are given the last one holds, and if
  // none is given the default SendRecv stays.
  for (int d = 0; d < 4; d++) {
    if (value == kDirectionNames[d]) {
      direction = static_cast<Direction>(d);
      return;
    }
  }
  if (value.starts_with("mid:")) {
    mid = std::string(value.substr(4));
  } else if (value.starts_with("ssrc:")) {
    parseSsrc(value.substr(5));
  } else if (value.starts_with("rtcp-fb:")) {
    parseRtcpFb(value.substr(8));
  } else if (value.starts_with("rtpmap:")) {
    parseRtpmap(value.substr(7));
  } else if (value.starts_with("fmtp:")) {
    parseFmtp(value.substr(5));
  } else {
    attributes.emplace_back(value);
  }
}

void SdpMedia::parseSsrc(std::string_view text) {
  auto c = cut(text);
  uint64_t v;
  if (!decimal(c.field, UINT32_MAX, v)) throw plat::BadNum("Bad SDP ssrc: attr");
  if (!c.rest) throw plat::Exception("Truncated SDP attr");
  uint32_t ssrc = static_cast<uint32_t>(v);
  // Lines with the same SSRC are merged into one entry, in order of first mention: "5 cname:x" and
  // "5 msid:y" give a single entry with cname "x" and "msid:y" in other.
  auto it = std::find_if(ssrcs.begin(), ssrcs.end(), [&](auto& s) { return s.ssrc == ssrc; });
  if (it == ssrcs.end()) {
    ssrcs.push_back(SdpSsrc{ssrc, std::nullopt, {}});
    // The push may have moved the storage, so the iterator has to be taken anew.
    it = ssrcs.end() - 1;
  }
  std::string_view rest = *c.rest;
  if (rest.starts_with("cname:")) {
    if (it->cname) throw plat::Exception("Repeated SDP ssrc: cname: attr");
    it->cname = std::string(rest.substr(6));
  } else {
    it->other.emplace_back(rest);
  }
}

void SdpMedia::parseRtcpFb(std::string_view text) {
  auto c = cut(text);
  SdpRtcpFb fb;
  if (c.field == "*")
    fb.payloadType = -1;
  else
    fb.payloadType = listedFormat(c.field, "rtcp-fb:").payloadType;
  // "96 ccm fir" gives type "ccm" and parameter "fir", and rest stays null. Whatever follows the
  // parameter goes into rest uncut.
  if (c.rest) {
    auto t = cut(*c.rest);
    fb.type = std::string(t.field);
    if (t.rest) {
      auto p = cut(*t.rest);
      fb.parameter = std::string(p.field);
      fb.rest = optOf(p.rest);
    }
  }
  feedback.push_back(std::move(fb));
}

void SdpMedia::parseRtpmap(std::string_view text) {
  auto c = cut(text);
  SdpFormat& f = listedFormat(c.field, "rtpmap:");
  if (f.encodingName) throw plat::Exception("Duplicate SDP rtpmap: attr");
  // "111 opus/48000/2" gives the name "opus", the rate 48000 and the parameters "2"; in "0
  // PCMU/8000" the parameters stay null. A set encodingName also marks the rtpmap as already seen.
  auto n = cut(c.rest.value_or(std::string_view()), '/');
  auto r = cut(n.rest.value_or(std::string_view()), '/');
  uint64_t rate;
  if (!decimal(r.field, 2147483647, rate)) throw plat::BadNum("Bad SDP rtpmap: attr");
  f.encodingName = std::string(n.field);
  f.clockRate = static_cast<int32_t>(rate);
  f.encodingParams = optOf(r.rest);
}

void SdpMedia::parseFmtp(std::string_view text) {
  auto c = cut(text);
  SdpFormat& f = listedFormat(c.field, "fmtp:");
  if (f.fmtp) throw plat::Exception("Duplicate SDP fmtp: attr");
  // Empty parameter text leaves fmtp null, so write puts out no fmtp line for it.
  if (c.rest && !c.rest->empty()) f.fmtp = std::string(*c.rest);
}

// --- SdpMedia: lookups and checks

bool SdpMedia::isRtp() const {
  // Narrower than the "RTP/" search in readPayloadType: other RTP profiles get the 127 limit there
  // but do not count as RTP here.
  return (media == "audio" || media == "video") &&
         (protocol == "RTP/AVP" || protocol == "RTP/AVPF");
}

bool SdpMedia::hasAttribute(std::string_view text) const {
  return std::find(attributes.begin(), attributes.end(), text) != attributes.end();
}

bool SdpMedia::hasSsrc(uint32_t ssrc) const {
  return std::any_of(ssrcs.begin(), ssrcs.end(), [&](auto& s) { return s.ssrc == ssrc; });
}

const SdpFormat* SdpMedia::findFormat(int32_t payloadType) const {
  for (auto& f : formats)
    if (f.payloadType == payloadType) return &f;
  return nullptr;
}

const SdpFormat* SdpMedia::findFormatByName(std::string_view name) const {
  // The comparison is case-sensitive, and formats without an rtpmap are passed over.
  for (auto& f : formats)
    if (f.encodingName && *f.encodingName == name) return &f;
  return nullptr;
}

// Two lists conflict when one payload type means different codecs, such as 96 as VP8/90000 and as
// H264/90000. Differing fmtp text is no conflict, nor is a type found in one list only.
bool SdpMedia::formatsConflict(const std::vector<SdpFormat>& list) const {
  for (auto& f : list) {
    const SdpFormat* g = findFormat(f.payloadType);
    if (g && (g->encodingName != f.encodingName || g->clockRate != f.clockRate ||
              g->encodingParams != f.encodingParams))
      return true;
  }
  return false;
}

void SdpMedia::check() const {
  if (!isRtp()) return;
  if (!hasAttribute("rtcp-mux")) throw plat::Exception("Unsupported SDP: no RTCP-mux");
  // Bit 0 is set for SendOnly and SendRecv, so a section that sends must name at least one SSRC.
  if ((static_cast<int>(direction) & 1) && ssrcs.empty())
    throw plat::Exception("No RTP SSRC mapping");
}

void SdpMedia::checkAnswer(const SdpMedia& offered) const {
  if (media != offered.media) mismatched();
  // Port 0 declines the section and is accepted whatever port was offered.
  if (port != 0 && port != offered.port) mismatched();
  if (protocol != offered.protocol) mismatched();
  if (offered.mid && mid != offered.mid) mismatched();
  int o = static_cast<int>(offered.direction);
  // Swaps the two bits, since what the offerer sends the answerer receives: an offered SendOnly
  // (1) allows 2, RecvOnly, and SendRecv (3) allows 3. Inactive always passes.
  int allowed = ((o & 1) << 1) | ((o & 2) >> 1);
  if (static_cast<int>(direction) & ~allowed) mismatched();
  // The answer may drop formats but not add or redefine them; fmtp is left out of the comparison
  // because it may differ.
  for (auto& f : formats) {
    const SdpFormat* g = offered.findFormat(f.payloadType);
    if (!g || g->encodingName != f.encodingName || g->clockRate != f.clockRate ||
        g->encodingParams != f.encodingParams)
      mismatched();
  }
  for (auto& fb : feedback) {
    // An offered "*" covers an answered "96", while an answered "*" needs an offered "*".
    bool ok = std::any_of(offered.feedback.begin(), offered.feedback.end(),
                          [&](auto& a) { return SdpRtcpFb::matches(a, fb, false); });
    if (!ok) mismatched();
  }
  for (auto& a : attributes)
    if (a.starts_with("extmap:")) throw plat::Exception("Mismatched SDP answer (contains extmap)");
}

// Builds an answer that passes checkAnswer by using port 0 and no direction. The formats are kept
// because an "m=" line needs one. An RTP section made this way has no "rtcp-mux" and would fail
// check(), so its mid must not stay in the answer's BUNDLE group.
SdpMedia SdpMedia::makeRejected(const SdpMedia& offered) {
  SdpMedia m;
  m.media = offered.media;
  m.protocol = offered.protocol;
  m.formats = offered.formats;
  m.mid = offered.mid;
  m.port = 0;
  m.direction = Direction::Inactive;
  return m;
}

// --- SdpMedia: writing and logging

void SdpMedia::write(std::string& out) const {
  // Each further line brings its "\r\n" in front, so the section ends without one and the caller
  // adds the break before the next section.
  out += "m=";
  out += media;
  appendf(out, " %d ", port);
  out += protocol;
  // Without a format, parse would refuse the written line.
  PLAT_ASSERT_WARN(!formats.empty());
  for (auto& f : formats) appendf(out, " %d", f.payloadType);
  for (auto& l : lines) {
    out += "\r\n";
    out += l;
  }
  if (mid) {
    out += "\r\na=mid:";
    out += *mid;
  }
  for (auto& f : formats) {
    if (!f.encodingName) continue;
    appendf(out, "\r\na=rtpmap:%d ", f.payloadType);
    out += *f.encodingName;
    appendf(out, "/%d", f.clockRate);
    if (f.encodingParams) {
      out += '/';
      out += *f.encodingParams;
    }
    if (f.fmtp) {
      appendf(out, "\r\na=fmtp:%d ", f.payloadType);
      out += *f.fmtp;
    }
  }
  for (auto& fb : feedback) {
    out += "\r\na=rtcp-fb:";
    if (fb.payloadType == -1)
      out += '*';
    else
      appendf(out, "%d", fb.payloadType);
    // Puts back the spaces at which parseRtcpFb cut the text; null parts are left out.
    for (auto* o : {&fb.type, &fb.parameter, &fb.rest}) {
      if (!*o) continue;
      out += ' ';
      out += **o;
    }
  }
  for (auto& s : ssrcs) {
    appendf(out, "\r\na=ssrc:%" PRIu32 " cname:", s.ssrc);
    out += s.cname.value_or("");
    for (auto& o : s.other) {
      appendf(out, "\r\na=ssrc:%" PRIu32 " ", s.ssrc);
      out += o;
    }
  }
  // The line is omitted only for a non-RTP section with SendRecv, which is what parse assumes when
  // none is present.
  if (protocol.find("RTP/") != std::string::npos || direction != Direction::SendRecv) {
    out += "\r\na=";
    out += directionName(direction);
  }
  for (auto& a : attributes) {
    out += "\r\na=";
    out += a;
  }
}

void SdpMedia::log(plat::LogSrc& log) const {
  // Returns early so that no text is built when debug output is not wanted.
  if (!log.wants(plat::LogSrc::kDebug)) return;
  std::string line = "  " + protocol + " " + media + " stream (";
  if (mid) line += "mid=" + *mid;
  line += " SSRC=";
  for (size_t i = 0; i < ssrcs.size(); i++) {
    if (i) line += ',';
    appendf(line, "%" PRIu32, ssrcs[i].ssrc);
  }
  line += " direction=";
  line += directionName(direction);
  line += ')';
  log.writeText(plat::LogSrc::kDebug, line.c_str());
  for (auto& f : formats) {
    line.clear();
    // A format without an rtpmap has no name or rate to show, so just its number is logged, as in
    // "<0>".
    if (!f.encodingName) {
      appendf(line, "    <%d>", f.payloadType);
    } else {
      appendf(line, "    format %d: ", f.payloadType);
      line += *f.encodingName;
      appendf(line, "/%d", f.clockRate);
      if (f.encodingParams) line += "/" + *f.encodingParams;
      if (f.fmtp) line += " fmtp:" + *f.fmtp;
    }
    log.writeText(plat::LogSrc::kDebug, line.c_str());
  }
}

}  // namespace rtp
