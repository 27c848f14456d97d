/*
 * Reads a whole SDP description into a session, writes it back, and checks an offer or answer as a
 * whole. Parsing takes the session lines in a fixed order through one SdpLines cursor, then passes
 * that cursor to SdpMedia::parse for each section until the text is used up. The BUNDLE group ties
 * the two levels together: its ids are looked up as mids among the sections. Parsing checks form
 * only, so the bundle, port and answer checks are separate calls.
 */
#include "rtp/SdpSession.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "rtp/SdpLines.h"
#include "rtp/SdpText.h"

namespace rtp {

using sdptext::cut;
using sdptext::decimal;

namespace {
plat::BoolParameter gSdpRawLog("_SdpRawLog", "Log SDP descriptions as their raw text", false);
}  // namespace

plat::BoolParameter& SdpSession::rawLogParam() { return gSdpRawLog; }

// --- SdpGroup

bool SdpGroup::contains(std::string_view id) const {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void SdpGroup::remove(std::string_view id) {
  // Drops every copy of the id and does nothing if there is none.
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// Compares ids as sets, unlike operator==: order and repeats do not count, so {a, b} equals {b, a,
// a}.
bool SdpGroup::equals(const SdpGroup& other) const {
  if (semantics != other.semantics) return false;
  for (auto& i : ids)
    if (!other.contains(i)) return false;
  for (auto& i : other.ids)
    if (!contains(i)) return false;
  return true;
}

// --- SdpSession

SdpSession::SdpSession(std::string name, uint64_t id, uint64_t ver)
    : originUser("-"),
      originAddress("IN IP4 0.0.0.0"),
      sessionName(std::move(name)),
      sessionId(id),
      sessionVersion(ver),
      otherLines{"c=IN IP4 0.0.0.0", "t=0 0"},
      groups{SdpGroup{"BUNDLE", {}}} {}

SdpSession SdpSession::parse(std::string_view text) {
  if (text.size() > kMaxText) throw plat::Exception("Bad SDP: description too long");
  SdpLines lines(text);
  SdpSession s;

  std::string_view v = lines.take("v=");
  uint64_t ver;
  // The upper limit of 0 accepts version 0 only, which is also what the version member already
  // holds.
  if (!decimal(v, 0, ver)) throw plat::BadNum("Bad SDP version");

  std::string_view o = lines.take("o=");
  auto c1 = cut(o);
  auto c2 = cut(c1.rest.value_or(std::string_view()));
  auto c3 = cut(c2.rest.value_or(std::string_view()));
  if (!c1.rest || !c2.rest || !c3.rest || !decimal(c2.field, UINT64_MAX, s.sessionId) ||
      !decimal(c3.field, UINT64_MAX, s.sessionVersion))
    throw plat::Exception("Bad SDP line o=");
  s.originUser = std::string(c1.field);
  s.originAddress = std::string(*c3.rest);

  std::string_view name = lines.take("s=");
  if (name.empty()) throw plat::Exception("Bad SDP line s=");
  s.sessionName = std::string(name);

  // Copies consecutive lines with this prefix, whole, up to the limit. It takes none if the next
  // line differs, which makes these lines optional.
  auto copy = [&](const char* prefix, size_t limit = SIZE_MAX) {
    for (size_t n = 0; n < limit && lines.nextBegins(prefix); n++)
      s.otherLines.emplace_back(lines.next());
  };
  for (const char* p : {"i=", "u=", "e=", "p=", "c=", "b="}) copy(p);
  // One "t=" line is mandatory, so it goes through take, which strips the prefix; it is put back
  // because otherLines holds whole lines.
  s.otherLines.push_back("t=" + std::string(lines.take("t=")));
  copy("r=");
  while (lines.nextBegins("t=")) {
    // The limit of 1 lets the "r=" lines be read after the "t=" they belong to, before a further
    // "t=" is taken.
    copy("t=", 1);
    copy("r=");
  }
  copy("z=");
  copy("k=");

  while (lines.nextBegins("a=")) {
    std::string_view a = lines.take("a=");
    if (a.starts_with("group:")) {
      // "group:BUNDLE 0 1" gives the semantics "BUNDLE" and the ids "0" and "1"; a group without
      // ids is accepted.
      auto c = cut(a.substr(6));
      SdpGroup g{std::string(c.field), {}};
      std::optional<std::string_view> rest = c.rest;
      while (rest) {
        auto f = cut(*rest);
        g.ids.emplace_back(f.field);
        rest = f.rest;
      }
      s.groups.push_back(std::move(g));
    } else {
      s.attributes.emplace_back(a);
    }
  }

  while (lines.nextBegins("m=")) {
    // Tested before the section is parsed, so 32 sections pass and the next one throws.
    if (s.media.size() == kMaxMedia) throw plat::Exception("Bad SDP: too many media sections");
    s.media.push_back(SdpMedia::parse(lines));
  }
  // Also catches lines that are out of order, since these stop the loops above without being
  // consumed.
  if (!lines.atEnd()) throw plat::Exception("Trailing SDP data");
  return s;
}

SdpGroup& SdpSession::bundleGroup() {
  // Shares the search with the const overload; casting const away is allowed here because this
  // object is not const.
  return const_cast<SdpGroup&>(static_cast<const SdpSession*>(this)->bundleGroup());
}

// Throws unless there is exactly one BUNDLE group, so callers can use the result without a test.
const SdpGroup& SdpSession::bundleGroup() const {
  const SdpGroup* found = nullptr;
  for (auto& g : groups) {
    if (g.semantics != "BUNDLE") continue;
    if (found) throw plat::Exception("Unsupported SDP: duplicate BUNDLE group");
    found = &g;
  }
  if (!found) throw plat::Exception("Unsupported SDP: no BUNDLE group");
  return *found;
}

// A duplicate mid throws even when the section is not required. Null comes back only if required
// is false, and sections without a mid are never matched.
const SdpMedia* SdpSession::findMediaByMid(std::string_view mid, bool required) const {
  const SdpMedia* found = nullptr;
  for (auto& m : media) {
    if (!m.mid || *m.mid != mid) continue;
    if (found) throw plat::Exception("Bad SDP: duplicate media for MID");
    found = &m;
  }
  if (!found && required) throw plat::Exception("Bad SDP: missing media for mid");
  return found;
}

void SdpSession::checkBundle() const {
  // The result can be used directly because a missing section throws when required is true.
  // Sections outside the group are not checked.
  for (auto& id : bundleGroup().ids) findMediaByMid(id, true)->check();
}

void SdpSession::checkOfferPorts() const {
  // In an offer, port 0 is accepted only together with the "bundle-only" attribute.
  for (auto& m : media)
    if (m.port == 0 && !m.hasAttribute("bundle-only")) throw plat::Exception("Bad SDP port");
}

void SdpSession::checkAnswer(const SdpSession& offer) const {
  auto mismatched = [] { throw plat::Exception("Mismatched SDP answer"); };
  if (sessionId != offer.sessionId || sessionVersion != offer.sessionVersion) mismatched();
  const SdpGroup& offered = offer.bundleGroup();
  // The answer may leave ids out of the group but not add any.
  for (auto& id : bundleGroup().ids)
    if (!offered.contains(id)) mismatched();
  // Sections are paired by position, so the counts must agree before the loop indexes the offer.
  if (media.size() != offer.media.size()) mismatched();
  for (size_t i = 0; i < media.size(); i++) media[i].checkAnswer(offer.media[i]);
}

bool SdpSession::hasSsrc(uint32_t ssrc) const {
  return std::any_of(media.begin(), media.end(), [&](auto& m) { return m.hasSsrc(ssrc); });
}

std::vector<uint32_t> SdpSession::allSsrcs() const {
  std::vector<uint32_t> out;
  for (auto& m : media)
    for (auto& s : m.ssrcs) out.push_back(s.ssrc);
  return out;
}

void SdpSession::write(std::string& out) const {
  char buf[96];
  snprintf(buf, sizeof buf, "v=%d\r\no=", version);
  out += buf;
  out += originUser;
  // Two 64-bit numbers take at most 20 digits each, so with the three spaces they fit in the
  // buffer.
  snprintf(buf, sizeof buf, " %" PRIu64 " %" PRIu64 " ", sessionId, sessionVersion);
  out += buf;
  out += originAddress;
  out += "\r\ns=";
  out += sessionName;
  for (auto& l : otherLines) {
    out += "\r\n";
    out += l;
  }
  // All groups come before the other attributes, whatever their order was when read.
  for (auto& g : groups) {
    out += "\r\na=group:";
    out += g.semantics;
    for (auto& id : g.ids) {
      out += ' ';
      out += id;
    }
  }
  for (auto& a : attributes) {
    out += "\r\na=";
    out += a;
  }
  for (auto& m : media) {
    out += "\r\n";
    m.write(out);
  }
}

std::string SdpSession::toString() const {
  std::string out;
  write(out);
  return out;
}

void SdpSession::log(plat::LogSrc& log) const {
  if (!gSdpRawLog) {
    for (auto& m : media) m.log(log);
    return;
  }
  if (!log.wants(plat::LogSrc::kDebug)) return;
  // The cursor only holds views, so the text must stay in a variable while the loop runs.
  std::string text = toString();
  SdpLines lines(text);
  while (!lines.atEnd()) {
    std::string msg = "  " + std::string(lines.next());
    log.writeText(plat::LogSrc::kDebug, msg.c_str());
  }
}

}  // namespace rtp
