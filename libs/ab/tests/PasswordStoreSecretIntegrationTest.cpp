// The "Keychain" store against a real Secret Service (gnome-keyring on a
// private session bus): the app password's item as secret-tool sees it, a
// collection locked over D-Bus, the item deleted or replaced behind the
// store's back, another collection, and no Secret Service at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "SecretServiceSession.h"
#include "ab/PasswordStoreSecret.h"
#include "io/IoRunLoopManager.h"
#include "os/PersistentStore.h"
#include "plat/Json.h"

namespace {

using ab::PasswordStoreSecret;
using Status = PasswordStoreSecret::Status;

const char kName[] = "0b2f9a4e-4c1d-4e3b-9a52-7d1c2b3a4f50";

// Members are destroyed in reverse order, so the loop goes first and the bus session last. files
// takes dir's path when it is built, so dir must stay above it. session is null until start() has
// run, which is why each test calls start() before anything else.
struct SecretStore : testing::Test {
  std::unique_ptr<io::test::SecretServiceSession> session;
  plattest::ScratchDir dir;
  os::PersistentStoreFile files{dir.path().c_str()};
  io::IoRunLoopManager loop;

  // The parameter is reached through a static accessor and outlives the fixture. Unsetting it here
  // also covers a test that an ASSERT ended early, so no later test inherits its collection.
  ~SecretStore() override { PasswordStoreSecret::keychainParam().unset(plat::kPriorityPreference); }

  bool start(bool withService = true) {
    // With false there is a bus but no Secret Service on it. A session that is not ready makes the
    // test skip, not fail.
    session = std::make_unique<io::test::SecretServiceSession>(withService);
    return session->ready();
  }
  // Runs the loop (and its timers) until done, 20 s at most.
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The sleep comes only when the loop reports nothing done, so waiting for the service does
      // not keep a core busy.
      if (!loop.iterate(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more pass lets work queued by the last turn run. With a condition that is true from the
    // start, this is the only pass made.
    loop.iterate(false);
    return true;
  }
  // ASSERT_TRUE leaves only this helper, so after a timeout the test body still goes on to its own
  // checks.
  void settle(PasswordStoreSecret& s) {
    ASSERT_TRUE(runUntil([&] { return s.idle(); })) << "the store's calls to the Secret Service";
  }
  // prepare, then get within the turn it answers in.
  std::string read(PasswordStoreSecret& s, const char* name) {
    // Shared: an answer that never came must not write into a gone frame.
    auto value = std::make_shared<std::string>("<not ready>");
    // The name is copied into a string because the answer may run in a later turn of the loop.
    auto answer = [&s, value, name = std::string(name)] {
      plat::SecureString pw;
      *value = s.get(name.c_str(), pw) ? pw.c_str() : "<none>";
    };
    if (s.prepare(answer))
      answer();
    else
      EXPECT_TRUE(runUntil([&] { return *value != "<not ready>"; })) << "prepare's answer";
    return *value;
  }
  std::string file() { return plattest::readFile(dir / "passwords.json"); }
  // secret-tool reads the keyring from its own process, so this shows what was really stored there
  // and not what a store object remembers. No item gives an empty string.
  std::string appPassword() {
    return session
        ->secretTool({"lookup", "service", PasswordStoreSecret::kService, "account",
                      PasswordStoreSecret::kAccount})
        .out;
  }
  // The app password items of a collection, as D-Bus object paths.
  std::string itemsIn(const char* collection) {
    // The collection is part of the object path asked, so an item in another collection is not
    // found. timeout ends a call that hangs.
    return session
        ->run(std::string("timeout 20 gdbus call --session -d org.freedesktop.secrets -o "
                          "/org/freedesktop/secrets/collection/") +
              collection +
              " -m org.freedesktop.Secret.Collection.SearchItems \"{'service': "
              "'tolmarviewer://', 'account': 'Tolmar Viewer'}\"")
        .out;
  }
};

TEST_F(SecretStore, TheFirstPasswordMakesTheAppPasswordAndLaterStoresReadIt) {
  if (!start()) GTEST_SKIP() << "no private session bus (dbus-daemon, gnome-keyring)";
  {
    PasswordStoreSecret s(&files);
    EXPECT_TRUE(s.canKeep()) << "not asked yet, with a session bus";
    s.set(kName, "first secret");
    // set returns before the service has answered. Status, keyring and file are settled only once
    // the store is idle.
    settle(s);
    EXPECT_EQ(s.status(), Status::kReady);
    EXPECT_TRUE(s.canKeep());
  }
  const std::string app = appPassword();
  // Fifteen of the 16 bytes make five groups of three, or 20 characters; the last byte gives two
  // more and "==", so 24 in all with the padding at index 22.
  EXPECT_EQ(app.size(), 24u) << "16 random bytes in Base64";
  EXPECT_EQ(app.substr(22), "==");
  const std::string listed =
      session->secretTool({"search", "--all", "service", PasswordStoreSecret::kService}).out;
  EXPECT_NE(listed.find("label = Tolmar Viewer password storage"), std::string::npos) << listed;
  EXPECT_NE(itemsIn("login").find("/collection/login/"), std::string::npos);
  const std::string text = file();
  EXPECT_NE(text.find("\"storeType\":\"Keychain\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"masterPublic\":\"1$1$$20"), std::string::npos) << text;
  // The name may stand in the file, but the password must not appear there in plain text.
  EXPECT_EQ(text.find("first secret"), std::string::npos);

  // The first store is gone by now, so this one has only the file and the keyring to work from.
  PasswordStoreSecret again(&files);
  plat::SecureString pw;
  EXPECT_FALSE(again.get(kName, pw)) << "not before prepare has fetched the app password";
  EXPECT_EQ(read(again, kName), "first secret");
  EXPECT_EQ(read(again, "missing"), "<none>");
  // The key lives for one turn of the loop.
  runUntil([] { return true; });
  // This is why a get belongs inside prepare's answer: one turn later the key has been dropped and
  // has to be fetched again.
  EXPECT_FALSE(again.inner().isUnlocked());
  // A second password reuses the item.
  again.set("second", "zwei");
  settle(again);
  EXPECT_EQ(appPassword(), app);
  EXPECT_EQ(read(again, "second"), "zwei");
  // clear(false) keeps the item and the key; clear(true) deletes both.
  again.clear(false);
  // masterPublic has to stay as long as the item does, since later passwords are sealed with the
  // same app password.
  EXPECT_NE(file().find("masterPublic"), std::string::npos);
  EXPECT_EQ(appPassword(), app);
  again.clear(true);
  settle(again);
  EXPECT_EQ(appPassword(), "");
  EXPECT_EQ(file(), "");
}

TEST_F(SecretStore, AMissingOrForeignAppPasswordSealsNothingNewUntilTheStoreIsReset) {
  if (!start()) GTEST_SKIP() << "no private session bus (dbus-daemon, gnome-keyring)";
  {
    PasswordStoreSecret s(&files);
    s.set(kName, "kept");
    settle(s);
  }
  // The whole text is kept, so the comparison below catches any rewrite, even one that leaves the
  // old password readable.
  const std::string sealed = file();
  // The cases build on each other: the first removes the item and the second puts a wrong one in
  // its place. Neither brings the real app password back.
  struct Case {
    const char* what;
    std::function<void()> change;
    Status status;
    const char* log;
  } cases[] = {
      {"deleted",
       [&] {
         session->secretTool({"clear", "service", PasswordStoreSecret::kService, "account",
                              PasswordStoreSecret::kAccount});
       },
       Status::kNoAppPassword, "The keyring holds no app password"},
      {"replaced",
       [&] {
         // The attributes are the same as the store's own, so the item is found and only its
         // content is wrong. That separates kMismatch from kNoAppPassword.
         session->secretTool({"store", "--label=other", "service", PasswordStoreSecret::kService,
                              "account", PasswordStoreSecret::kAccount},
                             "not the app password");
       },
       Status::kMismatch, "Unable to use app password from keychain: Password mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The capture starts before the store is built, so it also sees what the constructor may log.
    plat::test::LogCapture logs("PasswordStoreSecret", 0);
    PasswordStoreSecret s(&files);
    EXPECT_EQ(read(s, kName), "<none>");
    EXPECT_EQ(s.status(), c.status);
    EXPECT_FALSE(s.canKeep()) << "the prompt does not offer to remember";
    // set reports no failure to its caller; the unchanged file and the last log line are the signs
    // that the password was dropped.
    s.set("new", "never sealed to a lost key");
    settle(s);
    EXPECT_EQ(file(), sealed);
    bool logged = false;
    for (const std::string& l : logs.lines()) logged |= l.find(c.log) != std::string::npos;
    EXPECT_TRUE(logged) << c.log;
    EXPECT_NE(logs.lines().back().find("1 new saved password is not kept"), std::string::npos)
        << logs.lines().back();
  }
  // Forgetting them starts again with a new app password.
  PasswordStoreSecret s(&files);
  // The foreign item is still in the keyring here. Without this clear, the set below would be
  // dropped just as in the cases above.
  s.clear(true);
  s.set("new", "after the reset");
  settle(s);
  EXPECT_EQ(s.status(), Status::kReady);
  EXPECT_EQ(read(s, "new"), "after the reset");
  // The foreign text has 20 characters, so a length of 24 shows that a new app password took its
  // place.
  EXPECT_EQ(appPassword().size(), 24u);
}

TEST_F(SecretStore, ALockedCollectionKeepsThePasswordsUnreadAndTheFileAsItIs) {
  if (!start()) GTEST_SKIP() << "no private session bus (dbus-daemon, gnome-keyring)";
  {
    PasswordStoreSecret s(&files);
    s.set(kName, "kept");
    settle(s);
  }
  const std::string sealed = file();
  // The lock comes after the first store is gone, so the next one cannot profit from a key fetched
  // earlier.
  ASSERT_TRUE(session->lock("login"));
  PasswordStoreSecret s(&files);
  EXPECT_EQ(read(s, kName), "<none>");
  EXPECT_EQ(s.status(), Status::kLocked);
  // Locked differs from missing or mismatched: the right app password may still be there, so
  // remembering stays on offer although this save is not written.
  EXPECT_TRUE(s.canKeep()) << "a save asks to unlock again";
  s.set("new", "not now");
  settle(s);
  EXPECT_EQ(file(), sealed);
}

TEST_F(SecretStore, PasswordKeychainNamesACollectionAlias) {
  if (!start()) GTEST_SKIP() << "no private session bus (dbus-daemon, gnome-keyring)";
  struct Case {
    const char* value;
    const char* collection;
    const char* log;  // null: none
  } cases[] = {
      {"session", "session", nullptr},
      {"$QTM_TEST_ALIAS", "session", nullptr},
      {"nosuch", "login", "no collection nosuch; using the default one"},
      {"/home/me/Library/Keychains/work.keychain", "login", "only collection aliases"},
  };
  // Set before the parameter and the store, so the variable is there whenever "$QTM_TEST_ALIAS" is
  // expanded to "session".
  setenv("QTM_TEST_ALIAS", "session", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PasswordStoreSecret::keychainParam().setParam(c.value, plat::kPriorityPreference);
    plat::test::LogCapture logs("PasswordStoreSecret", 0);
    PasswordStoreSecret s(&files);
    s.clear(true);
    // Each case saves its own value as the password, so a result left from the case before would
    // not pass the read below.
    s.set(kName, c.value);
    settle(s);
    EXPECT_EQ(s.status(), Status::kReady);
    EXPECT_EQ(read(s, kName), c.value);
    EXPECT_NE(itemsIn(c.collection).find(std::string("/collection/") + c.collection + "/"),
              std::string::npos);
    // A null log demands complete silence. Otherwise the explanation must be the first line, ahead
    // of other messages.
    if (c.log) {
      ASSERT_FALSE(logs.lines().empty());
      EXPECT_NE(logs.lines()[0].find(c.log), std::string::npos) << logs.lines()[0];
    } else {
      EXPECT_TRUE(logs.lines().empty()) << logs.lines()[0];
    }
    s.clear(true);
    settle(s);
    // Two cases in a row use the same collection, so an item left here would let the next one pass
    // without creating its own.
    EXPECT_EQ(appPassword(), "");
  }
  unsetenv("QTM_TEST_ALIAS");
}

TEST_F(SecretStore, WithoutASecretServiceNothingIsReadOrWrittenAndNothingFallsBack) {
  if (!start(false)) GTEST_SKIP() << "no private session bus (dbus-daemon)";
  // A file sealed while the service ran.
  {
    // The local store writes a file of the same store type without needing the service. It gives
    // the tests below something sealed that must not change.
    ab::PasswordStoreLocal inner(&files, "Keychain", 1, 0);
    inner.setMasterPassword(nullptr, "app password of old");
    inner.set(kName, "kept");
  }
  const std::string sealed = file();
  // Nothing was asked of this store either, yet the answer is no; with the service on the bus a
  // fresh store says yes.
  EXPECT_FALSE(PasswordStoreSecret(&files).canKeep())
      << "a bus without the service: the first prompt does not offer to remember";
  plat::test::LogCapture logs("PasswordStoreSecret", 0);
  PasswordStoreSecret s(&files);
  EXPECT_EQ(read(s, kName), "<none>");
  EXPECT_EQ(s.status(), Status::kNoService);
  EXPECT_FALSE(s.canKeep()) << "the prompt does not offer to remember";
  s.set("new", "never in the reversible form");
  settle(s);
  EXPECT_EQ(file(), sealed);
  bool said = false;
  for (const std::string& l : logs.lines())
    said |= l.find("Saved passwords are unavailable: no Secret Service") != std::string::npos;
  EXPECT_TRUE(said);

  // An empty store writes nothing at all.
  s.clear(true);
  s.set("new", "never in the reversible form");
  settle(s);
  EXPECT_EQ(file(), "");

  // No session bus: answered at once.
  io::test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  // D-Bus libraries can also find the bus through a socket in the runtime folder, so clearing the
  // address alone might not be enough.
  io::test::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  PasswordStoreSecret none(&files);
  EXPECT_FALSE(none.canKeep()) << "without a session bus, before anything was asked";
  none.set("x", "y");
  // There is no settle here on purpose: without a bus no call may be left waiting.
  EXPECT_TRUE(none.idle());
  EXPECT_EQ(none.status(), Status::kNoService);
  EXPECT_EQ(file(), "");
}

}  // namespace
