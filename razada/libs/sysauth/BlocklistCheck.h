#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/String.h"

namespace sysauth {

// One counted password attempt for the user a root co-process serves. Each
// attempt counts three times: for the viewer's source and the account it
// tries, for that source over every account, and for the server user over
// every source. A source is an IPv4 address, or an IPv6 /64 (one host may
// hold a whole /64). Each count lives in a file (one space per attempt, the
// file's mtime the time of the last one), so every check for that uid
// shares it and it survives restarts. A source's count at its cap with the
// last attempt under a minute ago refuses the next at once with
// qvauth::TooManySecFail: one source guessing shuts out only itself. The
// server user's count at its cap refuses nobody, since a few sources would
// then shut out everyone: from there every attempt, whatever its source,
// waits kGlobalDelayMs before it is tried, which slows a guesser spread
// over many sources and still lets everyone else in; there the count stops
// growing, and only a failure renews its minute.
class BlocklistCheck {
 public:
  // Per source and account, as one viewer would retry a forgotten password.
  static constexpr int64_t kThreshold = 10;
  // Per source over all accounts: a shared address (a relay, a NAT) still
  // lets its other users in when one of them guesses.
  static constexpr int64_t kSourceThreshold = 30;
  // Per server user over all sources: from here on each attempt waits.
  static constexpr int64_t kGlobalThreshold = 100;
  static constexpr int kGlobalDelayMs = 2000;
  static constexpr int64_t kWindowTicks = INT64_C(600000000);

  // The viewer's address in a connection's properties (io::Io::kPeerAddress,
  // which the server program sets); empty when they name none.
  static std::string sourceOf(const plat::StringSet& properties);

  // Counts one attempt, or throws qvauth::TooManySecFail without writing;
  // with the server user's count at its cap it returns only after
  // kGlobalDelayMs (the lock released). `source` empty: a viewer whose
  // address the server did not give, counted with every other such viewer.
  // The check and the count are one step under the uid's lock, so parallel
  // attempts cannot pass a cap together. File-system faults throw
  // plat::SystemException.
  BlocklistCheck(uint32_t uid, const std::string& source, const std::string& account);
  ~BlocklistCheck();
  BlocklistCheck(const BlocklistCheck&) = delete;
  BlocklistCheck& operator=(const BlocklistCheck&) = delete;

  // Takes this attempt's count back.
  void succeeded();
  // How long this attempt waited for the server user's cap (ms).
  int delayedMs() const { return delayedMs_; }

  // "/run/qtmserver-auth"; test builds take QTM_TEST_BLOCKLIST_DIR instead.
  static std::string folder();
  // The count files of an attempt: the uid's own ("<uid>", which is also
  // the lock), the source's and the source and account's.
  static std::vector<std::string> countFiles(uint32_t uid, const std::string& source,
                                             const std::string& account);

 private:
  // Checks and counts under the lock; true when the attempt is to wait.
  bool count(uint32_t uid, const std::string& source, const std::string& account);

  std::vector<std::string> paths_;
  // The server user's count stood at its cap and did not grow for this
  // attempt, which renews its time only by failing (the destructor).
  bool heldAtCap_ = false;
  bool succeeded_ = false;
  int delayedMs_ = 0;
};

}  // namespace sysauth
