/*
 * Opens a window of time for typing the password, checks whether it is still open, and types on
 * request. The window lives in timer_ alone, so startTimer has to run before isEnabled can say
 * yes, unless the time is 0.
 */
#include "cmisc/PasswdKeystrokes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cmisc/KeystrokeTyping.h"
#include "plat/ConfigParameter.h"
#include "plat/MBuf.h"
#include "rfb/Keysym.h"
#include "vwr/CSession.h"

namespace cmisc {

PasswdKeystrokes::~PasswdKeystrokes() { timer_.cancel(); }

bool PasswdKeystrokes::mayStart() const {
  if (session_->reconnecting() || session_->password().empty()) return false;
  return session_->config().getIntParam("PasswordKeystrokesEnable")->getInt() != 0;
}

void PasswdKeystrokes::startTimer() {
  const int64_t seconds = session_->config().getIntParam("PasswordKeystrokesTime")->getInt();
  if (seconds == 0) return;
  // The timer takes 32-bit milliseconds: 2147483 s gives 2147483000 and fits, while 2147484 s
  // would pass 2147483647 and is capped instead.
  timer_.start(seconds >= 2147484 ? INT32_MAX : static_cast<int32_t>(seconds * 1000));
}

bool PasswdKeystrokes::isEnabled() const {
  // With time 0 the timer never runs, so its state must not count as a closed window.
  if (session_->config().getIntParam("PasswordKeystrokesTime")->getInt() != 0 &&
      !timer_.isRunning())
    return false;
  return keystrokesEnabled(*session_, "PasswordKeystrokesEnable");
}

void PasswdKeystrokes::send() {
  plat::MBuf copy;
  copy.setSecure(true);
  copy.assign(session_->password());
  if (copy.empty()) return;
  const char* text = reinterpret_cast<const char*>(copy.data());
  std::vector<uint32_t> keysyms = rfb::utf8ToKeysyms(text, text + copy.size(), false, false);
  typeKeysyms(*session_, keysyms);
  // The keysyms spell the password too.
  std::fill(keysyms.begin(), keysyms.end(), 0u);
  // Cleared only now because text points into copy.
  copy.clear();
}

bool PasswdKeystrokes::timerExpired(plat::Timer*) {
  if (done_) done_();
  return false;
}

}  // namespace cmisc
