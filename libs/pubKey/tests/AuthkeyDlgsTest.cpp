// The key dialogs' registry: each dialog it makes for a session is a
// question to the user, which the session's modules hear of (a listening
// viewer's child then stops timing the server's handshake).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "pubKey/AuthkeyDlgs.h"
#include "vwr/CModule.h"
#include "vwr/CSession.h"

namespace {

// Makes dialogs that do nothing: the test looks only at whether one was made and who was told.
struct ChoiceDlgs : pubKey::AuthkeyChoiceDlgFactory {
  struct Dlg : pubKey::AuthkeyChoiceDlg {
    void show(const pubKey::AuthkeyIdentityList&) override {}
  };
  std::unique_ptr<pubKey::AuthkeyChoiceDlg> create(vwr::CSession*,
                                                   pubKey::AuthkeyChoiceDlgCallback*) override {
    return std::make_unique<Dlg>();
  }
};

// Serves both PIN dialogs and PIN pad notices, as the registry takes a single factory for the two.
struct PinDlgs : pubKey::AuthkeyPinDlgFactory {
  struct Pin : pubKey::AuthkeyPinDlg {
    void showFinalAttempt() override {}
    void setPinLength(int32_t, int32_t) override {}
    void show(const char*, const char*, const char*) override {}
    void showError(const char*, bool) override {}
  };
  struct Pad : pubKey::AuthkeyPadDlg {
    void show(const char*, const char*) override {}
  };
  std::unique_ptr<pubKey::AuthkeyPinDlg> create(vwr::CSession*, pubKey::AuthkeyPinDlgCallback*,
                                                uint8_t) override {
    return std::make_unique<Pin>();
  }
  std::unique_ptr<pubKey::AuthkeyPadDlg> createPad(vwr::CSession*,
                                                   pubKey::AuthkeyPadDlgCallback*) override {
    return std::make_unique<Pad>();
  }
};

// Counts the calls, so that a dialog announced twice fails the test as well as one not announced.
struct Listener : vwr::CModule {
  using CModule::CModule;
  void userAsked() override { asked++; }
  int asked = 0;
};

TEST(AuthkeyDlgs, EachKeyDialogMadeForASessionTellsItsModulesTheUserIsAsked) {
  ChoiceDlgs choices;
  PinDlgs pins;
  // The registry is given the addresses of local objects, so both entries are cleared at the end
  // of the test.
  pubKey::setAuthkeyChoiceDlgFactory(&choices);
  pubKey::setAuthkeyPinDlgFactory(&pins);
  // The PIN dialog appears twice, with the flag 1 for a token and 0 for a key file, because both
  // uses have to be announced.
  const struct {
    const char* what;
    std::function<bool(vwr::CSession*)> make;
  } cases[] = {
      {"the key choice",
       [](vwr::CSession* s) { return pubKey::createAuthkeyChoiceDlg(s, nullptr) != nullptr; }},
      {"a token's PIN",
       [](vwr::CSession* s) { return pubKey::createAuthkeyPinDlg(s, nullptr, 1) != nullptr; }},
      {"a key file's password",
       [](vwr::CSession* s) { return pubKey::createAuthkeyPinDlg(s, nullptr, 0) != nullptr; }},
      {"the PIN pad's notice",
       [](vwr::CSession* s) { return pubKey::createAuthkeyPadDlg(s, nullptr) != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own session and listener, so the count starts from 0 and the expected
    // value is 1 every time.
    auto record = std::make_unique<vwr::ServerRec>();
    record->setField("Host", "here.test");
    vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>(record.release()));
    Listener listener(&session);
    session.registerModule(&listener, true);
    EXPECT_TRUE(c.make(&session));
    EXPECT_EQ(listener.asked, 1);
    // Without a session there is nobody to tell.
    EXPECT_TRUE(c.make(nullptr));
    // Still 1: the dialog made without a session was created but not announced to this listener.
    EXPECT_EQ(listener.asked, 1);
    // The listener is declared after the session and so destroyed before it; it has to be
    // unregistered while both exist.
    session.registerModule(&listener, false);
  }
  pubKey::setAuthkeyChoiceDlgFactory(nullptr);
  pubKey::setAuthkeyPinDlgFactory(nullptr);
}

}  // namespace
