/*
 * Turns a comma-separated rule text into an ordered rule list and decides connections by it. The
 * constructor parses the text and closes the list with a catch-all rejection where needed; check()
 * then takes the action of the first matching rule, and apply() carries it out by handing the
 * connection to the acceptor or shutting it down. Rules stay fixed after construction, while the
 * acceptor is set separately, and without one apply() shuts the connection down.
 */
#include "io/IpFilter.h"

#include <cstring>

#include "io/Io.h"
#include "io/IpInfo.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace io {

namespace {
plat::LogSrc vlog("IpFilter");

bool coversWholeLength(const NetMask& mask) { return mask.length() == 0 || mask.isAny(); }
}  // namespace

char IpFilter::actionChar(Action action) {
  switch (action) {
    case ACCEPT:
      return '+';
    case REJECT:
      return '-';
    case QUERY:
      return '?';
  }
  throw plat::Exception("Invalid IP filter action");
}

IpFilter::Action IpFilter::actionFromChar(char c) {
  switch (c) {
    case '+':
      return ACCEPT;
    case '-':
      return REJECT;
    case '?':
      return QUERY;
    default:
      throw plat::Exception("Invalid IP filter action");
  }
}

const char* IpFilter::actionName(Action action) {
  switch (action) {
    case ACCEPT:
      return "ACCEPT";
    case REJECT:
      return "REJECT";
    case QUERY:
      return "QUERY";
  }
  return "UNKNOWN";
}

IpFilter::IpFilter(const char* text) {
  const char* p = text ? text : "";
  while (*p) {
    const char* comma = std::strchr(p, ',');
    const int n = comma ? static_cast<int>(comma - p) : static_cast<int>(std::strlen(p));
    plat::String part(p, n);
    p += n;
    if (*p == ',') p++;
    // Empty parts are skipped, so "+a,,-b" gives two rules and a trailing comma adds none.
    if (n == 0) continue;
    try {
      Action action = actionFromChar(part.get()[0]);
      rules_.push_back(Rule{action, NetMask(part.get() + 1)});
    } catch (plat::Exception& e) {
      vlog.error("Bad IP filter rule '%s' (%s): rejecting every connection", part.c_str(), e.msg());
      badRule_ = true;
    }
  }
  // Fail closed: a filter the owner meant to restrict must never end up
  // admitting more than was written.
  if (badRule_) rules_.clear();
  // An emptied list gets this one rejection, which is how a bad rule or an empty text refuses
  // everybody.
  if (rules_.empty() || !coversWholeLength(rules_.back().mask)) rules_.push_back(Rule{REJECT, NetMask()});
}

IpFilter::Action IpFilter::check(const IpInfo& peer) const {
  // REJECT stands until a mask matches, so a peer that no rule covers is refused.
  Action action = REJECT;
  try {
    for (const Rule& rule : rules_) {
      if (rule.mask.match(peer)) {
        action = rule.action;
        break;
      }
    }
    vlog.debug("%s %s", actionName(action), peer.hostString());
  } catch (plat::Exception& e) {
    vlog.error("%s %s", e.msg(), peer.hostString());
    action = REJECT;
  }
  return action;
}

void IpFilter::apply(Io* io, Action action) {
  // A queried connection still goes to the acceptor, marked by the flag; if the mark cannot be
  // set, the connection is closed rather than passed on unmarked.
  if (action == QUERY) {
    try {
      io->setFlag(Io::kRequiresQuery);
    } catch (...) {
      io->shutdown(false, false);
      throw;
    }
  }
  if (action == REJECT || !acceptor_) {
    io->shutdown(false, false);
    return;
  }
  acceptor_->ioAccept(io);
}

// Order matters here as in check(): a rejection of the whole length ends the search, but a
// narrower one is passed over because addresses outside it may still be admitted later. QUERY
// counts as admitting.
bool IpFilter::admitsLength(int length) const {
  for (const Rule& rule : rules_) {
    const int len = rule.mask.length();
    if (rule.action == REJECT) {
      if (len == 0) return false;
      if (len == length && rule.mask.isAny()) return false;
      continue;
    }
    if (len == 0 || len == length) return true;
  }
  return false;
}

plat::String IpFilter::toString() const {
  plat::DString out;
  for (size_t i = 0; i < rules_.size(); i++) {
    plat::String mask = rules_[i].mask.toString();
    out.appendf("%s%c%s", i ? "," : "", actionChar(rules_[i].action), mask.c_str());
  }
  return out.take();
}

}  // namespace io
