#pragma once

#include <cstdint>
#include <string>

namespace sysauth {

// One counted password attempt for the user a root co-process serves. The
// count lives in a file per uid (one space per attempt, the file's mtime the
// time of the last one), so every check for that uid shares it and it
// survives restarts. Ten attempts with the last under a minute ago refuse
// the next at once with qvauth::TooManySecFail.
class BlocklistCheck {
 public:
  static constexpr int64_t kThreshold = 10;
  static constexpr int64_t kWindowTicks = INT64_C(600000000);

  // Counts one attempt, or throws qvauth::TooManySecFail without writing.
  // File-system faults throw plat::SystemException.
  explicit BlocklistCheck(uint32_t uid);
  BlocklistCheck(const BlocklistCheck&) = delete;
  BlocklistCheck& operator=(const BlocklistCheck&) = delete;

  // Takes this attempt's count back.
  void succeeded();

  // "/run/qtmserver-auth"; test builds take QTM_TEST_BLOCKLIST_DIR instead.
  static std::string folder();

 private:
  std::string path_;
};

}  // namespace sysauth
