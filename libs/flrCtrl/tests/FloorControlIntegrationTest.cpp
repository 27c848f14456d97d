#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatalogueCheck.h"
#include "ClientFixture.h"
#include "ScriptedSession.h"
#include "cmisc/Toolbar.h"
#include "flrCtrl/FloorControl.h"
#include "flrCtrl/FloorControlStrings.h"

namespace {

using flrCtrl::CFloorControl;
using flrCtrl::CFloorControlExtension;
using rfbtest::Bytes;
using Peer = rfbtest::ScriptedRfbServer::Peer;
using Vec = std::vector<uint8_t>;

constexpr const char* kName = CFloorControlExtension::kName;

const char* const kTakeText = "Take control";
const char* const kReleaseText = "Relinquish control";
const char* const kDisabledText = "No permission to take control now";

// A session on a scripted server, with the session's toolbar and the floor
// control module registered.
struct FloorSession {
  explicit FloorSession(bool offered)
      : s(offered ? std::vector<std::string>{kName} : std::vector<std::string>{}) {
    rfbtest::useEnglishTexts();
    toolbar.setChangeListener([this] { changes++; });
    s.connect();
  }
  ~FloorSession() { s.finish(); }

  // The toolbar's one item, or null.
  cmisc::Toolbar::Item* item() {
    std::vector<cmisc::Toolbar::Item*> items = toolbar.items();
    return items.size() == 1 ? items[0] : nullptr;
  }
  std::string label() {
    cmisc::Toolbar::Item* i = item();
    return i ? i->text() : "(none)";
  }
  void flags(uint8_t mayTake, uint8_t has) {
    s.post([mayTake, has](Peer& p) { p.extensionMsg(kName, {mayTake, has}); });
  }
  bool labelled(const std::string& text) {
    return s.waitFor([&] { return label() == text; });
  }
  std::vector<Vec> requests() { return s.extensionBodies(kName); }

  vwrtest::ScriptedSession s;
  cmisc::Toolbar toolbar{&s.session};
  flrCtrl::CModuleFloorControl module{&s.session};
  vwrtest::ModuleRegistration registration{s.session, module};
  int changes = 0;
};

// The server's flags to the item's label, its state and what choosing it
// sends, in one session and in this order, so that a request that should
// not go out would show up before the next one.
TEST(FloorControl, TheServersFlagsLabelTheItemAndChoosingItSendsTheRequest) {
  struct Case {
    uint8_t mayTake, has;
    const char* label;
    bool enabled;
    const char* action;
    Vec sent;  // all requests so far
  };
  const Case cases[] = {
      // Disabled, the item keeps the action it had (release, from 0, 1).
      {0, 0, kDisabledText, false, CFloorControl::kRelease, {}},
      {1, 0, kTakeText, true, CFloorControl::kTake, {1}},
      {0, 1, kReleaseText, true, CFloorControl::kRelease, {1, 0}},
      {1, 1, kReleaseText, true, CFloorControl::kRelease, {1, 0, 0}},
  };
  FloorSession f(true);
  // Before the server's first message the item is there and disabled.
  ASSERT_TRUE(f.labelled(kDisabledText)) << "no floor-control item";
  EXPECT_FALSE(f.item()->isEnabled());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mayTake) + ", " + std::to_string(c.has));
    // A different state first, so that the label has to change.
    f.flags(c.has ? 1 : 0, c.has ? 0 : 1);
    ASSERT_TRUE(f.labelled(c.has ? kTakeText : kReleaseText));
    f.flags(c.mayTake, c.has);
    ASSERT_TRUE(f.labelled(c.label));
    EXPECT_EQ(f.item()->isEnabled(), c.enabled);
    EXPECT_STREQ(f.item()->action(), c.action);
    f.item()->choose();
    f.s.drain();
    Vec sent;
    for (const Vec& body : f.requests()) {
      ASSERT_EQ(body.size(), 1u);
      sent.push_back(body[0]);
    }
    EXPECT_EQ(sent, c.sent);
  }
  EXPECT_GT(f.changes, 0) << "the toolbar was never told of its items";
}

TEST(FloorControl, AServerWithoutFloorControlGetsNoItemAndNoRequest) {
  FloorSession f(false);
  f.s.drain();
  EXPECT_TRUE(f.toolbar.items().empty());
  EXPECT_FALSE(f.toolbar.choose(CFloorControl::kTake));
  f.module.floorControl().menuItemChosen(nullptr);
  f.s.drain();
  EXPECT_TRUE(f.requests().empty());
}

// A request leaves the label as it is: only the server's answer changes it.
TEST(FloorControl, TakingControlWaitsForTheServersAnswer) {
  FloorSession f(true);
  f.flags(1, 0);
  ASSERT_TRUE(f.labelled(kTakeText));
  EXPECT_TRUE(f.item()->isEnabled());
  ASSERT_TRUE(f.toolbar.choose(CFloorControl::kTake));
  f.s.drain();
  EXPECT_EQ(f.requests(), std::vector<Vec>{{1}});
  EXPECT_EQ(f.label(), kTakeText);
  f.flags(1, 1);
  ASSERT_TRUE(f.labelled(kReleaseText));
  ASSERT_TRUE(f.toolbar.choose(CFloorControl::kRelease));
  f.s.drain();
  EXPECT_EQ(f.requests(), (std::vector<Vec>{{1}, {0}}));
}

// Withdrawn, the item goes; offered again, a new one reads from the kept
// mayTakeControl and a false hasControl.
TEST(FloorControl, AWithdrawnOfferRemovesTheItemAndANewOneKeepsMayTakeControl) {
  FloorSession f(true);
  f.flags(1, 1);
  ASSERT_TRUE(f.labelled(kReleaseText));
  f.s.post([](Peer& p) { p.enableExtension(kName, false); });
  ASSERT_TRUE(f.s.waitFor([&] { return f.toolbar.items().empty(); })) << "the item stayed";
  EXPECT_FALSE(f.module.floorControl().hasControl());
  EXPECT_TRUE(f.module.floorControl().mayTakeControl());
  f.s.post([](Peer& p) { p.enableExtension(kName, true); });
  ASSERT_TRUE(f.labelled(kTakeText));
  EXPECT_TRUE(f.item()->isEnabled());
}

TEST(FloorControl, ChoosingAfterTheConnectionWentSendsNothing) {
  FloorSession f(true);
  f.flags(1, 0);
  ASSERT_TRUE(f.labelled(kTakeText));
  f.s.drop();
  ASSERT_TRUE(f.s.waitFor([&] { return f.toolbar.items().empty(); }))
      << "the item outlived the connection";
  f.module.floorControl().menuItemChosen(nullptr);
  EXPECT_FALSE(f.toolbar.choose(CFloorControl::kTake));
  EXPECT_TRUE(f.requests().empty());
}

// The toolbar going first takes the item with it; the floor control then
// labels nothing and removes nothing.
TEST(FloorControl, AToolbarThatWentFirstIsLeftAlone) {
  rfbtest::useEnglishTexts();
  vwrtest::ScriptedSession s({kName});
  flrCtrl::CModuleFloorControl module{&s.session};
  vwrtest::ModuleRegistration registration{s.session, module};
  {
    cmisc::Toolbar toolbar{&s.session};
    s.connect();
    ASSERT_TRUE(s.waitFor([&] { return toolbar.items().size() == 1; }));
  }
  EXPECT_EQ(module.floorControl().item(), nullptr);
  s.post([](Peer& p) { p.extensionMsg(kName, {1, 0}); });
  s.drain();
  EXPECT_TRUE(module.floorControl().mayTakeControl());
  EXPECT_TRUE(cmisc::Toolbar::forSession(&s.session).items().empty());
  s.finish();
}

// The extension on its own, each server message fed whole and split at
// every byte; a bell after it must still arrive.
struct Heard : CFloorControlExtension::Callback {
  void setState(bool mayTake, bool has) override {
    lines.push_back("state " + std::to_string(mayTake) + std::to_string(has));
  }
  void registerFloorControlledServer(bool on) override {
    lines.push_back("server " + std::to_string(on));
  }
  std::vector<std::string> lines;
};

TEST(FloorControlExtension, ServerMessagesSplitAtEveryByte) {
  struct Case {
    const char* what;
    Vec msg;
    std::vector<std::string> lines;
  };
  const auto ext = [](const Bytes& body) {
    return Bytes().u16(18).str8(kName).raw(body.data()).framed().data();
  };
  const Case cases[] = {
      {"may take", ext(Bytes().u8(1).u8(0)), {"state 10"}},
      {"has control", ext(Bytes().u8(0).u8(1)), {"state 01"}},
      {"non-zero is true", ext(Bytes().u8(7).u8(255)), {"state 11"}},
      {"offered", Bytes().u16(17).str8(kName).u8(1).framed().data(), {"server 1"}},
      {"withdrawn", Bytes().u16(17).str8(kName).u8(0).framed().data(), {"server 0"}},
      {"another offer", Bytes().u16(17).str8("Reboot").u8(1).framed().data(), {}},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.msg.size(); cut++) {
      SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(cut));
      rfbtest::ClientFixture f;
      Heard heard;
      CFloorControlExtension extension(&heard);
      f.start();
      f.conn->enableExtension(&extension, true);
      f.connect("RFB 004.001\n");
      f.cb.events.clear();
      f.serve(Vec(c.msg.begin(), c.msg.begin() + cut));
      Vec rest(c.msg.begin() + cut, c.msg.end());
      Vec bell = Bytes().u16(2).framed().data();
      rest.insert(rest.end(), bell.begin(), bell.end());
      f.serve(rest);
      EXPECT_EQ(heard.lines, c.lines);
      EXPECT_EQ(f.cb.joined(), "bell");
      f.conn->enableExtension(&extension, false);
    }
  }
}

TEST(FloorControlExtension, TheRequestIsOneByte) {
  rfbtest::ClientFixture f;
  CFloorControlExtension extension(nullptr);
  f.start();
  f.conn->enableExtension(&extension, true);
  f.connect("RFB 004.001\n");
  f.output();
  ASSERT_TRUE(CFloorControlExtension::sendRequest(*f.conn, true));
  ASSERT_TRUE(CFloorControlExtension::sendRequest(*f.conn, false));
  const Vec take = Bytes().u16(18).str8(kName).u8(1).framed().data();
  const Vec release = Bytes().u16(18).str8(kName).u8(0).framed().data();
  Vec both = take;
  both.insert(both.end(), release.begin(), release.end());
  EXPECT_EQ(f.output(), both);
  f.conn->enableExtension(&extension, false);
}

TEST(FloorControlStrings, CatalogueHasEveryTextInFiveLanguages) {
  EXPECT_EQ(loctest::checkCatalogue(flrCtrl::catalogue(), "flrCtrl_"), 6u);
  flrCtrl::registerStrings();
  loctest::expectTextsInStore(flrCtrl::catalogue());
}

}  // namespace
