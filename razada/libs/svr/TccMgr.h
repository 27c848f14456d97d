#pragma once

#include "plat/Timer.h"

namespace plat {
class BoolParameter;
}

namespace svr {

// Brings up the system's permission prompts for posting input and for
// capturing the screen a few seconds after the agent's desktop exists:
// first input, then, once that is granted, capture. The prompts go through
// os::PlatformServices, whose Linux answers have nothing to ask (X11 needs
// no such permission), so there the poll ends at its first turn.
class TccMgr : private plat::Timer::Callback {
 public:
  static constexpr int kPromptDelayMs = 5000;
  static constexpr int kPollMs = 1000;

  // The delays are the defaults but in tests.
  explicit TccMgr(int promptDelayMs = kPromptDelayMs, int pollMs = kPollMs);
  ~TccMgr() override;

  static plat::BoolParameter& showPrivacyPromptParam();

  bool promptPending() const { return promptTimer_.isRunning(); }
  bool polling() const { return pollTimer_.isRunning(); }

 private:
  bool timerExpired(plat::Timer* timer) override;

  int pollMs_;
  plat::Timer promptTimer_;
  plat::Timer pollTimer_;
};

}  // namespace svr
