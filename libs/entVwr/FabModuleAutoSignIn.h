#pragma once

#include "entVwr/AbAutoSignIn.h"
#include "entVwr/AbModule.h"

namespace entVwr {

class FabModuleHosted;

// Carries out the automatic sign-in the command line asked for: only a
// sign-in token signs in, and only while nobody is signed in.
class FabModuleAutoSignIn : public AbModule, private AbAutoSignIn::Callback {
 public:
  FabModuleAutoSignIn(AbApp* app, FabModuleHosted* hosted);
  ~FabModuleAutoSignIn() override;

 private:
  void signInWithPassword(const char*) override {}
  void signInWithToken(const char* token) override;
  void signInInteractive() override {}

  FabModuleHosted* hosted_;
  AbAutoSignIn autoSignIn_;
};

// Receives the first sign-in of a program started with a token, and
// declines it: nothing in the main window follows from it.
class FabModuleFirstSignIn : public AbModule, private AbFirstSignIn::Callback {
 public:
  FabModuleFirstSignIn(AbApp* app, FabModuleHosted* hosted);
  ~FabModuleFirstSignIn() override;

  void started() override { firstSignIn_.check(); }

 private:
  bool wanted() override { return false; }
  void firstSignIn() override {}

  AbFirstSignIn firstSignIn_;
};

}  // namespace entVwr
