#pragma once

#include <cstddef>

#include "hostedremoteaccess/AbHosted.h"
#include "plat/SecureString.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace entVwr {

// What "-autosignin" and "-signInToken" asked for (CFeatureAbAutoSignIn),
// once per process.
struct AutoSignInRequest {
  // Either option was given.
  bool requested = false;
  // The first value after "-autosignin", null when none.
  plat::String first;
  // A second value followed it. That one is a password on the command line:
  // it is never kept, and never used to sign in.
  bool second = false;
  // Read from standard input for "-signInToken"; wiped once used.
  plat::SecureString token;
  // Set once the token was read; the first completed sign-in clears it.
  bool firstSignInPending = false;
};
AutoSignInRequest& autoSignInRequest();

// Starts the automatic sign-in on the turn of the loop after the address
// book started, when the command line asked for one. Which branch really
// signs in is the callback's choice.
class AbAutoSignIn : private plat::Timer::Callback {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // Two values after "-autosignin": the first of them.
    virtual void signInWithPassword(const char* first) = 0;
    virtual void signInWithToken(const char* token) = 0;
    virtual void signInInteractive() = 0;
  };

  explicit AbAutoSignIn(Callback* callback);
  ~AbAutoSignIn() override;
  AbAutoSignIn(const AbAutoSignIn&) = delete;
  AbAutoSignIn& operator=(const AbAutoSignIn&) = delete;

  bool pending() const { return timer_.isRunning(); }

 private:
  bool timerExpired(plat::Timer*) override;

  Callback* callback_;
  plat::Timer timer_;
};

// Tells its callback, once per process, of the first completed sign-in of a
// program started with a sign-in token.
class AbFirstSignIn : private hostedremoteaccess::SignInChangedListener {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual bool wanted() = 0;
    virtual void firstSignIn() = 0;
  };

  AbFirstSignIn(Callback* callback, hostedremoteaccess::AbHosted& account);
  ~AbFirstSignIn() override;
  AbFirstSignIn(const AbFirstSignIn&) = delete;
  AbFirstSignIn& operator=(const AbFirstSignIn&) = delete;

  // Run at every sign-in change and by the owner at "started".
  void check();

 private:
  void signInChanged(bool) override { check(); }

  Callback* callback_;
  hostedremoteaccess::AbHosted& account_;
};

}  // namespace entVwr
