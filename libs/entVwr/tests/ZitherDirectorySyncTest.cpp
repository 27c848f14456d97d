// The scopes sent to the main window on a headless engine: what each map
// holds, which scopes are left out, and what a teams-changed report sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "ScratchDir.h"
#include "ab/ServerRecView.h"
#include "entVwr/OrrinAbApp.h"
#include "entVwr/ZitherDirectorySync.h"
#include "io/FdManager.h"
#include "os/PersistentStore.h"
#include "zitherWrapper/ChannelArgs.h"

namespace {

using entVwr::AbApp;
using entVwr::ZitherDirectorySync;
using V = ztw::DataTypesVariant;

// A browser that offers the scopes a test gives it.
struct ScopeSource : ab::ServerRecBrowser {
  explicit ScopeSource(ab::ServerRecView* view) : ServerRecBrowser(view) {}
  ab::Scopes scopes;
  void getScopes(ab::Scopes& out) override {
    for (ab::Scope s : scopes) {
      s.browser = this;
      out.push_back(std::move(s));
    }
  }
  bool getRecs(const char*, vwr::ServerRecs&) override { return false; }
};

ab::Scope scope(const char* id, const char* name, uint32_t rights, const char* rootId = "") {
  ab::Scope s;
  s.id = plat::String(id);
  s.name = name ? plat::String(name) : plat::String();
  s.rights = rights;
  s.rootId = plat::String(rootId);
  return s;
}

std::vector<std::string> texts(const V& list) {
  std::vector<std::string> out;
  for (const V& v : list.getList()) out.push_back(v.getString().c_str());
  return out;
}

struct DirectoryFixture : testing::Test {
  io::FdSelectManager loop;
  ztw::test::HeadlessWindows w;
  plattest::ScratchDir dir;
  os::PersistentStoreFile files{(dir / "config").c_str()};
  std::unique_ptr<entVwr::OrrinAbApp> app;
  std::unique_ptr<ScopeSource> source;

  DirectoryFixture() {
    AbApp::Options o;
    o.storeFolder = plat::String((dir / "ViewerStore").c_str());
    o.labelFolder = plat::String((dir / "LabelStore").c_str());
    o.makeModules = [](AbApp*) {};
    o.passwordFiles = &files;
    app = std::make_unique<entVwr::OrrinAbApp>(std::move(o));
    source = std::make_unique<ScopeSource>(&app->view());
  }
  ~DirectoryFixture() override {
    source.reset();
    app.reset();
  }
  // The lists of scope maps sent so far, oldest first.
  std::vector<V::List> pushes() {
    std::vector<V::List> out;
    for (const auto& c : w.received(0, ZitherDirectorySync::kChannel)) {
      EXPECT_EQ(c.first, "updatedScopes");
      out.push_back(c.second.getList());
    }
    return out;
  }
};

TEST_F(DirectoryFixture, EachNamedScopeGoesAsAMapInTheViewsOrder) {
  ab::Scope team = scope("team:1", "Support", 3);
  team.order = 2;
  team.icon = plat::String("team");
  team.restrictions = {plat::String("2FARequired"), plat::String("IpAllowList")};
  team.children = {plat::String("org:1"), plat::String("org:hidden")};
  team.groups = {{plat::String("g1"), plat::String("Desks"), {}},
                 {plat::String("g2"), plat::String("Lab"), {}}};
  ab::Scope org = scope("org:1", "Floor one", 1, "team:1");
  org.order = 3;
  ab::Scope hidden = scope("org:hidden", nullptr, 2, "team:1");
  hidden.order = 4;
  ab::Scope offline = scope("dir:/srv/teams", "teams", 0);
  offline.order = -1;
  offline.icon = plat::String("FTFiles");
  source->scopes = {team, org, hidden, offline};
  app->view().refreshScopes();

  ZitherDirectorySync sync(app.get());
  sync.pushScopes();
  auto sent = pushes();
  ASSERT_EQ(sent.size(), 1u);
  const V::List& maps = sent[0];
  // Sorted by order; the scope without a name is left out, though its
  // parent still lists it among its children.
  ASSERT_EQ(maps.size(), 3u);
  struct Want {
    const char* id;
    const char* name;
    const char* icon;  // null: sent as null
    bool canAdd, canDelete;
    const char* rootId;  // null: no such key
    std::vector<std::string> restrictions, children, groups;
  } const want[] = {
      {"dir:/srv/teams", "teams", "FTFiles", false, false, nullptr, {}, {}, {}},
      {"team:1",
       "Support",
       "team",
       true,
       true,
       nullptr,
       {"2FARequired", "IpAllowList"},
       {"org:1", "org:hidden"},
       {"g1=Desks", "g2=Lab"}},
      {"org:1", "Floor one", nullptr, false, true, "team:1", {}, {}, {}},
  };
  for (size_t i = 0; i < maps.size(); i++) {
    SCOPED_TRACE(want[i].id);
    const V& m = maps[i];
    EXPECT_EQ(std::string(ztw::member(m, "id").getString().c_str()), want[i].id);
    EXPECT_EQ(std::string(ztw::member(m, "name").getString().c_str()), want[i].name);
    const V& icon = ztw::member(m, "icon");
    if (want[i].icon)
      EXPECT_EQ(std::string(icon.getString().c_str()), want[i].icon);
    else
      EXPECT_TRUE(icon.isNull());
    EXPECT_EQ(ztw::member(m, "canAdd").getBool(), want[i].canAdd);
    EXPECT_EQ(ztw::member(m, "canDelete").getBool(), want[i].canDelete);
    const auto& keys = m.getMap();
    if (want[i].rootId)
      EXPECT_EQ(std::string(ztw::member(m, "rootId").getString().c_str()), want[i].rootId);
    else
      EXPECT_EQ(keys.count(V("rootId")), 0u) << "a root scope has no rootId";
    EXPECT_EQ(texts(ztw::member(m, "restrictions")), want[i].restrictions);
    EXPECT_EQ(texts(ztw::member(m, "children")), want[i].children);
    std::vector<std::string> groups;
    for (const V& g : ztw::member(m, "groups").getList()) {
      EXPECT_EQ(g.getMap().size(), 2u) << "members are not sent";
      groups.push_back(std::string(ztw::member(g, "id").getString().c_str()) + "=" +
                       ztw::member(g, "name").getString().c_str());
    }
    EXPECT_EQ(groups, want[i].groups);
  }
}

TEST_F(DirectoryFixture, ATeamsChangeSendsTheViewsScopesThenTellsTheSearchMenu) {
  ZitherDirectorySync sync(app.get());
  // No scope yet: an empty list, not nothing.
  sync.teamsChanged();
  source->scopes = {scope("team:1", "Support", 0)};
  // The view is not refreshed by a push: the same empty list again.
  sync.pushScopes();
  app->view().refreshScopes();
  sync.teamsChanged();
  auto sent = pushes();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[0].empty());
  EXPECT_TRUE(sent[1].empty());
  ASSERT_EQ(sent[2].size(), 1u);
  auto search = w.received(0, ZitherDirectorySync::kSearchChannel);
  ASSERT_EQ(search.size(), 2u);
  for (const auto& c : search) {
    EXPECT_EQ(c.first, "updatedServers");
    EXPECT_TRUE(c.second.getList().empty());
  }
}

}  // namespace
