// The address-book application on a headless engine: its modules, its
// channels with the main window, records and thumbnails sent back, and the
// device connect with a locked password store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "SessionFixture.h"
#include "StubPasswordStore.h"
#include "ab/PasswordStoreLocal.h"
#include "cmisc/FabModuleAboutDlg.h"
#include "entVwr/AbModule.h"
#include "entVwr/AbModuleOfflineTeams.h"
#include "entVwr/AbModuleZither.h"
#include "entVwr/AbModuleZitherServerRecList.h"
#include "entVwr/AbModules.h"
#include "entVwr/ChildAbComms.h"
#include "entVwr/FabModuleOutboundSettings.h"
#include "entVwr/FabModulePassjoin.h"
#include "entVwr/FabModuleServerBridge.h"
#include "entVwr/OrrinAbApp.h"
#include "io/FdIo.h"
#include "io/FdManager.h"
#include "os/PersistentStore.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/File.h"
#include "plat/ObfPasswd.h"
#include "rdr/InStream.h"

namespace {

using entVwr::AbApp;
using entVwr::OrrinAbApp;
using V = ztw::DataTypesVariant;
using Reply = ztw::test::DecodedReply;

// A module that writes what it hears into a shared log.
struct Noting : entVwr::AbModule {
  Noting(AbApp* app, std::vector<std::string>* log, std::string name)
      : AbModule(app), log_(log), name_(std::move(name)) {
    log_->push_back("make " + name_);
  }
  ~Noting() override { log_->push_back("delete " + name_); }
  void start() override { log_->push_back("start " + name_); }
  void started() override { log_->push_back("started " + name_); }
  void focusChanged(bool fg) override { log_->push_back(name_ + (fg ? " front" : " back")); }
  void refreshUi() override { log_->push_back("refresh " + name_); }
  std::vector<std::string>* log_;
  std::string name_;
};

std::vector<uint8_t> thumbBytes(uint8_t w, uint8_t h) { return {0, 0, 0, w, 0, 0, 0, h, 1, 2, 3}; }

plat::MBuf mbuf(const std::vector<uint8_t>& v) {
  plat::MBuf b;
  b.assign(int32_t(v.size()), v.data());
  return b;
}

// The connection process's end of an adopted pipe.
struct Kid : io::MsgIpc::Callback, io::MsgIpc::Reader {
  io::MsgIpc channel{this, entVwr::kChildAbComms, false};
  std::vector<std::string> names;
  vwr::ServerRecPtr connected;
  explicit Kid(int fd) {
    channel.addReader(nullptr, this);
    channel.ioAccept(new io::FdIo(fd, true));
  }
  void msgIpcShutdown(io::MsgIpc*) override {}
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) override {
    names.push_back(name);
    if (names.back() == "connectToServer") connected = entVwr::readConnectToServer(in);
    return true;
  }
};

struct AppFixture : testing::Test {
  io::FdSelectManager loop;
  ztw::test::HeadlessWindows w;
  plattest::ScratchDir dir;
  // The saved passwords: the file store, in the scratch folder.
  os::PersistentStoreFile files{(dir / "config").c_str()};
  std::vector<std::string> log;
  std::vector<int> quits;
  std::vector<std::unique_ptr<Kid>> kids;

  AppFixture() {
    os::initSocketLayer();
    entVwr::PasswordStoreMgr::storeParam().setParam("File", plat::kPriorityPreference);
  }
  ~AppFixture() override {
    entVwr::PasswordStoreMgr::storeParam().unset(plat::kPriorityPreference);
    ab::PasswordStoreLocal::masterTimeoutParam().unset(plat::kPriorityPreference);
  }

  // program: where connection processes come from (none started without).
  std::unique_ptr<OrrinAbApp> makeApp(const std::string& program = "") {
    AbApp::Options o;
    o.launch.program = plat::String(program.c_str());
    o.storeFolder = plat::String((dir / "ViewerStore").c_str());
    o.labelFolder = plat::String((dir / "LabelStore").c_str());
    o.childArgs = {plat::String("WarnUnencrypted=0")};
    o.makeModules = [this](AbApp* app) {
      std::make_unique<Noting>(app, &log, "first").release();
      entVwr::createAbModules(app);
      std::make_unique<Noting>(app, &log, "last").release();
    };
    o.quit = [this](int code) { quits.push_back(code); };
    o.passwordFiles = &files;
    return std::make_unique<OrrinAbApp>(std::move(o));
  }
  Reply call(const char* channel, const char* method, const V& args) {
    return ztw::test::decodeReply(w.main.call(channel, method, args).reply);
  }
  std::vector<std::string> methods(const char* channel) {
    std::vector<std::string> out;
    for (const auto& c : w.received(0, channel)) out.push_back(c.first);
    return out;
  }
  io::IoHandle pipe() {
    int fds[2];
    os::socketPairNoInherit(fds);
    kids.push_back(std::make_unique<Kid>(fds[1]));
    return io::IoHandle(new io::FdIo(fds[0], true));
  }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done, 10000); }
  // "Office" at office.example, saved as a user record.
  vwr::ServerRecPtr saveOffice(AbApp& app) {
    vwr::ServerRecPtr r(new vwr::ServerRec);
    r->setHost("office.example");
    r->setField("FriendlyName", "Office");
    r->ensureUuid();
    app.saveRec(r);
    return r;
  }
  std::string file(const plat::Uuid& u, const char* ext) {
    return dir / ("ViewerStore/" + std::string(u.toString(true).c_str()) + "." + ext);
  }
};

TEST_F(AppFixture, ModulesStartInOrderOnceAllExistAndGoBackwards) {
  {
    auto app = makeApp();
    EXPECT_EQ(log, (std::vector<std::string>{"make first", "make last", "start first", "start last",
                                             "started first", "started last"}));
    ASSERT_EQ(app->modules().size(), 12u);
    EXPECT_TRUE(dynamic_cast<entVwr::AbModuleZither*>(app->modules()[1].get()));
    EXPECT_TRUE(dynamic_cast<entVwr::FabModuleOutboundSettings*>(app->modules()[2].get()));
    EXPECT_TRUE(w.main.hasHandler("com.tessaly.connect/outboundSettingsCb"));
    // Slot 4 holds the favourites until the cloud module comes.
    EXPECT_TRUE(w.main.hasHandler("com.tessaly.viewer/zitherLabelView"));
    // Slot 5: the main window's About dialog got its text and title.
    EXPECT_TRUE(dynamic_cast<cmisc::FabModuleAboutDlg*>(app->modules()[4].get()));
    EXPECT_EQ(methods(cmisc::FabModuleAboutDlg::kChannel),
              (std::vector<std::string>{"setHtml", "setTitle"}));
    EXPECT_TRUE(dynamic_cast<entVwr::FabModuleObConns*>(app->modules()[5].get()));
    EXPECT_TRUE(dynamic_cast<entVwr::FabModuleIbConns*>(app->modules()[6].get()));
    EXPECT_TRUE(dynamic_cast<entVwr::AbModuleOfflineTeams*>(app->modules()[7].get()));
    EXPECT_TRUE(dynamic_cast<entVwr::AbModuleZitherServerRecList*>(app->modules()[8].get()));
    EXPECT_TRUE(dynamic_cast<entVwr::FabModuleServerBridge*>(app->modules()[9].get()));
    EXPECT_TRUE(dynamic_cast<entVwr::FabModulePassjoin*>(app->modules()[10].get()));
    EXPECT_TRUE(w.main.hasHandler("com.tessaly.connect/serverUiCb"));
    EXPECT_EQ(methods("com.tessaly.connect/obConns"), (std::vector<std::string>{"paramChanged"}));
    EXPECT_TRUE(w.received(0, "com.tessaly.connect/obConns")[0].second.getBool());
    EXPECT_TRUE(w.received(0, "com.tessaly.connect/ibConns")[0].second.getBool());

    log.clear();
    EXPECT_EQ(call("com.tessaly.viewer/abModule", "focusChanged", V(false)).kind, Reply::kSuccess);
    EXPECT_EQ(call("com.tessaly.viewer/abModule", "focusChanged", V(int32_t(1))).kind,
              Reply::kError);
    app->refreshUi();
    EXPECT_EQ(log, (std::vector<std::string>{"first back", "last back", "refresh first",
                                             "refresh last"}));
    EXPECT_TRUE(quits.empty());
    EXPECT_EQ(call("com.tessaly.viewer/abModule", "windowClosed", V()).kind, Reply::kSuccess);
    EXPECT_EQ(quits, (std::vector<int>{0}));
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"delete last", "delete first"}));
  for (const char* c : {OrrinAbApp::kAppCbChannel, "com.tessaly.viewer/abModule",
                        "com.tessaly.viewer/keepwayChannel", "com.tessaly.viewer/searchMenu",
                        "com.tessaly.viewer/zitherLabelView", "com.tessaly.connect/serverUiCb",
                        entVwr::FabModulePassjoin::kCbChannel})
    EXPECT_FALSE(w.main.hasHandler(c)) << c;
}

// Only a policy turns a connection switch off: with none, and with a
// command-line false (preference priority), the address book sets it back
// to true at policy priority and says true; a policy's false stays and is
// said. Every change after that is told again.
TEST_F(AppFixture, TheConnectionSwitchesFollowOnlyAPolicy) {
  struct Case {
    const char* what;
    int priority;  // -1: nothing set
    bool sent;
  } cases[] = {
      {"no policy", -1, true},
      {"a command-line false", plat::kPriorityPreference, true},
      {"a policy false", plat::kPriorityPolicy, false},
  };
  for (const char* name : {"AllowOutboundConnections", "AllowInboundConnections"}) {
    plat::ConfigParameter* p = plat::Configuration::global()->get(name);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->hasFlag("advPolicy")) << name;
    const std::string channel =
        std::string("com.tessaly.connect/") +
        (std::string(name) == "AllowOutboundConnections" ? "obConns" : "ibConns");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      if (c.priority >= 0) p->setParam("0", c.priority);
      {
        w.clearSent();
        auto app = makeApp();
        auto sent = w.received(0, channel.c_str());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, "paramChanged");
        EXPECT_EQ(sent[0].second.getBool(), c.sent);
        // A policy that changes while the address book runs is told.
        p->setParam(c.sent ? "0" : "1", plat::kPriorityPolicy);
        sent = w.received(0, channel.c_str());
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].second.getBool(), !c.sent);
        p->setParam(c.sent ? "1" : "0", plat::kPriorityPolicy);
      }
      p->unset(plat::kPriorityPolicy);
      p->unset(plat::kPriorityPreference);
    }
  }
}

TEST_F(AppFixture, ChannelCallsOfTheWrongKindOrForNoRecordAreRefused) {
  auto app = makeApp();
  struct Case {
    const char* method;
    V arg;
    const char* error;  // null: success
  } cases[] = {
      {"deviceConnect", V(int32_t(7)), ""},
      {"deviceConnect", V(), ""},
      {"deviceConnect", V(plat::String("not a uuid")), "Invalid Uuid 'not a uuid'"},
      {"deviceConnect", V(plat::String("00112233445566778899aabbccddeeff")), "No record"},
      {"hostStringConnect", V(int32_t(7)), ""},
      {"hostStringConnect", V(plat::String("")), nullptr},
      {"hostStringConnect", V(plat::String(" \t\n")), nullptr},
  };
  for (const Case& c : cases) {
    Reply r = call(OrrinAbApp::kAppCbChannel, c.method, c.arg);
    EXPECT_EQ(r.kind, c.error ? Reply::kError : Reply::kSuccess) << c.method;
    if (c.error) EXPECT_NE(r.message.find(c.error), std::string::npos) << r.message;
  }
  EXPECT_TRUE(app->childMgr().children().empty()) << "a blank address starts nothing";
}

TEST_F(AppFixture, ARecordSentBackIsSavedWithoutPasswordAndThePageReloads) {
  auto app = makeApp();
  vwr::ServerRecPtr r(new vwr::ServerRec);
  r->setHost("saved.example");
  r->ensureUuid();
  plat::MBuf stored;
  plat::ObfPasswd::obfuscate(stored, "remembered");
  r->setPassword(stored.data(), stored.size());
  app->saveRec(r);
  EXPECT_EQ(methods(OrrinAbApp::kAppChannel), (std::vector<std::string>{"reloadDeviceList"}));
  const std::string text = plattest::readFile(file(r->uuid, "tolmar"));
  EXPECT_NE(text.find("Host=saved.example"), std::string::npos) << text;
  EXPECT_EQ(text.find("Password"), std::string::npos) << text;
  EXPECT_TRUE(app->view().getRec(r->uuid)->password().empty());
  // The password went to the password store, under the record's UUID.
  plat::SecureString kept;
  EXPECT_TRUE(app->passwords().store().get(r->uuid.toString(true).c_str(), kept));
  EXPECT_STREQ(kept.c_str(), "remembered");

  // Its picture follows; one for a record the address book does not keep,
  // or with a broken header, changes nothing.
  w.clearSent();
  app->saveThumb(r->uuid, mbuf(thumbBytes(32, 20)));
  vwr::ServerRec stranger;
  stranger.ensureUuid();
  app->saveThumb(stranger.uuid, mbuf(thumbBytes(32, 20)));
  EXPECT_THROW(app->saveThumb(r->uuid, mbuf(thumbBytes(0, 20))), plat::Exception);
  EXPECT_EQ(methods(OrrinAbApp::kAppChannel), (std::vector<std::string>{"reloadDeviceList"}));
  EXPECT_TRUE(plat::fileExists(file(r->uuid, "jrle").c_str()));
  EXPECT_FALSE(plat::fileExists(file(stranger.uuid, "jrle").c_str()));
  int32_t tw = 0, th = 0;
  ASSERT_TRUE(app->view().getRec(r->uuid)->thumbnailSize(tw, th));
  EXPECT_EQ(tw, 32);

  // The next start finds both, and forgetting sensitive data drops only
  // the picture.
  app.reset();
  auto again = makeApp();
  EXPECT_TRUE(again->view().getRec(r->uuid)->hasThumbnail());
  again.reset();
  AbApp::forgetSensitiveDataParam().setValue(true, plat::kPriorityPreference);
  auto forgetting = makeApp();
  AbApp::forgetSensitiveDataParam().unset(plat::kPriorityPreference);
  ASSERT_TRUE(forgetting->view().getRec(r->uuid));
  EXPECT_FALSE(forgetting->view().getRec(r->uuid)->hasThumbnail());
  EXPECT_FALSE(plat::fileExists(file(r->uuid, "jrle").c_str()));
}

TEST_F(AppFixture, DeviceConnectBringsARunningProcessForwardAndLaterLaunchesAreAdopted) {
  auto app = makeApp();
  vwr::ServerRecPtr r = saveOffice(*app);
  // A later launch names the record: it becomes its process, with a copy.
  app->child("Office", pipe());
  ASSERT_TRUE(runUntil([&] { return kids[0]->connected.get() != nullptr; }));
  EXPECT_EQ(kids[0]->connected->uuid, r->uuid);
  EXPECT_STREQ(kids[0]->connected->host(), "office.example");
  // The page asks for it again: "fg", no other process.
  EXPECT_EQ(call(OrrinAbApp::kAppCbChannel, "deviceConnect", V(r->uuid.toString(false))).kind,
            Reply::kSuccess);
  ASSERT_TRUE(runUntil([&] { return kids[0]->names.back() == "fg"; }));
  EXPECT_EQ(app->childMgr().children().size(), 1u);
  // A name the address book does not know is a new record's Host.
  app->child("elsewhere.example::5901", pipe());
  ASSERT_TRUE(runUntil([&] { return kids[1]->connected.get() != nullptr; }));
  EXPECT_STREQ(kids[1]->connected->host(), "elsewhere.example::5901");
  EXPECT_NE(kids[1]->connected->uuid, r->uuid);
  EXPECT_NE(kids[1]->connected->uuid, plat::Uuid());
}

TEST_F(AppFixture, ALaterLaunchsServerTextBecomesAHostOnlyWhenItIsOne) {
  auto app = makeApp();
  saveOffice(*app);
  // Outside input: none of these may become an option, a parameter or a
  // record; each is refused and its socket closed.
  for (const char* bad :
       {"-Log=*:file:100", "host.example Log=*:stderr:100", "", "a/b", "host.example::99999"}) {
    SCOPED_TRACE(bad);
    app->child(bad, pipe());
  }
  EXPECT_TRUE(app->childMgr().children().empty());
  app->child("good.example", pipe());
  ASSERT_TRUE(runUntil([&] { return !kids.empty() && kids.back()->connected.get() != nullptr; }));
  EXPECT_STREQ(kids.back()->connected->host(), "good.example");
  EXPECT_EQ(app->childMgr().children().size(), 1u);
}

// An address typed in the main window that names a saved computer connects
// that record, with its settings; any other address is a new record.
TEST_F(AppFixture, ATypedAddressOfASavedComputerConnectsItsRecord) {
  const std::string script = dir / "child.sh";
  plattest::writeFile(script, "#!/bin/sh\nexec cat <&3 >/dev/null\n", 0755);
  auto app = makeApp(script);
  vwr::ServerRecPtr office(new vwr::ServerRec);
  office->setHost("Office.Example:1");
  office->setField("FriendlyName", "Office");
  office->setField("Quality", "Low");
  office->ensureUuid();
  app->saveRec(office);
  vwr::ServerRecPtr v6(new vwr::ServerRec);
  v6->setHost("[fd00::7]");
  v6->ensureUuid();
  app->saveRec(v6);
  struct Case {
    const char* typed;
    const vwr::ServerRecPtr* saved;  // null: a new record
  } cases[] = {
      {"Office.Example:1", &office},
      {"office.example:1", &office},
      {"office.example::5901", &office},
      {"[office.example]:1", &office},
      {"[FD00::7]:0", &v6},
      {"[fd00::7]::5900", &v6},
      {"office.example", nullptr},
      {"office.example:2", nullptr},
      {"Office", nullptr},
      {"other.example:1", nullptr},
  };
  const auto& children = app->childMgr().children();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const size_t before = children.size();
    ASSERT_EQ(call(OrrinAbApp::kAppCbChannel, "hostStringConnect", V(plat::String(c.typed))).kind,
              Reply::kSuccess);
    if (c.saved) {
      // The saved record's own process, started once and brought forward after.
      const auto ofSaved = std::count_if(children.begin(), children.end(), [&](const auto& child) {
        return child->uuid() == (*c.saved)->uuid;
      });
      EXPECT_EQ(ofSaved, 1);
      EXPECT_LE(children.size(), before + 1);
      EXPECT_STREQ(children.back()->record()->host(), (*c.saved)->host());
    } else {
      ASSERT_EQ(children.size(), before + 1);
      const vwr::ServerRecPtr& record = children.back()->record();
      EXPECT_NE(record->uuid, office->uuid);
      EXPECT_NE(record->uuid, v6->uuid);
      EXPECT_STREQ(record->host(), c.typed);
      EXPECT_FALSE(record->hasField("Quality"));
    }
  }
  const auto officeChild = std::find_if(children.begin(), children.end(), [&](const auto& child) {
    return child->uuid() == office->uuid;
  });
  ASSERT_NE(officeChild, children.end());
  EXPECT_STREQ((*officeChild)->record()->getField("Quality"), "Low");
  app->childMgr().closeAll();
  EXPECT_STREQ(app->view().getRec(office->uuid)->getField("Quality"), "Low");
}

// The record of a launch, as ViewerApp read it from its command line.
vwr::ServerRec launched(const char* host, const char* name = nullptr, const char* value = nullptr) {
  vwr::ServerRec r;
  r.setField("Host", host);
  if (name) r.setField(name, value);
  return r;
}

// A launch that found no address book and became this one. A server named
// alone is connected as "child" would have it, but in a process of its own.
// A connection file keeps its settings, in a copy never saved whose
// identifier is its own (the file's may be a saved record's, which it may
// not replace); a link keeps its parameters, and with no module to read it
// (no account to sign in to) is connected at once. A link's secret stays
// out of the log.
TEST_F(AppFixture, ALaunchThatBecameTheAddressBookConnectsItsWholeRecord) {
  const std::string script = dir / "child.sh";
  plattest::writeFile(script, "#!/bin/sh\nexec cat <&3 >/dev/null\n", 0755);
  plat::test::LogCapture capture("AbApp", 100);
  auto app = makeApp(script);
  vwr::ServerRecPtr office = saveOffice(*app);
  vwr::ServerRec file = launched("file.example::5902", "Quality", "Low");
  file.uuid = office->uuid;
  app->connectLaunchTarget(launched("Office"), false);
  app->connectLaunchTarget(file, false);
  app->connectLaunchTarget(launched("link.example::5901", "Quality", "Medium"), true);
  app->connectLaunchTarget(launched("[passjoin:987654321]"), true);
  for (const char* bad : {"-Log=*:file:100", "a/b"}) {
    app->connectLaunchTarget(launched(bad), false);
    app->connectLaunchTarget(launched(bad, "Quality", "Low"), false);
    app->connectLaunchTarget(launched(bad), true);
  }
  const auto& children = app->childMgr().children();
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[0]->uuid(), office->uuid);
  EXPECT_FALSE(children[0]->record()->hasField("NoPersist"));
  for (size_t i : {size_t(1), size_t(2), size_t(3)}) {
    EXPECT_TRUE(children[i]->record()->hasField("NoPersist")) << i;
    EXPECT_NE(children[i]->uuid(), office->uuid) << i;
  }
  EXPECT_STREQ(children[1]->record()->host(), "file.example::5902");
  EXPECT_STREQ(children[1]->record()->getField("Quality"), "Low");
  EXPECT_STREQ(children[2]->record()->host(), "link.example::5901");
  EXPECT_STREQ(children[2]->record()->getField("Quality"), "Medium");
  EXPECT_STREQ(children[3]->record()->host(), "[passjoin:987654321]");
  // The saved record is as it was.
  EXPECT_STREQ(app->view().getRec(office->uuid)->host(), "office.example");
  std::string all;
  for (const std::string& t : capture.textsFrom("AbApp")) all += t + "\n";
  EXPECT_NE(all.find("No account to sign in to: connecting to server '[passjoin:****]'"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("987654321"), std::string::npos) << all;
  app->childMgr().closeAll();
}

// A store that wants its master password, and a getter the test answers.
struct LockedStore : abtest::StubPasswordStore {
  bool* unlocked;
  explicit LockedStore(bool* u) : unlocked(u) {}
  bool get(const char*, plat::SecureString& out) override {
    if (!*unlocked) throw ab::MasterPasswordRequiredException();
    out = plat::SecureString(plat::String("secret"));
    return true;
  }
};

struct Getter : entVwr::MasterPasswordGetter {
  std::vector<Callback*> asked;
  void getMasterPassword(Callback* cb) override { asked.push_back(cb); }
};

TEST_F(AppFixture, ALockedStoreHoldsALaterLaunchUntilThePasswordIsGiven) {
  auto app = makeApp();
  bool unlocked = false;
  app->passwords().setStore(std::make_unique<LockedStore>(&unlocked));
  Getter getter;
  app->connector().setGetter(&getter);

  app->child("first.example", pipe());
  ASSERT_EQ(getter.asked.size(), 1u);
  EXPECT_TRUE(app->childMgr().children().empty()) << "waits for the password";
  // Meanwhile another launch is not held behind the prompt, and a connect
  // from the page is refused.
  app->child("second.example", pipe());
  EXPECT_EQ(app->childMgr().children().size(), 1u);
  vwr::ServerRecPtr other(new vwr::ServerRec);
  other->setHost("third.example");
  other->ensureUuid();
  EXPECT_THROW(app->connector().connect(other), plat::Exception);

  EXPECT_FALSE(getter.asked[0]->masterPasswordEntered("wrong")) << "the store stays locked";
  unlocked = true;
  EXPECT_TRUE(getter.asked[0]->masterPasswordEntered("right"));
  ASSERT_TRUE(runUntil([&] { return kids[0]->connected && kids[1]->connected; }));
  EXPECT_STREQ(kids[0]->connected->host(), "first.example");
  plat::SecureString pw = plat::ObfPasswd::unobfuscate(kids[0]->connected->password());
  EXPECT_STREQ(pw.get(), "secret");
  EXPECT_TRUE(kids[1]->connected->password().empty());

  // Cancelled: the launch's pipe is closed and nothing connects.
  unlocked = false;
  app->child("fourth.example", pipe());
  ASSERT_EQ(getter.asked.size(), 2u);
  EXPECT_TRUE(getter.asked[1]->masterPasswordEntered(nullptr));
  EXPECT_EQ(app->childMgr().children().size(), 2u);
  EXPECT_FALSE(app->connector().waiting());
}

// The road of a remembered password: a connection process sends it back
// with its record, and the record's next connection process gets it, also
// after the address book started again.
TEST_F(AppFixture, ARememberedPasswordReachesTheRecordsNextConnection) {
  auto app = makeApp();
  vwr::ServerRecPtr r = saveOffice(*app);
  app->child("Office", pipe());
  ASSERT_TRUE(runUntil([&] { return kids[0]->connected.get() != nullptr; }));
  EXPECT_TRUE(kids[0]->connected->password().empty());

  vwr::ServerRec typed(*kids[0]->connected);
  plat::MBuf stored;
  plat::ObfPasswd::obfuscate(stored, "typed in the window");
  typed.setPassword(stored.data(), stored.size());
  entVwr::writeSave(kids[0]->channel, typed, true);
  ASSERT_TRUE(
      runUntil([&] { return app->passwords().store().has(r->uuid.toString(true).c_str()); }));
  kids[0].reset();
  ASSERT_TRUE(runUntil([&] { return app->childMgr().children().empty(); }));

  for (int start = 0; start < 2; start++) {
    SCOPED_TRACE(start ? "after a restart" : "same run");
    if (start) {
      app.reset();
      app = makeApp();
    }
    app->child("Office", pipe());
    Kid& kid = *kids.back();
    ASSERT_TRUE(runUntil([&] { return kid.connected.get() != nullptr; }));
    plat::SecureString pw = plat::ObfPasswd::unobfuscate(kid.connected->password());
    EXPECT_STREQ(pw.c_str(), "typed in the window");
    kids.back().reset();
    ASSERT_TRUE(runUntil([&] { return app->childMgr().children().empty(); }));
  }
  EXPECT_EQ(plattest::readFile(file(r->uuid, "tolmar")).find("Password"), std::string::npos);
}

TEST_F(AppFixture, AMasterPasswordThatTimedOutIsAskedForAgain) {
  auto app = makeApp();
  auto* local = dynamic_cast<ab::PasswordStoreLocal*>(&app->passwords().store());
  ASSERT_TRUE(local);
  vwr::ServerRecPtr r = saveOffice(*app);
  local->set(r->uuid.toString(true).c_str(), "behind the master");
  ab::PasswordStoreLocal::masterTimeoutParam().setInt(0, plat::kPriorityPreference);
  local->setMasterPassword(nullptr, "master");
  ASSERT_TRUE(runUntil([&] { return !local->isUnlocked(); })) << "the key's time-out";

  Getter getter;
  app->connector().setGetter(&getter);
  app->child("Office", pipe());
  ASSERT_EQ(getter.asked.size(), 1u);
  EXPECT_FALSE(getter.asked[0]->masterPasswordEntered("not it"));
  EXPECT_TRUE(getter.asked[0]->masterPasswordEntered("master"));
  ASSERT_TRUE(runUntil([&] { return kids[0]->connected.get() != nullptr; }));
  plat::SecureString pw = plat::ObfPasswd::unobfuscate(kids[0]->connected->password());
  EXPECT_STREQ(pw.c_str(), "behind the master");
}

// A code typed in the Passjoin page connects in a process of its own with
// a record never saved, whose name masks the code; the page hears the
// setting when the module is made and at each change, and while it is off
// a code is refused with an error, starting nothing.
TEST_F(AppFixture, APassjoinCodeConnectsUnlessOutboundPassjoinIsOff) {
  const std::string script = dir / "child.sh";
  plattest::writeFile(script, "#!/bin/sh\nexec cat <&3 >/dev/null\n", 0755);
  plat::BoolParameter& enable = entVwr::FabModulePassjoin::outboundEnableParam();
  auto app = makeApp(script);
  const char* channel = entVwr::FabModulePassjoin::kChannel;
  auto pairOf = [&](size_t i) {
    const auto sent = w.received(0, channel);
    const auto& list = sent.at(i).second.getList();
    return std::make_pair(list[0].getBool(), list[1].getBool());
  };
  ASSERT_EQ(methods(channel), (std::vector<std::string>{"outboundEnableChanged"}));
  EXPECT_EQ(pairOf(0), std::make_pair(true, false));
  const auto& children = app->childMgr().children();
  struct Case {
    const char* typed;
    bool connects;
  } cases[] = {{"[passjoin:123456789]", true}, {"987654321", true},
               {"[passjoin:12ab]", false},     {"", false},
               {"[hosted:x/y/z]", false},      {"host.example", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const size_t before = children.size();
    const Reply r =
        call(entVwr::FabModulePassjoin::kCbChannel, "passjoin", V(plat::String(c.typed)));
    EXPECT_EQ(r.kind, c.connects ? Reply::kSuccess : Reply::kError);
    ASSERT_EQ(children.size(), before + (c.connects ? 1 : 0));
    if (!c.connects) continue;
    const vwr::ServerRecPtr& record = children.back()->record();
    EXPECT_EQ(std::string(record->host()).rfind("[passjoin:", 0), 0u);
    EXPECT_STREQ(record->getField("VerifyId"), "0");
    EXPECT_TRUE(record->hasField("NoPersist"));
    EXPECT_EQ(std::string(record->name().c_str()).find("123456789"), std::string::npos)
        << record->name().c_str();
    EXPECT_FALSE(app->view().getRec(record->uuid)) << "a Passjoin record was saved";
  }
  enable.setParam("0", plat::kPriorityPolicy);
  ASSERT_EQ(w.received(0, channel).size(), 2u);
  EXPECT_EQ(pairOf(1), std::make_pair(false, true));
  const size_t before = children.size();
  EXPECT_EQ(call(entVwr::FabModulePassjoin::kCbChannel, "passjoin",
                 V(plat::String("[passjoin:123456789]")))
                .kind,
            Reply::kError);
  EXPECT_EQ(children.size(), before);
  enable.unset(plat::kPriorityPolicy);
  app->childMgr().closeAll();
}

}  // namespace
