#pragma once

#include <cstdint>
#include <vector>

#include "io/NetMask.h"
#include "plat/String.h"

namespace io {

class Io;
class IoAcceptor;
class IpInfo;

// Decides what happens to an incoming connection from its peer's address:
// an ordered list of rules, the first whose mask holds the peer wins.
class IpFilter {
 public:
  enum Action : int32_t { ACCEPT = 0, REJECT = 1, QUERY = 2 };

  struct Rule {
    Action action;
    NetMask mask;
  };

  // Rules separated by commas, each an action character ("+", "-", "?")
  // followed by a network mask. A rule that cannot be parsed makes the
  // whole filter reject everything: dropping it would widen the filter.
  explicit IpFilter(const char* text);

  Action check(const IpInfo& peer) const;
  // Carries the action out on an accepted connection.
  void apply(Io* io, Action action);
  // Whether any address of that length (4 or 16) can be admitted.
  bool admitsLength(int length) const;
  plat::String toString() const;

  void setAcceptor(IoAcceptor* acceptor) { acceptor_ = acceptor; }
  IoAcceptor* acceptor() const { return acceptor_; }
  const std::vector<Rule>& rules() const { return rules_; }
  // True when a rule of the text was refused.
  bool hadBadRule() const { return badRule_; }

  static char actionChar(Action action);
  // Throws plat::Exception "Invalid IP filter action".
  static Action actionFromChar(char c);
  static const char* actionName(Action action);

 private:
  std::vector<Rule> rules_;
  IoAcceptor* acceptor_ = nullptr;
  bool badRule_ = false;
};

}  // namespace io
