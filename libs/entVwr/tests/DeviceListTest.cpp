// The device list's native side on a headless engine over a real record
// folder: the device map, listing, searching, the selection and the
// filters, edits and deletes, the pushes to the page, the offline teams'
// module, and a connect from the list with its saved password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "SessionFixture.h"
#include "StubPasswordStore.h"
#include "ab/OfflineTeams.h"
#include "cmisc/Thumb.h"
#include "entVwr/AbModuleOfflineTeams.h"
#include "entVwr/AbModuleZitherServerRecList.h"
#include "entVwr/AbModules.h"
#include "entVwr/OrrinAbApp.h"
#include "entVwr/PasswordStoreMgr.h"
#include "http/UserAgent.h"
#include "io/FdManager.h"
#include "os/PersistentStore.h"
#include "os/SocketUtil.h"
#include "plat/BinToHex.h"
#include "plat/ConfigParameter.h"
#include "plat/ObfPasswd.h"
#include "plat/Time.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using entVwr::AbApp;
using entVwr::AbModuleZitherServerRecList;
using entVwr::OrrinAbApp;
using V = ztw::DataTypesVariant;
using Reply = ztw::test::DecodedReply;
using List = AbModuleZitherServerRecList;

using ztw::test::show;

std::vector<std::string> namesOf(const V& list) {
  std::vector<std::string> out;
  for (const V& d : list.getList()) out.push_back(d.getMap().at(V("name")).getString().c_str());
  return out;
}

// TZ for the life of the object.
struct Zone {
  std::string old;
  bool had;
  explicit Zone(const char* tz) : had(std::getenv("TZ") != nullptr) {
    if (had) old = std::getenv("TZ");
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

plat::Uuid uuidOf(int n) {
  plat::Uuid u;
  u.bytes[0] = uint8_t(n);
  u.bytes[6] = 0x40;
  u.bytes[8] = 0x80;
  return u;
}

plat::MBuf solidThumbnail(int32_t w, int32_t h) {
  rfb::ManagedPixelBuffer pb(cmisc::Thumb::nativeFormat(), rfb::Rect(0, 0, w, h));
  pb.fillRect(pb.getRect(), pb.getPf().pixelFromRGBA(rfb::Rgba{200, 100, 50, 255}, nullptr));
  return cmisc::Thumb::encode(pb);
}

TEST(DeviceMap, EachRecordBecomesTheMapThePageReads) {
  Zone zone("Asia/Kolkata");
  const int64_t seen = plat::makeTime(2025, 5, 1, 12, 0, 0);
  const std::string seenText = std::to_string(seen);

  vwr::ServerRec bare;
  bare.uuid = uuidOf(1);
  bare.setHost("bare.example");

  vwr::ServerRec full;
  full.uuid = uuidOf(2);
  full.setHost("full.example");
  full.setField("FriendlyName", "Full");
  full.setField("TeamId", "team-7");
  full.setField("selectedPreview", "2");
  for (const auto& [k, v] :
       std::vector<std::pair<const char*, std::string>>{{"OnlineStatus", "2"},
                                                        {"ActiveConnections", "3"},
                                                        {"SeenTime", seenText},
                                                        {"OsName", "macOS"},
                                                        {"DeviceName", "Mini"},
                                                        {"ServerVersion", "7.2"}})
    full.props[plat::String(k)] = plat::String(v.c_str());
  // A later pair of the same key wins.
  full.info = {{plat::String("hostedremoteaccess_browser_team"), plat::String("first")},
               {plat::String("hostedremoteaccess_browser_deviceDetails"), plat::String("d")},
               {plat::String("hostedremoteaccess_browser_team"), plat::String("second")}};

  vwr::ServerRec offline;
  offline.uuid = uuidOf(3);
  offline.props[plat::String("BrowsedName")] = plat::String("Browsed");
  offline.props[plat::String("OnlineStatus")] = plat::String("1");
  offline.props[plat::String("SeenTime")] = plat::String("0");
  offline.props[plat::String("OsName")] = plat::String();
  offline.setField("TeamId", "");

  // Numbers that are not: as if missing, the list is still built.
  vwr::ServerRec junk;
  junk.uuid = uuidOf(4);
  junk.setHost("junk.example");
  for (const char* k : {"OnlineStatus", "ActiveConnections", "SeenTime"})
    junk.props[plat::String(k)] = plat::String("12abc");

  vwr::ServerRec pictured;
  pictured.uuid = uuidOf(5);
  pictured.setHost("pictured.example");
  pictured.setThumbnail(solidThumbnail(2, 3));

  // Addresses that carry a secret reach the page masked.
  vwr::ServerRec cloud;
  cloud.uuid = uuidOf(6);
  cloud.setHost("[hosted:viewer-one/s3cret/server-two]");
  vwr::ServerRec passjoin;
  passjoin.uuid = uuidOf(7);
  passjoin.setHost("[passjoin:123456789]");

  auto base = [](const char* name, const plat::Uuid& u, const char* host) {
    return std::vector<std::pair<const char*, V>>{
        {"name", V(name)},        {"uuid", V(u.toString(false))},    {"host", V(host)},
        {"status", V("Unknown")}, {"activeSessions", V(int32_t(0))}, {"notInTeam", V(true)},
        {"lastSeen", V()},        {"lastSeenEpoch", V(int64_t(0))}};
  };
  auto with = [](std::vector<std::pair<const char*, V>> e,
                 std::initializer_list<std::pair<const char*, V>> more) {
    V::Map m;
    for (const auto& [k, v] : e) m[V(k)] = v;
    for (const auto& [k, v] : more) m[V(k)] = v;
    return V(std::move(m));
  };
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 6; i++) pixels.insert(pixels.end(), {50, 100, 200, 255});

  struct Case {
    const vwr::ServerRec* record;
    V expected;
  } cases[] = {
      {&bare, with(base("bare.example", bare.uuid, "bare.example"), {})},
      {&full, with(base("Full", full.uuid, "full.example"),
                   {{"status", V("ONLINE")},
                    {"activeSessions", V(int32_t(3))},
                    {"notInTeam", V(false)},
                    {"lastSeen", V("5/1/25, 5:30\u202fPM")},
                    {"lastSeenEpoch", V(seen)},
                    {"os", V("macOS")},
                    {"deviceName", V("Mini")},
                    {"serverVersion", V("7.2")},
                    {"hostedremoteaccess_browser_team", V("second")},
                    {"hostedremoteaccess_browser_deviceDetails", V("d")},
                    {"selectedPreview", V("2")}})},
      {&offline,
       with(base("Browsed", offline.uuid, ""), {{"status", V("OFFLINE")}, {"os", V("")}})},
      {&junk, with(base("junk.example", junk.uuid, "junk.example"), {})},
      {&pictured,
       with(base("pictured.example", pictured.uuid, "pictured.example"),
            {{"width", V(int32_t(2))}, {"height", V(int32_t(3))}, {"thumbnail", V(pixels)}})},
      {&cloud, with(base("[hosted:viewer-one/****/server-two]", cloud.uuid,
                         "[hosted:viewer-one/****/server-two]"),
                    {})},
      {&passjoin, with(base("[passjoin:****]", passjoin.uuid, "[passjoin:****]"), {})},
  };
  for (const Case& c : cases) {
    V got = List::deviceMap(*c.record);
    // The picture is compressed with loss: its colours come back near.
    auto picture = got.getMap().find(V("thumbnail"));
    if (picture != got.getMap().end()) {
      V::ByteList& bytes = picture->second.getByteList();
      ASSERT_EQ(bytes.size(), pixels.size());
      for (size_t i = 0; i < bytes.size(); i++)
        if (std::abs(int(bytes[i]) - int(pixels[i])) <= 4) bytes[i] = pixels[i];
    }
    EXPECT_EQ(show(got), show(c.expected)) << c.record->host();
  }

  // No picture at all while screenshots are hidden.
  cmisc::Thumb::hideScreenshotsParam().setValue(true, plat::kPriorityPreference);
  const V hidden = List::deviceMap(pictured);
  cmisc::Thumb::hideScreenshotsParam().unset(plat::kPriorityPreference);
  EXPECT_EQ(show(hidden),
            show(with(base("pictured.example", pictured.uuid, "pictured.example"), {})));
}

// A browser whose scopes and records the test sets.
struct Browser : ab::ServerRecBrowser {
  ab::Scopes scopes;
  std::map<std::string, vwr::ServerRecs> recs;
  std::vector<std::vector<std::string>> filters;
  std::vector<std::string> searches;
  explicit Browser(ab::ServerRecView* view) : ServerRecBrowser(view) {}
  void getScopes(ab::Scopes& out) override {
    for (ab::Scope s : scopes) {
      s.browser = this;
      out.push_back(s);
    }
  }
  bool getRecs(const char* id, vwr::ServerRecs& out) override {
    out = recs[id];
    return true;
  }
  void setFilters(const ab::ServerRecFilters& f) override {
    std::vector<std::string> shown;
    for (const ab::ServerRecFilter& r : f)
      shown.push_back(std::to_string(r.status) + "/" + r.os.c_str() + "/" +
                      r.serverVersion.c_str() + "/" + r.name.c_str());
    filters.push_back(shown);
  }
  void setSearchText(const char* text) override { searches.push_back(text); }
  void addScope(const char* id, std::vector<std::pair<const char*, plat::UuidSet>> groups) {
    ab::Scope s;
    s.id = plat::String(id);
    s.name = plat::String(id);
    s.rootId = plat::String(id);
    for (auto& [gid, members] : groups)
      s.groups.push_back({plat::String(gid), plat::String(gid), members});
    scopes.push_back(s);
  }
};

// A password store that records what it is asked and can fail.
struct Passwords : abtest::StubPasswordStore {
  std::vector<std::string>* log;
  std::map<std::string, std::string> saved;
  bool fail = false;
  std::function<void(const char*)> onRemove;
  explicit Passwords(std::vector<std::string>* l) : log(l) {}
  bool get(const char* name, plat::SecureString& out) override {
    auto it = saved.find(name);
    if (it == saved.end()) return false;
    out = plat::SecureString(plat::String(it->second.c_str()));
    return true;
  }
  void remove(const char* name) override {
    if (onRemove) onRemove(name);
    log->push_back(std::string("remove ") + name);
    if (fail) throw plat::Exception("The password store is locked");
  }
};

struct ListFixture : testing::Test {
  io::FdSelectManager loop;
  ztw::test::HeadlessWindows w;
  plattest::ScratchDir dir;
  // The stores made before the scripted one read no file of the user's.
  os::PersistentStoreFile files{dir.path().c_str()};
  std::vector<std::string> storeLog;
  Passwords* passwords = nullptr;
  std::unique_ptr<OrrinAbApp> app;
  List* list = nullptr;
  std::unique_ptr<Browser> browser;
  std::vector<std::string> opened;

  ListFixture() {
    os::initSocketLayer();
    AbApp::Options o;
    o.storeFolder = plat::String((dir / "ViewerStore").c_str());
    o.makeModules = [](AbApp* a) { entVwr::createAbModules(a); };
    o.passwordFiles = &files;
    app = std::make_unique<OrrinAbApp>(std::move(o));
    auto store = std::make_unique<Passwords>(&storeLog);
    passwords = store.get();
    app->passwords().setStore(std::move(store));
    for (const auto& m : app->modules())
      if (auto* l = dynamic_cast<List*>(m.get())) list = l;
    list->setUrlOpener([this](const char* url) {
      opened.push_back(url);
      return true;
    });
    browser = std::make_unique<Browser>(&app->view());
  }
  ~ListFixture() override {
    browser.reset();
    app.reset();
  }

  vwr::ServerRec user(int n, const char* name, const char* host = "h.example") {
    vwr::ServerRec r;
    r.uuid = uuidOf(n);
    r.setHost(host);
    if (name) r.setField("FriendlyName", name);
    app->view().addUserRec(r);
    return r;
  }
  vwr::ServerRecPtr browsed(int n, const char* scope, const char* name,
                            std::initializer_list<std::pair<const char*, const char*>> props = {}) {
    vwr::ServerRecPtr r(new vwr::ServerRec);
    r->uuid = uuidOf(n);
    r->browsedUuid = r->uuid;
    r->setHost("b.example");
    r->props[plat::String("BrowsedName")] = plat::String(name);
    for (const auto& [k, v] : props) r->props[plat::String(k)] = plat::String(v);
    browser->recs[scope].push_back(r);
    return r;
  }
  Reply call(const char* channel, const char* method, const V& args) {
    return ztw::test::decodeReply(w.main.call(channel, method, args).reply);
  }
  V ok(const char* method, const V& args = V(), const char* channel = List::kChannel) {
    Reply r = call(channel, method, args);
    EXPECT_EQ(r.kind, Reply::kSuccess) << method << ": " << r.message;
    return r.result;
  }
  // The last whole list the page got, a reply or a push: a selection picks
  // out of it.
  V whole = V(V::List{});
  std::vector<std::string> listed() {
    whole = ok("listServers");
    return namesOf(whole);
  }
  // The names the page shows after each push since the last call (the
  // pushes are taken): a whole list replaces what it holds, a selection
  // names the length and tag of the last whole one and picks out of it.
  std::vector<std::vector<std::string>> pushes() {
    std::vector<std::vector<std::string>> out;
    for (const auto& [method, arg] : w.received(0, List::kFromNativeChannel)) {
      if (method == "updateServerList") {
        whole = arg;
        out.push_back(namesOf(arg));
        continue;
      }
      EXPECT_EQ(method, "updateServerSelection");
      const V::List& parts = arg.getList();
      EXPECT_EQ(parts.size(), 3u);
      if (parts.size() != 3u) continue;
      const V::List& held = whole.getList();
      std::vector<plat::String> uuids;
      for (const V& d : held) uuids.push_back(d.getMap().at(V("uuid")).getString());
      EXPECT_EQ(parts[0].getInt32(), int32_t(held.size()));
      EXPECT_EQ(parts[1].getInt32(), List::listTag(uuids));
      V::List picked;
      for (int32_t at : parts[2].getInt32List()) {
        EXPECT_TRUE(at >= 0 && size_t(at) < held.size()) << at;
        if (at >= 0 && size_t(at) < held.size()) picked.push_back(held[size_t(at)]);
      }
      out.push_back(namesOf(V(std::move(picked))));
    }
    w.clearSent();
    return out;
  }
  std::vector<std::string> methodsPushed() {
    std::vector<std::string> out;
    for (const auto& [method, arg] : w.received(0, List::kFromNativeChannel)) out.push_back(method);
    return out;
  }
  static V scope(const char* s, const char* g) { return V(V::List{V(s), V(g)}); }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done, 10000); }
};

TEST_F(ListFixture, TheListIsSortedByNameWithDigitsAsNumbers) {
  user(1, "host10");
  user(2, "host2");
  user(3, "alpha");
  browsed(4, "s", "Host3");
  browser->addScope("s", {});
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "host2", "Host3", "host10"}));
}

TEST_F(ListFixture, SearchAnswersASavedAddressAndTheExactNameAloneElseEveryNameThatHoldsIt) {
  user(1, "Office");
  user(2, "Office-Mac");
  user(3, "Back office");
  user(4, "Kiosk");
  auto search = [&](const char* q) {
    return namesOf(ok("listServersBySearchQuery", V(V::List{V(q)}), List::kSearchChannel));
  };
  EXPECT_EQ(search("OFFICE"), (std::vector<std::string>{"Office"}));
  EXPECT_EQ(search("offi"), (std::vector<std::string>{"Office", "Office-Mac", "Back office"}));
  EXPECT_EQ(search(""), (std::vector<std::string>{"Office", "Office-Mac", "Back office", "Kiosk"}));
  EXPECT_EQ(search("none"), (std::vector<std::string>{}));
  // A saved computer's address, which Enter connects to that record, finds
  // it first, whatever its name says; its name matching too lists it once.
  user(5, "Lab", "lab-pc.example::5901");
  EXPECT_EQ(search("LAB-PC.example::5901"), (std::vector<std::string>{"Lab"}));
  EXPECT_EQ(search("lab-pc.example:1"), (std::vector<std::string>{"Lab"}));
  user(6, "lab-pc.example::5901 upstairs", "lab-pc.example::5901");
  EXPECT_EQ(search("lab-pc.example::5901"),
            (std::vector<std::string>{"Lab", "lab-pc.example::5901 upstairs"}));
  // The search text goes to every browser.
  ok("search", V("off"), List::kSearchChannel);
  EXPECT_EQ(browser->searches, (std::vector<std::string>{"off"}));
}

TEST_F(ListFixture, FiltersPushTheFilteredListAndReachEveryBrowser) {
  browser->addScope("s", {});
  browsed(1, "s", "Mac one", {{"OsName", "macOS"}, {"OnlineStatus", "2"}});
  browsed(2, "s", "Win", {{"OsName", "Windows"}, {"ServerVersion", "7.1"}});
  browsed(3, "s", "Mac two", {{"OsName", "macOS"}, {"OnlineStatus", "1"}});
  EXPECT_EQ(listed().size(), 3u);

  const V macOnline = V(V::List{
      V(V::List{V(int32_t(0)), V(V::List{})}), V(V::List{V(int32_t(1)), V(V::List{V("online")})}),
      V(V::List{V(int32_t(2)), V(V::List{V("macOS")})}), V(V::List{V(int32_t(3)), V(V::List{})})});
  EXPECT_TRUE(ok("filterServers", macOnline).isNull());
  EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"Mac one"}}));
  EXPECT_EQ(browser->filters, (std::vector<std::vector<std::string>>{{"0/macOS//"}}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"Mac one"}));
  // The values offered cover the records the filters dropped, in byte order.
  EXPECT_EQ(show(ok("getValuesForFilterOption", V(int32_t(2)))), "[\"Windows\", \"macOS\"]");
  EXPECT_EQ(show(ok("getValuesForFilterOption", V(int32_t(3)))), "[\"7.1\"]");
  EXPECT_EQ(show(ok("getValuesForFilterOption", V(int32_t(0)))), "[]");

  // Emptied again: everything, and the browsers are told there is no filter.
  ok("filterServers", V(V::List{}));
  EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"Mac one", "Mac two", "Win"}}));
  EXPECT_EQ(browser->filters.back(), std::vector<std::string>{});

  // A change of the cloud directory pushes too.
  w.clearSent();
  list->teamsChanged();
  EXPECT_EQ(pushes().size(), 1u);
}

TEST_F(ListFixture, AFilterChangeFiltersTheRecordsHeldAndReadsNoFile) {
  user(1, "alpha");
  user(2, "beta");
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "beta"}));
  // Another process adds a connection file: the next list reads it, a
  // filter change does not.
  const std::string uuid = uuidOf(3).toString(false).get();
  std::ofstream(dir / ("ViewerStore/" + uuid + ".tolmar").c_str())
      << "Uuid=" << uuid << "\nHost=g.example\nFriendlyName=gamma\n";
  w.clearSent();
  ok("filterServers", V(V::List{}));
  EXPECT_EQ(pushes(), (std::vector<std::vector<std::string>>{{"alpha", "beta"}}));
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST_F(ListFixture, AFilterOverTheListSentTellsWhichOfItsDevicesPass) {
  user(1, "alpha");
  user(2, "beta");
  user(3, "Alphabet");
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "Alphabet", "beta"}));
  const auto byName = [](const char* text) {
    return V(V::List{V(V::List{V(int32_t(0)), V(V::List{V(text)})})});
  };
  using Names = std::vector<std::vector<std::string>>;
  struct Step {
    const char* name;  // null: no filter
    Names shown;
  };
  for (const Step& s : {Step{"ALPHA", {{"alpha", "Alphabet"}}}, Step{"bet", {{"Alphabet", "beta"}}},
                        Step{nullptr, {{"alpha", "Alphabet", "beta"}}}, Step{"none", {{}}}}) {
    ok("filterServers", s.name ? byName(s.name) : V(V::List{}));
    EXPECT_EQ(methodsPushed(), std::vector<std::string>{"updateServerSelection"}) << s.name;
    EXPECT_EQ(pushes(), s.shown) << s.name;
  }

  // A changed record is a new copy the page does not hold: the whole list
  // goes, and the next change picks out of that one.
  ok("updateServerRecByUuid",
     V(V::List{V(uuidOf(2).toString(false)), V("FriendlyName"), V("alpha two")}));
  ok("filterServers", byName("alpha"));
  EXPECT_EQ(methodsPushed(), std::vector<std::string>{"updateServerList"});
  EXPECT_EQ(pushes(), (Names{{"alpha", "alpha two", "Alphabet"}}));
  ok("filterServers", byName("two"));
  EXPECT_EQ(methodsPushed(), std::vector<std::string>{"updateServerSelection"});
  EXPECT_EQ(pushes(), (Names{{"alpha two"}}));

  // A list sent filtered lacks what a wider filter lets through.
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha two"}));
  ok("filterServers", byName("alpha"));
  EXPECT_EQ(methodsPushed(), std::vector<std::string>{"updateServerList"});
  EXPECT_EQ(pushes(), (Names{{"alpha", "alpha two", "Alphabet"}}));
}

TEST(DeviceListTag, IsFnv1aOverEachUuidAndAZeroByte) {
  // The page works out the same numbers (keepway_model.test.ts) for the
  // same texts: "01000000000040008000000000000000" and "02…".
  EXPECT_EQ(List::listTag({}), -2128831035);
  EXPECT_EQ(List::listTag({uuidOf(1).toString(false), uuidOf(2).toString(false)}), 1128206576);
  EXPECT_NE(List::listTag({plat::String("ab")}),
            List::listTag({plat::String("a"), plat::String("b")}));
}

TEST_F(ListFixture, ARecordFileCutShortBeforeItsHostIsNoDevice) {
  user(1, "alpha");
  // Files another process wrote, one whole and two cut short before Host
  // (one with no name either); a record from a browsed computer needs none.
  const std::string linked = uuidOf(6).toString(false).get();
  const std::pair<int, std::string> files[] = {{2, "Host=g.example\nFriendlyName=gamma\n"},
                                               {3, "FriendlyName=delta\n"},
                                               {4, ""},
                                               {5, "FriendlyName=epsilon\nBrowsedUuid=" + linked}};
  for (const auto& [n, text] : files) {
    const std::string uuid = uuidOf(n).toString(false).get();
    std::ofstream(dir / ("ViewerStore/" + uuid + ".tolmar").c_str()) << "Uuid=" << uuid << "\n"
                                                                     << text << "\n";
  }
  browsed(6, "s", "zeta");
  browser->addScope("s", {});
  EXPECT_EQ(listed(), (std::vector<std::string>{"alpha", "epsilon", "gamma"}));
  auto search = [&](const char* q) {
    return namesOf(ok("listServersBySearchQuery", V(V::List{V(q)}), List::kSearchChannel));
  };
  EXPECT_EQ(search("delta"), (std::vector<std::string>{}));
  EXPECT_EQ(search(""), (std::vector<std::string>{"alpha", "gamma", "epsilon"}));
}

TEST_F(ListFixture, ScopesAndGroupsSelectWhatIsListed) {
  user(1, "Mine");
  browser->addScope("s1", {{"g1", {uuidOf(2)}}, {"g2", {uuidOf(3), uuidOf(4)}}});
  browser->addScope("s2", {});
  browsed(2, "s1", "A");
  browsed(3, "s1", "B");
  browsed(4, "s1", "C");
  browsed(5, "s2", "D");
  listed();  // the view learns the scopes
  struct Case {
    const char* scope;
    const char* group;
    std::vector<std::string> names;
  } cases[] = {
      {"", "", {"A", "B", "C", "D", "Mine"}},
      {"", "g1", {"A", "B", "C", "D", "Mine"}},
      {"s1", "", {"A", "B", "C"}},
      {"s1", "g1", {"A"}},
      {"s1", "g2", {"B", "C"}},
      {"s1", "no such group", {}},
      {"s2", "", {"D"}},
      {"no such scope", "", {}},
      {"", "", {"A", "B", "C", "D", "Mine"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ok("filterServersByScope", scope(c.scope, c.group)).isNull());
    EXPECT_EQ(listed(), c.names) << c.scope << " " << c.group;
  }
  EXPECT_TRUE(pushes().empty()) << "the page asks for the list itself";
}

TEST_F(ListFixture, AFavouriteListsTheRecordsWithItsLabel) {
  const plat::Uuid label = uuidOf(9);
  vwr::ServerRec tagged;
  tagged.uuid = uuidOf(1);
  tagged.setHost("t.example");
  tagged.setField("FriendlyName", "Tagged");
  tagged.labels.insert(label);
  app->view().addUserRec(tagged);
  user(2, "Plain");
  ok("filterServersByFavorite", V(label.toString(false)));
  EXPECT_EQ(listed(), (std::vector<std::string>{"Tagged"}));
  EXPECT_EQ(call(List::kChannel, "filterServersByFavorite", V("no label")).kind, Reply::kError);
  EXPECT_EQ(listed(), (std::vector<std::string>{"Tagged"}));
  ok("filterServersByFavorite", V());
  EXPECT_EQ(listed(), (std::vector<std::string>{"Plain", "Tagged"}));
  ok("filterServersByFavorite", V(label.toString(true)));
  ok("filterServersByFavorite", V(""));
  EXPECT_EQ(listed(), (std::vector<std::string>{"Plain", "Tagged"}));
}

TEST_F(ListFixture, ArgumentsOfAnotherShapeAreRefusedAndChangeNothing) {
  user(1, "Only");
  browser->addScope("s", {{"g", {uuidOf(1)}}});
  ok("filterServers", V(V::List{V(V::List{V(int32_t(0)), V(V::List{V("On")})})}));
  ok("filterServersByScope", scope("s", ""));
  ok("filterServersByScope", scope("", ""));
  const std::string before = show(ok("listServers"));
  const auto selection = list->selection();
  const uint32_t status = list->filters().status();
  const V uuid(uuidOf(1).toString(false));
  struct Case {
    const char* channel;
    const char* method;
    V arg;
  } cases[] = {
      {List::kChannel, "filterServers", V("online")},
      {List::kChannel, "filterServers", V(V::List{V(int32_t(1))})},
      {List::kChannel, "filterServersByScope", V("s")},
      {List::kChannel, "filterServersByScope", V(V::List{V("s")})},
      {List::kChannel, "filterServersByScope", V(V::List{V("s"), V(int32_t(1))})},
      {List::kChannel, "filterServersByFavorite", V(int32_t(1))},
      {List::kChannel, "updateServerRecByUuid", uuid},
      {List::kChannel, "updateServerRecByUuid", V(V::List{uuid, V("FriendlyName")})},
      {List::kChannel, "updateServerRecByUuid", V(V::List{uuid, V("FriendlyName"), V()})},
      {List::kChannel, "updateServerRecByUuid",
       V(V::List{V("not a uuid"), V("FriendlyName"), V("x")})},
      {List::kChannel, "updateServerRecByUuid",
       V(V::List{V(uuidOf(7).toString(false)), V("FriendlyName"), V("x")})},
      {List::kChannel, "deleteServerByUuid", V(V::List{uuid})},
      {List::kChannel, "getValuesForFilterOption", V("2")},
      {List::kSearchChannel, "listServersBySearchQuery", V("Only")},
      {List::kSearchChannel, "search", V(int32_t(1))},
  };
  for (const Case& c : cases) {
    Reply r = call(c.channel, c.method, c.arg);
    EXPECT_EQ(r.kind, Reply::kError) << c.method << " " << show(c.arg);
  }
  EXPECT_EQ(show(ok("listServers")), before);
  EXPECT_EQ(list->selection().scopeId.isNull(), selection.scopeId.isNull());
  EXPECT_EQ(list->selection().byRootId, selection.byRootId);
  EXPECT_EQ(list->filters().status(), status);
  EXPECT_EQ(list->filters().values().at(0).size(), 1u);
  EXPECT_TRUE(storeLog.empty());
  EXPECT_EQ(namesOf(ok("listServersBySearchQuery", V(V::List{V("only")}), List::kSearchChannel)),
            std::vector<std::string>{"Only"});
}

TEST_F(ListFixture, AnEditStoresAChangedCopyAsAUserRecord) {
  user(1, "Old");
  browser->addScope("s", {});
  browsed(2, "s", "Team machine", {{"OnlineStatus", "2"}});
  listed();
  EXPECT_EQ(show(ok("updateServerRecByUuid",
                    V(V::List{V(uuidOf(1).toString(false)), V("FriendlyName"), V("New")}))),
            "0");
  EXPECT_EQ(listed(), (std::vector<std::string>{"New", "Team machine"}));
  EXPECT_NE(plattest::readFile(
                dir / ("ViewerStore/" + std::string(uuidOf(1).toString(true).c_str()) + ".tolmar"))
                .find("FriendlyName=New"),
            std::string::npos);
  // A browsed record edited becomes a user record that stands for it and
  // keeps its browsed properties.
  ok("updateServerRecByUuid",
     V(V::List{V(uuidOf(2).toString(true)), V("FriendlyName"), V("Renamed")}));
  V all = ok("listServers");
  EXPECT_EQ(namesOf(all), (std::vector<std::string>{"New", "Renamed"}));
  EXPECT_EQ(show(all.getList()[1].getMap().at(V("status"))), "\"ONLINE\"");
  ASSERT_TRUE(app->view().userRecs().count(uuidOf(2)));
}

TEST_F(ListFixture, ANameRenamedToNothingGivesTheDeviceItsHostsNameBack) {
  // A rename field emptied (or left with blanks) lists the device by its
  // host again, as the device settings' name field does; a name of no
  // characters would show nothing and match no search.
  for (const char* emptied : {"", "   ", " \t "}) {
    SCOPED_TRACE(std::string("[") + emptied + "]");
    user(1, "Office", "office.example");
    listed();
    ok("updateServerRecByUuid",
       V(V::List{V(uuidOf(1).toString(false)), V("FriendlyName"), V(emptied)}));
    EXPECT_EQ(listed(), std::vector<std::string>{"office.example"});
    const std::string file = plattest::readFile(
        dir / ("ViewerStore/" + std::string(uuidOf(1).toString(true).c_str()) + ".tolmar"));
    EXPECT_EQ(file.find("FriendlyName"), std::string::npos) << file;
    EXPECT_NE(file.find("Host=office.example"), std::string::npos) << file;
  }
  // A name of letters between blanks is a name.
  ok("updateServerRecByUuid", V(V::List{V(uuidOf(1).toString(false)), V("FriendlyName"), V(" a")}));
  EXPECT_EQ(listed(), std::vector<std::string>{" a"});
}

TEST_F(ListFixture, AnEditChangesOnlyTheNameOrTheFavouriteFolder) {
  // The page renames and files devices; it never changes where a record
  // connects or how it checks the server, and a field name that breaks the
  // record's line form is no field.
  user(1, "Office", "office.example");
  listed();
  const V uuid(uuidOf(1).toString(false));
  for (const char* field :
       {"Host", "VerifyId", "IdHash", "NoPersist", "FriendlyName\nVerifyId", "Labels=x", ""}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(
        call(List::kChannel, "updateServerRecByUuid", V(V::List{uuid, V(field), V("0")})).kind,
        Reply::kError);
  }
  const std::string file = plattest::readFile(
      dir / ("ViewerStore/" + std::string(uuidOf(1).toString(true).c_str()) + ".tolmar"));
  EXPECT_EQ(file.find("VerifyId"), std::string::npos) << file;
  EXPECT_EQ(file.find("NoPersist"), std::string::npos) << file;
  EXPECT_NE(file.find("Host=office.example\n"), std::string::npos) << file;
  EXPECT_EQ(listed(), std::vector<std::string>{"Office"});
  // The two fields the page edits, in any case.
  ok("updateServerRecByUuid", V(V::List{uuid, V("friendlyname"), V("Desk")}));
  EXPECT_EQ(listed(), std::vector<std::string>{"Desk"});
}

TEST_F(ListFixture, DeleteRemovesTheSavedPasswordFirst) {
  user(1, "Doomed");
  user(2, "Kept");
  const std::string file =
      dir / ("ViewerStore/" + std::string(uuidOf(1).toString(true).c_str()) + ".tolmar");
  bool fileThere = false;
  passwords->onRemove = [&](const char*) { fileThere = access(file.c_str(), F_OK) == 0; };
  EXPECT_EQ(show(ok("deleteServerByUuid", V(uuidOf(1).toString(false)))), "true");
  EXPECT_EQ(storeLog,
            (std::vector<std::string>{"remove " + std::string(uuidOf(1).toString(true).c_str())}));
  EXPECT_TRUE(fileThere) << "the record is still there when its password goes";
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  EXPECT_EQ(listed(), (std::vector<std::string>{"Kept"}));

  // A store that fails keeps the record; a text that is no identifier is
  // logged with the zero one.
  plat::test::LogCapture capture("AbModuleZitherServerRecList", 0);
  passwords->fail = true;
  EXPECT_EQ(show(ok("deleteServerByUuid", V(uuidOf(2).toString(false)))), "false");
  EXPECT_EQ(show(ok("deleteServerByUuid", V("no uuid"))), "false");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Kept"}));
  EXPECT_EQ(capture.textsFrom("AbModuleZitherServerRecList"),
            (std::vector<std::string>{
                "Could not remove server " + std::string(uuidOf(2).toString(true).c_str()),
                "Could not remove server 00000000-0000-0000-0000-000000000000"}));
}

TEST_F(ListFixture, TheMfaPageOpensInTheBrowser) {
  EXPECT_TRUE(ok("launchMfaUrl").isNull());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::string(http::productUri("/doclink/mfa-intro").c_str()));
}

TEST_F(ListFixture, OfflineTeamsListWithTheirGroupsAndAChangeReloadsThePage) {
  const std::string team = dir / "Offline Team";
  ASSERT_EQ(mkdir(team.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((team + "/Lab").c_str(), 0755), 0);
  plattest::writeFile(team + "/front.tolmar", "Host=front.example\n");
  plattest::writeFile(team + "/Lab/bench.tolmar", "Host=bench.example\n");
  struct Setting {
    explicit Setting(const std::string& v) {
      ab::OfflineTeams::foldersParam().setParam(v.c_str(), plat::kPriorityPreference);
    }
    ~Setting() { ab::OfflineTeams::foldersParam().unset(plat::kPriorityPreference); }
  } setting(team);
  // Made with the setting: a module started before it read nothing.
  entVwr::AbModuleOfflineTeams* module = nullptr;
  for (const auto& m : app->modules())
    if (auto* o = dynamic_cast<entVwr::AbModuleOfflineTeams*>(m.get())) module = o;
  ASSERT_TRUE(module);
  module->start();
  ASSERT_TRUE(runUntil([&] { return !module->browser()->reading(); }))
      << "waited for the offline team to be read";
  EXPECT_EQ(w.received(0, OrrinAbApp::kAppChannel).back().first, "reloadDeviceList");
  EXPECT_EQ(listed(), (std::vector<std::string>{"bench", "front"}));
  const std::string id = "dir:" + team;
  ok("filterServersByScope", scope(id.c_str(), ("dir:Lab")));
  EXPECT_EQ(listed(), (std::vector<std::string>{"bench"}));
  ok("filterServersByScope", scope(id.c_str(), ""));
  EXPECT_EQ(listed(), (std::vector<std::string>{"bench", "front"}));

  // A connection process asks for a refresh: a changed file reloads the page.
  w.clearSent();
  plattest::writeFile(team + "/front.tolmar", "Host=front.example\nFriendlyName=Front desk\n");
  app->refreshUi();
  ASSERT_TRUE(runUntil([&] { return !module->browser()->reading(); }))
      << "waited for the offline team to be read again";
  ASSERT_EQ(w.received(0, OrrinAbApp::kAppChannel).size(), 1u);
  EXPECT_EQ(listed(), (std::vector<std::string>{"bench", "Front desk"}));
}

TEST_F(ListFixture, DeviceConnectOfAListedRecordStartsItsProcessWithTheSavedPassword) {
  vwr::ServerRec saved = user(1, "Desk", "desk.example::5901");
  passwords->saved[entVwr::PasswordStoreMgr::entryName(saved.uuid).c_str()] = "secret";
  const V first = ok("listServers").getList().at(0);
  const V uuid = first.getMap().at(V("uuid"));
  // The connection process: a script that keeps what the address book sends.
  const std::string out = dir / "child.out";
  const std::string script = dir / "child.sh";
  plattest::writeFile(script, "#!/bin/sh\nexec cat <&3 >'" + out + "'\n", 0755);
  const auto keep = passwords->saved;
  browser.reset();
  app.reset();
  AbApp::Options o;
  o.storeFolder = plat::String((dir / "ViewerStore").c_str());
  o.makeModules = [](AbApp* a) { entVwr::createAbModules(a); };
  o.launch.program = plat::String(script.c_str());
  o.passwordFiles = &files;
  app = std::make_unique<OrrinAbApp>(std::move(o));
  auto store = std::make_unique<Passwords>(&storeLog);
  store->saved = keep;
  passwords = store.get();
  app->passwords().setStore(std::move(store));

  EXPECT_EQ(call(OrrinAbApp::kAppCbChannel, "deviceConnect", uuid).kind, Reply::kSuccess);
  plat::MBuf stored;
  plat::ObfPasswd::obfuscate(stored, "secret");
  const std::string expected =
      "Password=" + std::string(plat::binToHex(size_t(stored.size()), stored.data()).c_str());
  ASSERT_TRUE(runUntil([&] { return plattest::readFile(out).find(expected) != std::string::npos; }))
      << "waited for the record with its password: " << plattest::readFile(out);
  const std::string got = plattest::readFile(out);
  EXPECT_NE(got.find("connectToServer"), std::string::npos);
  EXPECT_NE(got.find("Host=desk.example::5901\n"), std::string::npos) << got;
  EXPECT_EQ(app->childMgr().children().size(), 1u);
}

}  // namespace
