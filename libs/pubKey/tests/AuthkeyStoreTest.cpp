// The combined key store over two stores of the test's own: which identity
// signs, when the choice dialog shows and what a cancel leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pubKey/AuthkeyStore.h"

namespace {

// A store whose identities match every request; it records what it signs.
struct NamedStore : pubKey::AuthkeyIdentityStore {
  explicit NamedStore(std::vector<std::string> names) : names(std::move(names)) {}
  void discoverKeys(const char*, pubKey::KeyHashList&) override {}
  void cancel() override { cancels++; }
  void listKeys(std::vector<pubKey::AuthkeyListEntry>&) override {}
  // Ignores the requested hashes, which lets the tests pass an empty list. Each identity names
  // this store as its own, so the combined store can hand the chosen one back to useIdentity here.
  void findIdentities(const pubKey::KeyHashList&, pubKey::AuthkeyIdentityList& out) override {
    for (const std::string& n : names) {
      auto* id = new pubKey::AuthkeyIdentity();
      id->name = plat::String(n.c_str());
      id->store = this;
      out.emplace_back(id);
    }
  }
  // Only records the name and sends no signature, so the callback's count changes through declines
  // alone.
  void useIdentity(pubKey::AuthkeyIdentityPtr identity, pubKey::PubkeyPromptCallback*) override {
    used.push_back(identity->name.c_str());
  }
  std::vector<std::string> names;
  std::vector<std::string> used;
  int cancels = 0;
};

struct Callback : pubKey::PubkeyPromptCallback {
  void keysDiscovered(pubKey::KeyHashList, const char*) override {}
  void signatureReady(const pubKey::AuthPublicKey* key, int32_t type,
                      const plat::MBuf& sig) override {
    // A decline is all three together: no key, type -1 and an empty signature. Any other answer
    // leaves the count as it is.
    declined += !key && type == -1 && sig.size() == 0;
  }
  void dataToSign(const char*, plat::MBuf&) override {}
  bool isSignatureTypeSupported(int32_t) override { return true; }
  int declined = 0;
};

// The choice dialog: the names it was shown; the test answers for the user.
struct Dialogs : pubKey::AuthkeyChoiceDlgFactory {
  // The constructor and destructor keep open equal to the number of dialogs alive, which shows
  // when the combined store lets go of one.
  struct Dlg : pubKey::AuthkeyChoiceDlg {
    Dlg(Dialogs* owner, pubKey::AuthkeyChoiceDlgCallback* cb) : owner(owner), cb(cb) {
      owner->open++;
    }
    ~Dlg() override { owner->open--; }
    void show(const pubKey::AuthkeyIdentityList& ids) override {
      owner->shown.clear();
      for (const auto& id : ids) owner->shown.push_back(id->name.c_str());
      // The identities and the callback are copied to the owner, so the test can answer after show
      // has returned.
      owner->ids = ids;
      owner->last = cb;
    }
    Dialogs* owner;
    pubKey::AuthkeyChoiceDlgCallback* cb;
  };
  std::unique_ptr<pubKey::AuthkeyChoiceDlg> create(vwr::CSession*,
                                                   pubKey::AuthkeyChoiceDlgCallback* cb) override {
    return std::make_unique<Dlg>(this, cb);
  }
  std::vector<std::string> shown;
  pubKey::AuthkeyIdentityList ids;
  pubKey::AuthkeyChoiceDlgCallback* last = nullptr;
  int open = 0;
};

// The combined store with its two parts. Ownership of the parts moves into store, so the plain
// pointers are taken before the move and are valid as long as store is.
struct Multi {
  Multi(std::vector<std::string> files, std::vector<std::string> tokens) {
    auto f = std::make_unique<NamedStore>(std::move(files));
    auto t = std::make_unique<NamedStore>(std::move(tokens));
    fileStore = f.get();
    tokenStore = t.get();
    store = std::make_unique<pubKey::AuthkeyStoreMulti>(std::move(f), std::move(t));
    pubKey::setAuthkeyChoiceDlgFactory(&dialogs);
  }
  ~Multi() { pubKey::setAuthkeyChoiceDlgFactory(nullptr); }
  // Declared before store and so destroyed after it: a dialog still open when the store goes
  // counts itself down in this object.
  Dialogs dialogs;
  NamedStore* fileStore;
  NamedStore* tokenStore;
  std::unique_ptr<pubKey::AuthkeyStoreMulti> store;
  Callback cb;
};

TEST(AuthkeyStoreMulti, NoIdentityAnswersFalseAndOneSignsWithoutADialog) {
  Multi none({}, {});
  EXPECT_FALSE(none.store->authenticate({}, &none.cb));
  EXPECT_EQ(none.dialogs.open, 0);
  // Its constructor registers its own dialogs in place of those of the first Multi, so the count
  // checked below is the right one.
  Multi one({}, {"token key"});
  EXPECT_TRUE(one.store->authenticate({}, &one.cb));
  EXPECT_EQ(one.dialogs.open, 0);
  EXPECT_EQ(one.tokenStore->used, std::vector<std::string>{"token key"});
}

// Sorting happens within each store, not over the whole list: "alpha token" comes after "zeta
// file" because the profile's files go first. Index 2 is therefore the first token identity.
TEST(AuthkeyStoreMulti, TheProfilesIdentitiesComeFirstEachSortedByName) {
  Multi m({"zeta file", "beta file"}, {"alpha token", "delta token"});
  EXPECT_TRUE(m.store->authenticate({}, &m.cb));
  EXPECT_EQ(m.dialogs.shown,
            (std::vector<std::string>{"beta file", "zeta file", "alpha token", "delta token"}));
  // The user picks the first token identity: its store signs.
  m.dialogs.last->identityChosen(true, m.dialogs.ids[2]);
  EXPECT_EQ(m.tokenStore->used, std::vector<std::string>{"alpha token"});
  EXPECT_TRUE(m.fileStore->used.empty());
  EXPECT_EQ(m.dialogs.open, 0) << "the dialog goes once chosen";
}

TEST(AuthkeyStoreMulti, ACancelledChoiceDeclinesAndACancelWhileOpenCallsNothing) {
  Multi m({"a"}, {"b"});
  ASSERT_TRUE(m.store->authenticate({}, &m.cb));
  // The user closes the dialog without choosing, which reaches the method as one decline.
  m.dialogs.last->identityChosen(false, pubKey::AuthkeyIdentityPtr());
  EXPECT_EQ(m.cb.declined, 1);

  // The same store can be asked again after a declined choice. This time the cancel comes from the
  // program, so the dialog goes, both stores are cancelled once and the count of declines stays at
  // 1.
  ASSERT_TRUE(m.store->authenticate({}, &m.cb));
  EXPECT_EQ(m.dialogs.open, 1);
  m.store->cancel();
  EXPECT_EQ(m.dialogs.open, 0);
  EXPECT_EQ(m.fileStore->cancels, 1);
  EXPECT_EQ(m.tokenStore->cancels, 1);
  EXPECT_EQ(m.cb.declined, 1) << "no callback after a cancel";
}

TEST(AuthkeyStoreMulti, WithoutAChoiceDialogSeveralIdentitiesFailClearly) {
  // Two identities are needed, since a single one would be used without a dialog. The factory is
  // removed after the constructor, which registers it.
  Multi m({"a"}, {"b"});
  pubKey::setAuthkeyChoiceDlgFactory(nullptr);
  try {
    m.store->authenticate({}, &m.cb);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "No AuthkeyChoiceDlgFactory");
  }
}

}  // namespace
