// The password-store manager following "PasswordStore", and the password
// retriever with a store that fetches its key first and with a locked file
// store.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "StubPasswordStore.h"
#include "ab/PasswordStoreLocal.h"
#include "ab/PasswordStoreSecret.h"
#include "entVwr/PasswdRetriever.h"
#include "entVwr/PasswordStoreMgr.h"
#include "os/PersistentStore.h"
#include "plat/ObfPasswd.h"
#include "plat/Timer.h"

namespace {

using entVwr::PasswordStoreMgr;

// A store that answers once the test lets it.
struct SlowStore : abtest::StubPasswordStore {
  // Callbacks of the prepare calls made before the store was ready, in call order; the size tells
  // a test how often the store was asked to wait.
  std::vector<std::function<void()>> waiting;
  bool ready = false;
  bool get(const char*, plat::SecureString& out) override {
    if (!ready) return false;
    out = plat::SecureString(plat::String("fetched"));
    return true;
  }
  bool prepare(std::function<void()> done) override {
    // True means the key is there and done is not kept. On false, done waits in the list and runs
    // from answer().
    if (ready) return true;
    waiting.push_back(std::move(done));
    return false;
  }
  void answer() {
    // ready is set before the callbacks run, since a callback may go straight back to get or
    // prepare. The list is moved out first, so a callback that queues a new wait cannot change the
    // vector being walked.
    ready = true;
    auto all = std::move(waiting);
    for (auto& f : all) f();
  }
};

struct Calls : entVwr::PasswdRetrieverCallback {
  std::vector<std::string> heard;
  void passwordReady(const vwr::ServerRecPtr& r) override {
    plat::SecureString pw = plat::ObfPasswd::unobfuscate(r->password());
    heard.push_back(pw.isNull() ? "ready without" : std::string("ready ") + pw.c_str());
  }
  void passwordCancelled() override { heard.push_back("cancelled"); }
};

struct Getter : entVwr::MasterPasswordGetter {
  // Nothing is answered here: the test picks a kept callback and calls masterPasswordEntered when
  // it wants to. The pointers are not owned.
  std::vector<Callback*> asked;
  void getMasterPassword(Callback* cb) override { asked.push_back(cb); }
};

struct Mgr : testing::Test {
  plattest::ScratchDir dir;
  os::PersistentStoreFile files{dir.path().c_str()};
  plat::TimerManager timers{true};
  // The parameter is static and outlives a test, so both priorities set in this file are cleared;
  // otherwise a "File" left behind would decide the store of the next test.
  ~Mgr() override {
    PasswordStoreMgr::storeParam().unset(plat::kPriorityPreference);
    PasswordStoreMgr::storeParam().unset(plat::kPriorityPolicy);
  }
  vwr::ServerRecPtr record() {
    vwr::ServerRecPtr r(new vwr::ServerRec);
    r->setHost("h");
    // Saved passwords are looked up by entryName(uuid), so the record needs a uuid before it is
    // used with a store.
    r->ensureUuid();
    return r;
  }
};

TEST_F(Mgr, TheStoreFollowsPasswordStoreAndWaitersAskAgain) {
  PasswordStoreMgr mgr(&files);
  EXPECT_TRUE(dynamic_cast<ab::PasswordStoreSecret*>(&mgr.store())) << "Keychain by default";
  struct W : PasswordStoreMgr::Waiter {
    int woken = 0;
    void storeReady() override { woken++; }
  } w;
  auto slow = std::make_unique<SlowStore>();
  // setStore takes ownership, so s is only borrowed; the test reads it no later than the change of
  // parameter that replaces the store.
  SlowStore* s = slow.get();
  mgr.setStore(std::move(slow));
  EXPECT_FALSE(mgr.prepare(&w));
  EXPECT_FALSE(mgr.prepare(&w)) << "still waiting; asked once";
  EXPECT_EQ(s->waiting.size(), 1u);
  // The parameter replaces the store: the waiter asks the new one.
  PasswordStoreMgr::storeParam().setParam("File", plat::kPriorityPreference);
  // One wake, although prepare was called twice with this waiter.
  EXPECT_EQ(w.woken, 1);
  auto* local = dynamic_cast<ab::PasswordStoreLocal*>(&mgr.store());
  ASSERT_TRUE(local);
  EXPECT_STREQ(local->storeType(), "File");
  EXPECT_TRUE(mgr.prepare(&w));
  // A setting at another priority with the same value keeps the store.
  PasswordStoreMgr::storeParam().setParam("file", plat::kPriorityPolicy);
  // The same address means the same object: "file" and "File" name one store, whatever the case of
  // the letters.
  EXPECT_EQ(&mgr.store(), local);
  // The preference still says "File", so this also shows that the policy outranks it.
  PasswordStoreMgr::storeParam().setParam("Keychain", plat::kPriorityPolicy);
  EXPECT_TRUE(dynamic_cast<ab::PasswordStoreSecret*>(&mgr.store()));

  // A master password given to get unlocks a locked file store first.
  PasswordStoreMgr::storeParam().unset(plat::kPriorityPolicy);
  // With the policy value gone the preference "File" counts again. The store has been replaced
  // since local was last set, so the pointer is fetched anew.
  local = dynamic_cast<ab::PasswordStoreLocal*>(&mgr.store());
  ASSERT_TRUE(local);
  plat::Uuid id;
  plat::Uuid::generate(id);
  // The entry is saved before the store is locked. The three gets below then differ only in the
  // master password they bring: none and "x" throw, "m" unlocks and gives "pw".
  local->set(PasswordStoreMgr::entryName(id).c_str(), "pw");
  local->setMasterPassword(nullptr, "m");
  local->lock();
  plat::SecureString out;
  EXPECT_THROW(mgr.get(id, nullptr, out), ab::MasterPasswordRequiredException);
  EXPECT_THROW(mgr.get(id, "x", out), plat::Exception);
  EXPECT_TRUE(mgr.get(id, "m", out));
  EXPECT_STREQ(out.c_str(), "pw");
  // 36 is the length of a UUID in text form, 32 hex digits and 4 hyphens.
  EXPECT_EQ(PasswordStoreMgr::entryName(id).length(), 36u);
}

TEST_F(Mgr, TheRetrieverWaitsForAStoreThatFetchesItsKey) {
  PasswordStoreMgr mgr(&files);
  auto slow = std::make_unique<SlowStore>();
  SlowStore* s = slow.get();
  mgr.setStore(std::move(slow));
  Calls calls;
  Getter getter;
  {
    entVwr::PasswdRetriever retriever(&mgr);
    // False means the outcome comes later through calls; here it comes from inside s->answer().
    EXPECT_FALSE(retriever.retrieve(record(), &calls, &getter));
    EXPECT_TRUE(retriever.waiting());
    s->answer();
    EXPECT_EQ(calls.heard, (std::vector<std::string>{"ready fetched"}));
    EXPECT_FALSE(retriever.waiting());
    EXPECT_TRUE(getter.asked.empty());
    // Gone while waiting: nothing calls it later.
    s->ready = false;
    EXPECT_FALSE(retriever.retrieve(record(), &calls, &getter));
  }
  // The store still holds the callback of the second request and runs it now, after the retriever
  // was destroyed; heard must stay at its one entry.
  s->answer();
  EXPECT_EQ(calls.heard.size(), 1u);
}

TEST_F(Mgr, TheRetrieverAsksForTheMasterPasswordOfALockedFileStore) {
  PasswordStoreMgr::storeParam().setParam("File", plat::kPriorityPreference);
  PasswordStoreMgr mgr(&files);
  // The cast is to a reference, so a wrong store type throws std::bad_cast instead of giving a
  // null pointer to check.
  auto& local = dynamic_cast<ab::PasswordStoreLocal&>(mgr.store());
  vwr::ServerRecPtr r = record();
  local.set(PasswordStoreMgr::entryName(r->uuid).c_str(), "saved");
  local.setMasterPassword(nullptr, "m");
  local.lock();
  Calls calls;
  Getter getter;
  entVwr::PasswdRetriever retriever(&mgr);
  EXPECT_FALSE(retriever.retrieve(r, &calls, &getter));
  ASSERT_EQ(getter.asked.size(), 1u);
  // A wrong master password returns false and leaves the question open: the same callback takes
  // the next try, and calls hears nothing yet.
  EXPECT_FALSE(getter.asked[0]->masterPasswordEntered("wrong"));
  EXPECT_TRUE(calls.heard.empty());
  EXPECT_TRUE(getter.asked[0]->masterPasswordEntered("m"));
  EXPECT_EQ(calls.heard, (std::vector<std::string>{"ready saved"}));
  // A record with nothing saved is ready at once, locked or not.
  EXPECT_TRUE(retriever.retrieve(record(), &calls, &getter));
  local.lock();
  // The copy keeps the uuid, so it names the same saved entry, while clearPassword removes the
  // password already in the record; the retriever then has to go to the locked store again.
  vwr::ServerRecPtr again(new vwr::ServerRec(*r));
  again->clearPassword();
  EXPECT_FALSE(retriever.retrieve(again, &calls, &getter));
  ASSERT_EQ(getter.asked.size(), 2u);
  // A null master password is the user giving up: the answer is accepted, and the caller hears
  // "cancelled" instead of "ready".
  EXPECT_TRUE(getter.asked[1]->masterPasswordEntered(nullptr));
  EXPECT_EQ(calls.heard.back(), "cancelled");
}

}  // namespace
