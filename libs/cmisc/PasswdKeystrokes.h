#pragma once

#include <functional>

#include "plat/Timer.h"

namespace vwr {
class CSession;
}

namespace cmisc {

// Types the session's password as key presses, allowed for a while after
// the connection starts (PasswordKeystrokesTime seconds, 0 for ever).
class PasswdKeystrokes : private plat::Timer::Callback {
 public:
  explicit PasswdKeystrokes(vwr::CSession* session) : session_(session) {}
  ~PasswdKeystrokes() override;
  PasswdKeystrokes(const PasswdKeystrokes&) = delete;
  PasswdKeystrokes& operator=(const PasswdKeystrokes&) = delete;

  // Called when the typing window closes.
  void setDoneCallback(std::function<void()> done) { done_ = std::move(done); }
  // Never on a reconnection or without a password; else by
  // PasswordKeystrokesEnable.
  bool mayStart() const;
  void startTimer();
  bool isEnabled() const;
  // Nothing when the password holds a character without a keysym or a
  // control character: half a password is never typed.
  void send();

 private:
  bool timerExpired(plat::Timer* timer) override;

  vwr::CSession* session_;
  std::function<void()> done_;
  plat::Timer timer_{this};
};

}  // namespace cmisc
