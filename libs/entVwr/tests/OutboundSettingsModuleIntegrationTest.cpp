// The address book's settings module with real stores in a scratch profile:
// the master-password prompt, the master password on the file store, the
// forgetting of sensitive data and the viewer's settings bridge.
#include <errno.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessWindows.h"
#include "ScratchDir.h"
#include "SecretServiceSession.h"
#include "SettingsTranscripts.h"
#include "TestLocales.h"
#include "ab/PasswordStoreLocal.h"
#include "ab/PasswordStoreSecret.h"
#include "entVwr/AbApp.h"
#include "entVwr/AbModules.h"
#include "entVwr/FabModuleOutboundSettings.h"
#include "entVwr/OrrinAbApp.h"
#include "entVwr/OrrinMasterPassword.h"
#include "entVwr/PasswordStoreMgr.h"
#include "io/FdManager.h"
#include "os/AppInfo.h"
#include "os/PersistentStore.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/File.h"
#include "qvutil/ConfigStore.h"

namespace {

using entVwr::AbApp;
using entVwr::FabModuleOutboundSettings;
using entVwr::OrrinAbApp;
using V = ztw::DataTypesVariant;
using Reply = ztw::test::DecodedReply;

// Both the password prompt and the settings module answer a wrong master password with this exact
// text, so the tests compare whole strings against it.
const char kIncorrect[] = "Incorrect master password.";

// Builds the argument of "changeMaster", a map keyed by strings. A first master password is asked
// for with needsOld false and an empty oldPass; a change passes true and the current password.
V changeArgs(bool needsOld, const char* oldPass, const char* newPass) {
  V::Map m;
  m.emplace(V("needsOld"), V(needsOld));
  m.emplace(V("oldPass"), V(oldPass));
  m.emplace(V("newPass"), V(newPass));
  return V(std::move(m));
}

// Files whose saves fail while asked to, as on a full disk; the hooks run
// before the first load or save that follows their setting.
struct FlakyFiles : os::PersistentStoreFile {
  using os::PersistentStoreFile::PersistentStoreFile;
  // Stays in force until the test clears it, unlike the hooks, which are used up by one call.
  bool failSaves = false;
  std::function<void()> beforeLoad, beforeSave;
  bool load(const char* key, plat::MBuf& data) override {
    // The hook is taken out of its slot before it runs, so it fires once and a load made from
    // inside it would not start it again.
    if (auto hook = std::exchange(beforeLoad, nullptr)) hook();
    return os::PersistentStoreFile::load(key, data);
  }
  void save(const char* key, const plat::MBuf& data) override {
    // The hook comes before the failure check, so it runs even when the save is then refused.
    if (auto hook = std::exchange(beforeSave, nullptr)) hook();
    // Thrown before the base class is reached, so the file on disk keeps its old contents. ENOSPC
    // gives the "No space left on device" text that the move test looks for in the reply.
    if (failSaves) throw plat::SystemException("write", ENOSPC);
    os::PersistentStoreFile::save(key, data);
  }
};

// The user's configuration file, whose saves throw while asked to: the
// settings saver that switches PasswordStore fails with it.
struct FlakyConfig : qvutil::ConfigStoreFile {
  using qvutil::ConfigStoreFile::ConfigStoreFile;
  // kFailOnce lets a test fail the save that makes a switch and still let the save that undoes it
  // through; kFailAlways fails both.
  enum { kSaves, kFailOnce, kFailAlways } mode = kSaves;
  void saveAll(plat::Configuration* config, int priority,
               const std::vector<plat::String>& removed = {}) override {
    if (mode != kSaves) {
      // The mode is changed before the throw, since nothing after the throw would run; the next
      // save then goes to the base class.
      if (mode == kFailOnce) mode = kSaves;
      throw plat::Exception("The settings file is read-only");
    }
    qvutil::ConfigStoreFile::saveAll(config, priority, removed);
  }
};

// The configuration store names the user's file after the program.
struct AppName {
  // The name is global to the process, so the destructor blanks it again and later tests do not
  // inherit it.
  AppName() { os::setAppInfo("qtmconnect", "Tessaly", nullptr, nullptr, nullptr); }
  ~AppName() { os::setAppInfo("", nullptr, nullptr, nullptr, nullptr); }
};

// Member order matters here. The program name is set before the configuration store that derives a
// file name from it, and the scratch folder exists before the stores that point into it.
// Destruction runs the other way round.
struct Module : testing::Test {
  AppName name;
  loctest::LocaleParamScope english{"en_US"};
  io::FdSelectManager loop;
  ztw::test::HeadlessWindows w;
  plattest::ScratchDir dir;
  // A member only so that the folder is made during initialisation, ahead of configFiles, which is
  // given its path.
  bool folders = plat::mkDirs((dir / "config.d").c_str());
  FlakyFiles files{(dir / "config").c_str()};
  // No option hands this store to the application; the tests rely on the settings module's saves
  // ending up here, where mode can make them throw.
  FlakyConfig configFiles{nullptr, nullptr, (dir / "config.d").c_str()};
  std::unique_ptr<OrrinAbApp> app;

  Module() {
    os::initSocketLayer();
    // Chosen before the application is built, so that it starts on the file store and store() can
    // cast to it. The Moves tests undo this to get the keyring.
    entVwr::PasswordStoreMgr::storeParam().setParam("File", plat::kPriorityPreference);
    AbApp::Options o;
    o.storeFolder = plat::String((dir / "ViewerStore").c_str());
    o.labelFolder = plat::String((dir / "LabelStore").c_str());
    o.makeModules = [](AbApp* a) { entVwr::createAbModules(a); };
    // A plain pointer to the fixture's member, so the application has to be gone before files is.
    o.passwordFiles = &files;
    app = std::make_unique<OrrinAbApp>(std::move(o));
  }
  ~Module() override {
    // The application goes first, while the files and windows it uses still exist and before the
    // parameters below change. These parameters outlive the fixture, so a value left set would
    // carry over into the next test.
    app.reset();
    entVwr::PasswordStoreMgr::storeParam().unset(plat::kPriorityPreference);
    entVwr::PasswordStoreMgr::storeParam().unset(5);
    ab::PasswordStoreLocal::masterTimeoutParam().unset(plat::kPriorityPreference);
  }
  // Asks the application afresh at each call, because setting or removing a master password can
  // replace the store. The cast to a reference throws std::bad_cast if the keyring is in use.
  ab::PasswordStoreLocal& store() {
    return dynamic_cast<ab::PasswordStoreLocal&>(app->passwords().store());
  }
  Reply call(const char* channel, const char* method, const V& args = V()) {
    return ztw::test::decodeReply(w.main.call(channel, method, args).reply);
  }
  Reply outbound(const char* method, const V& args = V()) {
    return call(FabModuleOutboundSettings::kOutboundCb, method, args);
  }
  // Flattens a reply to {success, error text} for comparison in one step. A channel error becomes
  // {false, "(error reply) ..."}, which cannot be mistaken for a refusal by the module, and a map
  // without "error" gives "".
  static std::pair<bool, std::string> result(const Reply& r) {
    if (r.kind != Reply::kSuccess) return {false, "(error reply) " + r.message};
    const V::Map& m = r.result.getMap();
    auto e = m.find(V("error"));
    return {m.at(V("success")).getBool(), e == m.end() ? "" : e->second.getString().get()};
  }
  std::string passwordsFile() { return plattest::readFile(dir / "config/passwords.json"); }
  // The saved password of an entry, read afresh from the file with the
  // master password when given; "" for none.
  std::string readBack(const char* name, const char* master = nullptr) {
    // A second store over the same files shows what was really written, not what the application's
    // store holds in memory. With a master password that no longer fits, the helper throws
    // plat::Exception.
    ab::PasswordStoreLocal fresh(&files, "File", 0, -1);
    if (master) fresh.checkMasterPassword(master);
    plat::SecureString pw;
    return fresh.get(name, pw) ? pw.c_str() : "";
  }
  // The last "updateUiResult" the page heard.
  V lastUpdate() {
    // The channel carries other methods too, so the search runs backwards for the newest update.
    // Without one the result is an empty variant, so callers that read it as a map need an update
    // to have been sent first.
    auto sent = w.received(0, FabModuleOutboundSettings::kOutbound);
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == "updateUiResult") return it->second;
    return V();
  }
  // Nothing the page was sent holds the text.
  void neverSent(const char* secret) {
    // Looks for the text in the raw bytes of every message recorded from the main window, whatever
    // its channel or method. The record covers the whole test, so calling this at the end is
    // enough.
    const std::string needle(secret);
    for (const auto& s : w.main.sent())
      EXPECT_EQ(std::string(s.bytes.begin(), s.bytes.end()).find(needle), std::string::npos)
          << s.channel;
  }
};

// Stands in for whoever needs the master password and notes each answer in order, with a null
// pointer noted as "(cancelled)".
struct Asking : entVwr::MasterPasswordGetter::Callback {
  std::vector<std::string> heard;
  bool masterPasswordEntered(const char* password) override {
    heard.push_back(password ? password : "(cancelled)");
    // The return value decides whether the prompt ends: true for a cancel or "right", false for
    // anything else, which keeps the question open.
    return !password || std::string(password) == "right";
  }
};

TEST_F(Module, ThePromptAsksAgainAfterAWrongPasswordAndACancelEndsIt) {
  entVwr::OrrinGetMasterPassword prompt;
  const char* cb = entVwr::OrrinGetMasterPassword::kCallbackChannel;
  // Nothing asked: the answer is the channel's error.
  EXPECT_EQ(call(cb, "masterPasswordRes", V("right")).kind, Reply::kError);

  Asking asking;
  prompt.getMasterPassword(&asking);
  auto asked = w.received(0, entVwr::OrrinGetMasterPassword::kChannel);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "getMasterPassword");
  EXPECT_STREQ(asked[0].second.getString().get(),
               "Enter the master password to use remembered passwords:");
  // With "wrong" the page gets {false, "Incorrect master password."} and the prompt goes on
  // waiting; "right" then gives {true, ""} and ends it. The second step needs no new request,
  // because the first left the question open.
  struct Step {
    V typed;
    bool success;
    bool stillWaiting;
  } steps[] = {{V("wrong"), false, true}, {V("right"), true, false}};
  for (const Step& s : steps) {
    EXPECT_EQ(result(call(cb, "masterPasswordRes", s.typed)),
              std::make_pair(s.success, std::string(s.success ? "" : kIncorrect)));
    EXPECT_EQ(prompt.waiting(), s.stillWaiting);
  }
  prompt.getMasterPassword(&asking);
  // An empty variant is the page's cancel. It is answered as a success without error text, since
  // the exchange itself went well.
  EXPECT_EQ(result(call(cb, "masterPasswordRes", V())), std::make_pair(true, std::string()));
  EXPECT_FALSE(prompt.waiting());
  EXPECT_EQ(asking.heard, (std::vector<std::string>{"wrong", "right", "(cancelled)"}));

  // A second request cancels the first: each hears once.
  Asking first, second;
  // The first request is still unanswered when the second arrives, so it has to be released with a
  // cancel; the second hears nothing until the page answers.
  prompt.getMasterPassword(&first);
  prompt.getMasterPassword(&second);
  EXPECT_EQ(first.heard, (std::vector<std::string>{"(cancelled)"}));
  EXPECT_TRUE(second.heard.empty());
  neverSent("right");
  neverSent("wrong");
}

TEST_F(Module, AMasterPasswordIsSetChangedAndRemovedOnTheFileStore) {
  // Saved while there is no master password, so that the first "changeMaster" has an existing
  // plain entry to seal.
  store().set("entry-a", "secret-a");
  ASSERT_NE(passwordsFile().find("entry-a"), std::string::npos);

  EXPECT_EQ(outbound("requestUpdateUi").kind, Reply::kSuccess);
  EXPECT_FALSE(lastUpdate().getMap().at(V("masterPasswordSet")).getBool());

  // First master password over the plain entries.
  EXPECT_EQ(result(outbound("changeMaster", changeArgs(false, "", "m1"))),
            std::make_pair(true, std::string()));
  // The "masterPublic" text in the file is how these tests tell that a master password is set;
  // once it is removed or forgotten the text must be gone.
  EXPECT_NE(passwordsFile().find("masterPublic"), std::string::npos);
  EXPECT_EQ(readBack("entry-a", "m1"), "secret-a");
  EXPECT_TRUE(lastUpdate().getMap().at(V("masterPasswordSet")).getBool());

  // Wrong old password: nothing changes.
  const std::string sealed = passwordsFile();
  // Compared with a snapshot of the whole file, so a refusal that still rewrote or resealed an
  // entry would show up.
  EXPECT_EQ(result(outbound("changeMaster", changeArgs(true, "nope", "m2"))),
            std::make_pair(false, std::string(kIncorrect)));
  EXPECT_EQ(passwordsFile(), sealed);
  // A first password again over sealed entries is refused too.
  EXPECT_EQ(result(outbound("changeMaster", changeArgs(false, "", "m2"))).first, false);
  EXPECT_EQ(passwordsFile(), sealed);

  EXPECT_EQ(result(outbound("changeMaster", changeArgs(true, "m1", "m2"))),
            std::make_pair(true, std::string()));
  EXPECT_EQ(readBack("entry-a", "m2"), "secret-a");
  // The change has to reseal the existing entries: m2 opens them and m1 no longer does.
  EXPECT_THROW(readBack("entry-a", "m1"), plat::Exception);

  // Removing it where the keyring is the default moves the passwords there:
  // with no Secret Service on the bus they stay where they are.
  const std::string changed = passwordsFile();
  {
    // A session without the service, limited to this block. Removing the master password gives up
    // the "File" preference, which makes the keyring the target, and none answers there, so the
    // whole request has to be undone.
    io::test::SecretServiceSession noService(false);
    EXPECT_EQ(result(outbound("removeMaster", V("m2"))),
              std::make_pair(false, std::string("The saved passwords could not be moved, and "
                                                "nothing was changed: No keyring answers")));
  }
  EXPECT_EQ(passwordsFile(), changed);
  EXPECT_TRUE(dynamic_cast<ab::PasswordStoreLocal*>(&app->passwords().store()));

  // With the file store below the preference too, removing keeps them in it.
  entVwr::PasswordStoreMgr::storeParam().setParam("File", 5);
  // Run again after the parameter changed underneath, so that the module's edited settings start
  // from the new state. With "File" at 5 as well, dropping the preference still leaves the file
  // store chosen.
  outbound("initConfig");
  EXPECT_EQ(result(outbound("removeMaster", V("wrong"))),
            std::make_pair(false, std::string(kIncorrect)));
  EXPECT_EQ(passwordsFile(), changed);
  EXPECT_EQ(result(outbound("removeMaster", V("m2"))), std::make_pair(true, std::string()));
  EXPECT_EQ(passwordsFile().find("masterPublic"), std::string::npos);
  // Read without a master password: removing it turned the sealed entry back into a plain one.
  EXPECT_EQ(readBack("entry-a"), "secret-a");
  EXPECT_FALSE(lastUpdate().getMap().at(V("masterPasswordSet")).getBool());
  for (const char* secret : {"m1", "m2", "secret-a", "nope"}) neverSent(secret);
}

// The page's side of these exchanges is app/settings/tests/outbound_transcripts.test.ts.
TEST_F(Module, GoldenTranscriptsOfTheMasterPasswordMethods) {
  store().set("entry-a", "secret-a");
  // The file store below the preference too: removing the master password
  // keeps the passwords in the file, with no keyring involved.
  entVwr::PasswordStoreMgr::storeParam().setParam("File", 5);
  // The parameter names that the privacy page asks for; "requestParams" takes them as one list.
  const V privacy(V::List{V("AudioVolume"), V("ClientCutText"), V("EnableAnalytics"),
                          V("PasswordStoreOffer"), V("HideScreenshots"), V("PasswordStore"),
                          V("PasswordMasterTimeout")});
  // The order makes each step meaningful: first-m1 is set, not-it is refused, second-m2 replaces
  // first-m1, not-it is refused again, second-m2 is removed, and third-m3 is set so that there is
  // a master password to forget.
  std::vector<std::string> recorded{settingstest::recordTranscript(
      w.main, "outPrivacy: set, a wrong current password, changed, removed, set and forgotten",
      FabModuleOutboundSettings::kOutbound, FabModuleOutboundSettings::kOutboundCb,
      {{"initConfig", V()},
       {"requestUpdateUi", V()},
       {"requestParams", privacy},
       {"changeMaster", changeArgs(false, "", "first-m1")},
       {"changeMaster", changeArgs(true, "not-it", "second-m2")},
       {"changeMaster", changeArgs(true, "first-m1", "second-m2")},
       {"removeMaster", V("not-it")},
       {"removeMaster", V("second-m2")},
       {"changeMaster", changeArgs(false, "", "third-m3")},
       {"forgetMaster", V()}})};
  EXPECT_EQ(passwordsFile().find("masterPublic"), std::string::npos);
  // Removing the master password kept the entry, but forgetting it drops the entry too, since
  // "forgetMaster" is given no password to open it with.
  EXPECT_EQ(readBack("entry-a"), "");
  // A change to any reply or update in this exchange changes the transcript and fails here; the
  // page's tests replay the same file, so both sides have to agree on it.
  ztw::test::expectTranscriptFile(
      QTM_SOURCE_DIR "/testdata/master_password_transcripts.json",
      settingstest::transcriptFile(
          "Exchanges of the privacy page's master-password section with the address book's "
          "settings module over a file store in a scratch profile, in English, written by "
          "OutboundSettingsModuleIntegrationTest.cpp (QTM_UPDATE_TRANSCRIPTS=1) and replayed by "
          "the app's settings tests, in hex of the channel value encoding.",
          recorded));
}

// Turns the application's loop until the keyring store has nothing more to do.
void settle(ab::PasswordStoreSecret& s) {
  // The deadline turns a service that never answers into a failed expectation instead of a hung
  // test.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The iteration does not block, so the deadline is checked even when no event arrives.
  while (!s.idle() && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(s.idle()) << "the store's calls to the Secret Service";
}

// The moves between the keyring and the file, against gnome-keyring on a
// private bus.
struct Moves : Module {
  const std::string fail = "The saved passwords could not be moved, and nothing was changed: ";

  // Asks through the separate secret-tool program, so the answer comes from the keyring itself and
  // not from the application's store. Empty output is taken to mean that the item is absent.
  std::string appPassword(const io::test::SecretServiceSession& session) {
    return session
        .secretTool({"lookup", "service", ab::PasswordStoreSecret::kService, "account",
                     ab::PasswordStoreSecret::kAccount})
        .out;
  }
  // Reads the kind from the file's text, which depends on the JSON being written without spaces
  // around the colon.
  const char* storeType() {
    const std::string f = passwordsFile();
    return f.find("\"storeType\":\"File\"") != std::string::npos       ? "File"
           : f.find("\"storeType\":\"Keychain\"") != std::string::npos ? "Keychain"
                                                                       : "none";
  }
  // Serves both as a test of where the passwords are and as access to the store: null means that
  // the application is on the keyring.
  ab::PasswordStoreLocal* inFile() {
    return dynamic_cast<ab::PasswordStoreLocal*>(&app->passwords().store());
  }
  // The default store, the keyring, holding entry-a and entry-b.
  void keyringHoldingTwo() {
    // Dropping the fixture's "File" preference brings back the default, and "initConfig" then
    // makes the module start from it. The store is fetched only after that, because the earlier
    // one was the file store.
    entVwr::PasswordStoreMgr::storeParam().unset(plat::kPriorityPreference);
    outbound("initConfig");
    auto* keyring = dynamic_cast<ab::PasswordStoreSecret*>(&app->passwords().store());
    ASSERT_TRUE(keyring);
    std::vector<ab::PasswordStore::Entry> two;
    two.emplace_back(plat::String("entry-a"), plat::SecureString(plat::String("secret-a")));
    two.emplace_back(plat::String("entry-b"), plat::SecureString(plat::String("secret-b")));
    // The store finishes its work through the main loop, so the entries cannot be relied on until
    // settle() has run and the status is ready.
    keyring->setMany(two);
    settle(*keyring);
    ASSERT_EQ(keyring->status(), ab::PasswordStoreSecret::Status::kReady);
  }
  // What a fresh keyring store reads from the file, as "name=password".
  std::vector<std::string> keyringEntries() {
    ab::PasswordStoreSecret fresh(&files);
    // A true result means the store is ready at once; otherwise its pending calls have to be
    // driven to the end before list() is of use.
    if (!fresh.prepare([] {})) settle(fresh);
    std::vector<ab::PasswordStore::Entry> back;
    fresh.list(back);
    std::vector<std::string> out;
    for (const auto& e : back) out.push_back(std::string(e.first.c_str()) + "=" + e.second.c_str());
    // Sorted so that the comparison with `both`, itself in sorted order, does not depend on the
    // order of the list.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The saved password the application's own keyring store reads; "" for
  // none.
  std::string current(const char* name) {
    // Unlike keyringEntries(), this uses the application's long-lived store, so it shows whether
    // that store recovers after its daemon was replaced. It throws std::bad_cast while the
    // passwords are in the file.
    auto& keyring = dynamic_cast<ab::PasswordStoreSecret&>(app->passwords().store());
    if (!keyring.prepare([] {})) settle(keyring);
    plat::SecureString pw;
    return keyring.get(name, pw) ? pw.c_str() : "";
  }
  const std::vector<std::string> both{"entry-a=secret-a", "entry-b=secret-b"};
  std::string userSettings() { return plattest::readFile(configFiles.userFile()); }
};

TEST_F(Moves, SavedPasswordsMoveBetweenTheKeyringAndTheFileOrStayWhereTheyAre) {
  io::test::SecretServiceSession session;
  if (!session.ready()) GTEST_SKIP() << "no dbus-daemon or gnome-keyring";
  keyringHoldingTwo();
  ASSERT_FALSE(appPassword(session).empty());
  const std::string sealed = passwordsFile();

  // A first master password moves them into the file, unless the keyring
  // stays locked or the file cannot be written: then nothing changes.
  ASSERT_TRUE(session.lock("login"));
  // A locked keyring refuses the first master password without any error text, while removing one
  // under the same lock, further down, does give a message.
  EXPECT_EQ(result(outbound("changeMaster", changeArgs(false, "", "m1"))),
            std::make_pair(false, std::string()));
  ASSERT_TRUE(session.unlock("login", "login"));
  files.failSaves = true;
  // The result is kept and failSaves cleared before anything is checked, so the reads and requests
  // that follow meet a working disk.
  const auto full = result(outbound("changeMaster", changeArgs(false, "", "m1")));
  files.failSaves = false;
  EXPECT_FALSE(full.first);
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the fixed text; the system's reason follows it.
  EXPECT_EQ(full.second.rfind(fail, 0), 0u) << full.second;
  EXPECT_NE(full.second.find("No space left on device"), std::string::npos) << full.second;
  EXPECT_EQ(passwordsFile(), sealed);
  EXPECT_FALSE(inFile());
  EXPECT_FALSE(appPassword(session).empty());

  // The same request as the two refused ones now succeeds, which shows that they left nothing half
  // done.
  EXPECT_EQ(result(outbound("changeMaster", changeArgs(false, "", "m1"))),
            std::make_pair(true, std::string()));
  EXPECT_STREQ(storeType(), "File");
  EXPECT_NE(passwordsFile().find("masterPublic"), std::string::npos);
  EXPECT_EQ(readBack("entry-a", "m1"), "secret-a");
  EXPECT_EQ(readBack("entry-b", "m1"), "secret-b");
  ASSERT_TRUE(inFile());
  EXPECT_TRUE(inFile()->isUnlocked());
  // Once the file holds the passwords under m1, the keyring's app password has no further use and
  // must be taken out.
  EXPECT_TRUE(appPassword(session).empty()) << "the app password's item stays in the keyring";
  EXPECT_TRUE(lastUpdate().getMap().at(V("masterPasswordSet")).getBool());

  // Removing it moves them back to the keyring; a locked keyring, a wrong
  // master password or a full disk change nothing.
  const std::string moved = passwordsFile();
  ASSERT_TRUE(session.lock("login"));
  EXPECT_EQ(result(outbound("removeMaster", V("m1"))),
            std::make_pair(false, std::string("The keychain is locked.")));
  ASSERT_TRUE(session.unlock("login", "login"));
  EXPECT_EQ(result(outbound("removeMaster", V("nope"))),
            std::make_pair(false, std::string(kIncorrect)));
  files.failSaves = true;
  const auto fullAgain = result(outbound("removeMaster", V("m1")));
  files.failSaves = false;
  EXPECT_EQ(fullAgain.second.rfind(fail, 0), 0u) << fullAgain.second;
  EXPECT_EQ(passwordsFile(), moved);
  EXPECT_TRUE(inFile());
  // The failed removal had to switch the setting for a while, so the module's edited copy must be
  // back on "File" too, or a later save would write the wrong store. The module is found by its
  // position, the second one created.
  EXPECT_STREQ(dynamic_cast<FabModuleOutboundSettings*>(app->modules()[1].get())
                   ->edited()
                   .find("PasswordStore")
                   ->getValueStr()
                   .get(),
               "File");

  EXPECT_EQ(result(outbound("removeMaster", V("m1"))), std::make_pair(true, std::string()));
  EXPECT_STREQ(storeType(), "Keychain");
  EXPECT_FALSE(inFile());
  // The keyring is the default, so going back to it leaves no PasswordStore line in the user's
  // file at all.
  EXPECT_EQ(userSettings().find("PasswordStore"), std::string::npos) << userSettings();
  EXPECT_FALSE(appPassword(session).empty());
  EXPECT_FALSE(lastUpdate().getMap().at(V("masterPasswordSet")).getBool());
  EXPECT_EQ(keyringEntries(), both);
  for (const char* secret : {"m1", "secret-a", "secret-b", "nope"}) neverSent(secret);
}

TEST_F(Moves, ASettingsSaveThatThrowsLeavesThePasswordsWhereTheyWere) {
  io::test::SecretServiceSession session;
  if (!session.ready()) GTEST_SKIP() << "no dbus-daemon or gnome-keyring";
  keyringHoldingTwo();
  const std::string readOnly = "The settings file is read-only";
  // The switch's save throws, and the one putting PasswordStore back either
  // throws too or works.
  for (auto mode : {FlakyConfig::kFailAlways, FlakyConfig::kFailOnce}) {
    // In kFailOnce the switch's save throws and resets the mode, so putting the setting back is
    // saved; in kFailAlways that save throws as well. Both must end the same way. Each round
    // finishes back on the keyring, where the next one starts.
    SCOPED_TRACE(mode == FlakyConfig::kFailAlways ? "every save throws" : "the first save throws");
    const std::string sealed = passwordsFile();
    configFiles.mode = mode;
    const auto toFile = result(outbound("changeMaster", changeArgs(false, "", "m1")));
    configFiles.mode = FlakyConfig::kSaves;
    EXPECT_EQ(toFile, std::make_pair(false, fail + readOnly));
    EXPECT_EQ(passwordsFile(), sealed);
    EXPECT_FALSE(inFile());
    EXPECT_FALSE(appPassword(session).empty());
    // The setting must not be left naming a store that does not hold the passwords, or the next
    // start would look in the wrong place.
    EXPECT_EQ(userSettings().find("PasswordStore"), std::string::npos) << userSettings();
    EXPECT_EQ(keyringEntries(), both);

    ASSERT_EQ(result(outbound("changeMaster", changeArgs(false, "", "m1"))),
              std::make_pair(true, std::string()));
    const std::string moved = passwordsFile();
    configFiles.mode = mode;
    const auto toKeyring = result(outbound("removeMaster", V("m1")));
    configFiles.mode = FlakyConfig::kSaves;
    EXPECT_EQ(toKeyring, std::make_pair(false, fail + readOnly));
    EXPECT_EQ(passwordsFile(), moved);
    ASSERT_TRUE(inFile());
    // The reverse case: the passwords stayed in the file, so the user's settings must still say
    // so.
    EXPECT_NE(userSettings().find("PasswordStore=File"), std::string::npos) << userSettings();
    EXPECT_EQ(readBack("entry-a", "m1"), "secret-a");
    EXPECT_EQ(readBack("entry-b", "m1"), "secret-b");
    plat::SecureString pw;
    // Read through the application's own store, without giving m1 again: the failed move must
    // leave it unlocked as well as in place.
    EXPECT_TRUE(inFile()->get("entry-b", pw));
    EXPECT_STREQ(pw.c_str(), "secret-b");

    ASSERT_EQ(result(outbound("removeMaster", V("m1"))), std::make_pair(true, std::string()));
    EXPECT_EQ(keyringEntries(), both);
  }
}

// The daemon dies at a step of the move: before the keyring is asked,
// after it kept or gave the app password (as the new file is written).
TEST_F(Moves, TheKeyringsDaemonKilledMidMoveLosesNoPassword) {
  io::test::SecretServiceSession session(true, false);
  if (!session.ready()) GTEST_SKIP() << "no dbus-daemon or gnome-keyring";
  keyringHoldingTwo();
  auto kill = [&] { session.killKeyring(); };
  // An ASSERT inside a lambda leaves only the lambda, so a failed restart is reported but the test
  // goes on.
  auto restart = [&] { ASSERT_TRUE(session.restartKeyring()) << "the keyring's new daemon"; };
  const std::string sealed = passwordsFile();

  // To the file, killed before the keyring gives the app password.
  files.beforeLoad = kill;
  // The hook fires at the request's first load of the passwords file, when the keyring has not yet
  // been asked for the app password. Without that, the entries cannot be opened, and the move is
  // refused.
  EXPECT_EQ(result(outbound("changeMaster", changeArgs(false, "", "m1"))),
            std::make_pair(false, fail + "No keyring answers"));
  EXPECT_EQ(passwordsFile(), sealed);
  EXPECT_FALSE(inFile());
  restart();
  EXPECT_EQ(keyringEntries(), both);
  EXPECT_EQ(current("entry-b"), "secret-b") << "the store that talked to the killed daemon";

  // Killed once the keyring gave it: the file holds them all, and only the
  // app password's item is left behind in the keyring.
  files.beforeSave = kill;
  // Here the hook fires as the new file is about to be written. The entries are already decrypted
  // by then, so the save goes through and the move succeeds without the daemon.
  EXPECT_EQ(result(outbound("changeMaster", changeArgs(false, "", "m1"))),
            std::make_pair(true, std::string()));
  ASSERT_TRUE(inFile());
  EXPECT_EQ(readBack("entry-a", "m1"), "secret-a");
  EXPECT_EQ(readBack("entry-b", "m1"), "secret-b");
  restart();
  const std::string moved = passwordsFile();

  // To the keyring, killed before it keeps the app password, and after.
  for (auto* hook : {&files.beforeLoad, &files.beforeSave}) {
    // The loop variable points to the hook's slot, so the assignment below arms a different step
    // in each round.
    SCOPED_TRACE(hook == &files.beforeLoad ? "killed before" : "killed after");
    *hook = kill;
    const auto r = result(outbound("removeMaster", V("m1")));
    EXPECT_EQ(r, std::make_pair(false, fail + "No keyring answers"));
    // Both rounds must leave the file byte for byte as it was, even the one where the daemon dies
    // when a save has already begun: a file that needs a lost app password would lose the entries.
    EXPECT_EQ(passwordsFile(), moved);
    ASSERT_TRUE(inFile());
    EXPECT_EQ(readBack("entry-a", "m1"), "secret-a");
    EXPECT_EQ(readBack("entry-b", "m1"), "secret-b");
    // The next round, and the final removal after the loop, need a keyring that answers again.
    restart();
  }
  ASSERT_EQ(result(outbound("removeMaster", V("m1"))), std::make_pair(true, std::string()));
  EXPECT_EQ(keyringEntries(), both);
  EXPECT_EQ(current("entry-a"), "secret-a");
  // Its store holds the bus, which must go before the session.
  app.reset();
}

TEST_F(Module, ForgettingKeepsOrDropsTheMasterPasswordAsAsked) {
  // The two records share one host, so the entries and pictures can be told apart by UUID alone.
  vwr::ServerRecPtr a(new vwr::ServerRec), b(new vwr::ServerRec);
  for (auto& r : {a, b}) {
    r->setHost("h.example");
    r->ensureUuid();
    const uint8_t thumb[] = {0, 0, 0, 2, 0, 0, 0, 2, 9};
    r->setThumbnail(thumb, sizeof thumb);
    app->saveRec(r);
    // Each record gets an entry under the name made from its UUID, which is the name that
    // forgetting the device has to look up.
    store().set(entVwr::PasswordStoreMgr::entryName(r->uuid).get(), "pw");
  }
  ASSERT_EQ(result(outbound("changeMaster", changeArgs(false, "", "m1"))).first, true);

  // A UUID that is none, or names no record: the error, nothing changed.
  const std::string before = passwordsFile();
  // Three ways to be wrong: text that does not parse, a well-formed UUID without a record, and a
  // value that is a number instead of text.
  for (const V& bad : {V("not-a-uuid"), V("00000000-0000-0000-0000-000000000001"), V(int32_t(3))})
    EXPECT_EQ(call(FabModuleOutboundSettings::kConnCb, "forgetSensitiveData", bad).kind,
              Reply::kError);
  EXPECT_EQ(passwordsFile(), before);

  // One device: exactly its entry and its picture.
  const std::string nameA = entVwr::PasswordStoreMgr::entryName(a->uuid).get();
  const std::string nameB = entVwr::PasswordStoreMgr::entryName(b->uuid).get();
  EXPECT_EQ(call(FabModuleOutboundSettings::kConnCb, "forgetSensitiveData",
                 V(plat::String(a->uuid.toString(true).c_str())))
                .kind,
            Reply::kSuccess);
  // Entry names stay readable in the file under a master password, so the file can be searched
  // without opening it.
  EXPECT_EQ(passwordsFile().find(nameA), std::string::npos);
  EXPECT_NE(passwordsFile().find(nameB), std::string::npos);
  EXPECT_FALSE(app->view().getRec(a->uuid)->hasThumbnail());
  EXPECT_TRUE(app->view().getRec(b->uuid)->hasThumbnail());

  // Everything: the master password stays, with no entries.
  EXPECT_EQ(outbound("forgetAllSensitiveData").kind, Reply::kSuccess);
  const std::string all = passwordsFile();
  // The master password is a setting of the store and not saved data, so it outlives its entries
  // here; only "forgetMaster" below drops it.
  EXPECT_NE(all.find("masterPublic"), std::string::npos);
  EXPECT_EQ(all.find(nameB), std::string::npos);
  EXPECT_FALSE(app->view().getRec(b->uuid)->hasThumbnail());

  // The master password forgotten: the file goes and the store kind is reset.
  Reply forgot = outbound("forgetMaster");
  ASSERT_EQ(forgot.kind, Reply::kSuccess) << forgot.message;
  EXPECT_TRUE(forgot.result.getBool());
  EXPECT_EQ(passwordsFile().find("masterPublic"), std::string::npos);
  // The fixture put "File" at this priority, so a missing value shows that the reset removed the
  // choice, not that it was never made.
  EXPECT_FALSE(dynamic_cast<FabModuleOutboundSettings*>(app->modules()[1].get())
                   ->edited()
                   .find("PasswordStore")
                   ->hasValueAt(plat::kPriorityPreference));
}

TEST_F(Module, TheTimeoutIsToldAsADurationAndEditsReachTheLiveConfigurationWhenSaved) {
  ab::PasswordStoreLocal::masterTimeoutParam().setParam("7200", plat::kPriorityPreference);
  // No request is made in between: setting the live parameter is itself enough to send the page an
  // update. 7200 seconds are 2 × 3600, hence "2 hours".
  EXPECT_STREQ(lastUpdate().getMap().at(V("localizedDelayString")).getString().get(), "2 hours");

  ASSERT_EQ(outbound("initConfig").kind, Reply::kSuccess);
  auto* module = dynamic_cast<FabModuleOutboundSettings*>(app->modules()[1].get());
  ASSERT_TRUE(module);
  Reply set = outbound("setParamValue", V(V::List{V("PasswordMasterTimeout"), V("900"), V(false)}));
  ASSERT_EQ(set.kind, Reply::kSuccess) << set.message;
  // One "setParamValue" has to reach three places: the live parameter, the user's file and the
  // page, where 900 seconds read as "15 minutes".
  EXPECT_EQ(ab::PasswordStoreLocal::masterTimeoutParam().getInt(), 900);
  EXPECT_NE(plattest::readFile(configFiles.userFile()).find("PasswordMasterTimeout=900"),
            std::string::npos)
      << configFiles.userFile();
  EXPECT_STREQ(lastUpdate().getMap().at(V("localizedDelayString")).getString().get(), "15 minutes");

  // Reset, it leaves the user's file too, or the next start would read it.
  Reply reset = outbound("resetToDefault", V("PasswordMasterTimeout"));
  ASSERT_EQ(reset.kind, Reply::kSuccess) << reset.message;
  EXPECT_EQ(plattest::readFile(configFiles.userFile()).find("PasswordMasterTimeout"),
            std::string::npos);
  EXPECT_FALSE(ab::PasswordStoreLocal::masterTimeoutParam().hasValueAt(plat::kPriorityPreference));
}

}  // namespace

namespace {

// A save that changes a value and drops the lines of two values unset
// since the file was written (a reset whose save failed, then another)
// rewrites the user's file once.
TEST(SaveAppSettings, OneSaveRewritesTheFileOnce) {
  // Set before the store is made, because the user's file is named after the program.
  AppName name;
  plattest::ScratchDir dir;
  ASSERT_TRUE(plat::mkDirs((dir / "config.d").c_str()));
  qvutil::ConfigStoreFile files(nullptr, nullptr, (dir / "config.d").c_str());
  // A configuration of its own keeps the test's parameters out of the global one. It is declared
  // before them because they register with it.
  plat::Configuration live("Live");
  plat::IntParameter first("First", "A number.", 1, false, &live);
  plat::IntParameter second("Second", "A number.", 1, false, &live);
  plat::IntParameter third("Third", "A number.", 1, false, &live);
  for (plat::IntParameter* p : {&first, &second, &third})
    p->setParam("5", plat::kPriorityPreference);
  // Done before the watch is set up, so this first write is not counted.
  files.saveAll(&live, plat::kPriorityPreference);
  ASSERT_EQ(plattest::readFile(files.userFile()), "First=5\nSecond=5\nThird=5\n");

  // The edits go into a copy: live still has 5 in all three when the save begins, and the save has
  // to work out the two removals and the change from the difference.
  plat::Configuration edited(live);
  edited.find("First", true)->unset(plat::kPriorityPreference, true);
  edited.find("Second", true)->unset(plat::kPriorityPreference, true);
  edited.find("Third", true)->setParam("7", plat::kPriorityPreference);
  // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
  // of waiting for another event.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir / "config.d").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  entVwr::SaveAppSettings(&live).saveSettings(edited);
  EXPECT_EQ(plattest::readFile(files.userFile()), "Third=7\n");
  int rewrites = 0;
  // The buffer is read as inotify_event records, so it needs their alignment.
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
    for (char* e = events; e < events + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(e);
      // A file replaced by renaming a finished one over it gives IN_MOVED_TO, so each of these is
      // one rewrite; close events are watched but not counted.
      if (event->mask & IN_MOVED_TO) rewrites++;
      // Records vary in length: each header is followed by len bytes of name, and one read can
      // return several.
      e += sizeof(inotify_event) + event->len;
    }
  close(watch);
  EXPECT_EQ(rewrites, 1) << "the user's file was replaced once";
  // The save updates the live configuration as well as the file: First loses its value there and
  // Third goes from 5 to 7.
  EXPECT_FALSE(first.hasValueAt(plat::kPriorityPreference));
  EXPECT_EQ(third.getInt(), 7);
}

TEST_F(Module, ADevicesSettingsAreEditedByUuidAndSavedInItsRecord) {
  vwr::ServerRecPtr r(new vwr::ServerRec);
  r->setHost("lab.example");
  r->ensureUuid();
  app->saveRec(r);
  // The page names a device by its UUID in text form, the same form that names the record's file
  // below.
  const V id(plat::String(r->uuid.toString(true).c_str()));
  for (const V& bad : {V("not-a-uuid"), V("00000000-0000-0000-0000-000000000001")})
    EXPECT_EQ(call(FabModuleOutboundSettings::kConnCb, "initConfig", bad).kind, Reply::kError);
  Reply init = call(FabModuleOutboundSettings::kConnCb, "initConfig", id);
  ASSERT_EQ(init.kind, Reply::kSuccess) << init.message;
  // This call carries no UUID: it applies to the device opened by the last successful
  // "initConfig", so that must come first.
  Reply named = call(FabModuleOutboundSettings::kConnCb, "setFriendlyName", V("Bench lab"));
  ASSERT_EQ(named.kind, Reply::kSuccess) << named.message;
  EXPECT_STREQ(app->view().getRec(r->uuid)->getField("FriendlyName"), "Bench lab");
  // The name has to be in the record's own file as well as in the view, which shows that the edit
  // was saved and not just held in memory.
  EXPECT_NE(plattest::readFile(
                dir / ("ViewerStore/" + std::string(r->uuid.toString(true).c_str()) + ".tolmar"))
                .find("FriendlyName=Bench lab"),
            std::string::npos);
}

}  // namespace
