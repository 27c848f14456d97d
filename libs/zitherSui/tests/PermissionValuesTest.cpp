// The permission values of the server's settings pages: which permissions
// are listed for the server's features, each one's map against a set and
// the configuration's policy, and the group code of a set.
#include <gtest/gtest.h>

#include <string>

#include "MsgIpcTestSupport.h"
#include "TestLocales.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "rdr/MemInStream.h"
#include "zitherSui/PermissionValues.h"
#include "zitherSui/ZitherServerFeatures.h"

namespace {

using V = ztw::DataTypesVariant;

// A feature list as the server sends it, every feature offered.
void offer(zitherSui::ZitherServerFeatures& features, std::initializer_list<const char*> names) {
  // The count goes first as two bytes, high byte first, then for each name a length byte, the name
  // and two bytes of 1. {"Chat"} becomes 00 01 04 43 68 61 74 01 01. The single length byte limits
  // a name to 255 characters.
  std::string p;
  p += char(names.size() >> 8);
  p += char(names.size() & 0xff);
  for (const char* n : names) p += std::string(1, char(std::strlen(n))) + n + "\x01\x01";
  rdr::MemInStream in(p.data(), p.size());
  features.readMsg("updateFeatures", in, nullptr);
}

// Joins the entries' codes in list order, so one string comparison checks both which permissions
// are listed and their order.
std::string letters(const V& list) {
  std::string out;
  for (const V& m : list.getList()) out += char(m.getMap().at(V("code")).getInt32());
  return out;
}

// `at` throws for a missing key, so a map lacking an expected entry fails the test instead of
// reading as null.
const V& key(const V& map, const char* k) { return map.getMap().at(V(k)); }

class PermissionValues : public ::testing::Test {
 protected:
  // Only the parameters behind keys, pointer and cut text exist here. Those of the features are
  // absent on purpose, which lets the first test check that a missing parameter locks nothing.
  PermissionValues() {
    config_.newBoolParam("AcceptKeyEvents", "test", true);
    config_.newBoolParam("AcceptPointerEvents", "test", true);
    config_.newBoolParam("AcceptCutText", "test", true);
    config_.newBoolParam("SendCutText", "test", true);
  }
  loctest::LocaleParamScope english_{"en"};
  // The order matters: `ipc_` is given the address of `cb_`, and `features_` that of `ipc_`.
  io::test::RecordingCallback cb_;
  io::MsgIpc ipc_{&cb_, "test", false};
  zitherSui::ZitherServerFeatures features_{&ipc_};
  plat::Configuration config_{"server"};
};

// The definitions are shared by the whole process and stay once made. The first expectation
// therefore holds only if nothing run earlier in the same process has called
// `defineFeaturePermissions`.
TEST_F(PermissionValues, ListFollowsTheOfferedFeaturesOnceTheyAreDefined) {
  offer(features_, {"Audio", "Chat", "Fops", "Printing", "ScreenRecorder"});
  qvauth::Permissions standard("d");
  // Before a settings object defined them, the features have no letters.
  EXPECT_EQ(letters(zitherSui::permissionList(config_, features_, standard)), "skpcq");

  zitherSui::defineFeaturePermissions();
  zitherSui::defineFeaturePermissions();  // once only
  EXPECT_EQ(qvauth::Permissions::groupMembers('f'), "skpclhtrwq");
  EXPECT_EQ(qvauth::Permissions::groupMembers('d'), "skpclhtrw");
  EXPECT_EQ(qvauth::Permissions::groupMembers('v'), "sl");
  EXPECT_EQ(qvauth::Permissions::groupMembers('i'), "kpc");

  // Read again: group d now holds the new letters.
  standard = qvauth::Permissions("d");
  const V all = zitherSui::permissionList(config_, features_, standard);
  ASSERT_EQ(letters(all), "skpclhtrwq");
  // Leaves out the last entry, 'q': group d does not contain it, so it is checked on its own as
  // unspecified.
  for (size_t i = 0; i + 1 < all.getList().size(); i++)
    EXPECT_TRUE(key(all.getList()[i], "allowed").getBool()) << i;
  const V& q = all.getList().back();
  EXPECT_TRUE(key(q, "notSpecified").getBool());
  EXPECT_FALSE(key(q, "allowed").getBool());
  EXPECT_FALSE(key(q, "denied").getBool());
  EXPECT_EQ(key(q, "code").getInt32(), 113);
  EXPECT_EQ(key(q, "globalParams"), V(V::List{}));

  struct Row {
    char letter;
    const char* description;
    const char* param;
  };
  // A null description, as for 't', means that the text is only checked for not being empty. A
  // null parameter stands for an empty `globalParams` list.
  for (const Row& r :
       {Row{'s', "View the desktop", nullptr},
        Row{'l', "Hear audio from the desktop", "AudioEnable"},
        Row{'h', "Chat with other users", "EnableChat"}, Row{'t', nullptr, "ShareFiles"},
        Row{'r', "Print to a local printer", "EnableRemotePrinting"},
        Row{'w', "Record the session", "SessionRecordEnable"}}) {
    SCOPED_TRACE(r.letter);
    const V m = zitherSui::permissionMap(config_, *qvauth::Permissions::lookup(r.letter), standard);
    if (r.description) EXPECT_EQ(key(m, "description"), V(r.description));
    EXPECT_FALSE(key(m, "description").getString().length() == 0);
    EXPECT_EQ(key(m, "globalParams"), r.param ? V(V::List{V(r.param)}) : V(V::List{}));
    // Not in this configuration: nothing locks it.
    EXPECT_FALSE(key(m, "isPolicyLocked").getBool());
  }

  // Each message replaces the features before it, so 'l', 't' and 'w' drop out. The letters s, k,
  // p, c and q need no feature and remain even for an empty list.
  offer(features_, {"Chat", "Printing"});
  EXPECT_EQ(letters(zitherSui::permissionList(config_, features_, standard)), "skpchrq");
  offer(features_, {});
  EXPECT_EQ(letters(zitherSui::permissionList(config_, features_, standard)), "skpcq");
}

TEST_F(PermissionValues, CutTextIsLockedWhenEitherParameterComesFromPolicy) {
  // Denies 's' and says nothing of 'c', so the one set shows both a denied and an unspecified
  // permission.
  const qvauth::Permissions set("!s");
  auto cMap = [&] {
    return zitherSui::permissionMap(config_, *qvauth::Permissions::lookup('c'), set);
  };
  EXPECT_EQ(key(cMap(), "globalParams"), V(V::List{V("AcceptCutText"), V("SendCutText")}));
  EXPECT_TRUE(key(cMap(), "notSpecified").getBool());
  struct Case {
    const char* param;
    int priority;
    bool locked;
  };
  // Preference priority itself does not lock, one step above it does. Either parameter alone is
  // enough, and the last row shows that names are found regardless of case.
  for (const Case& c : {Case{"AcceptCutText", plat::kPriorityPreference, false},
                        Case{"AcceptCutText", plat::kPriorityPreference + 1, true},
                        Case{"SendCutText", plat::kPriorityPolicy, true},
                        Case{"sendcuttext", plat::kPriorityPolicy, true}}) {
    SCOPED_TRACE(std::string(c.param) + " at " + std::to_string(c.priority));
    ASSERT_TRUE(config_.set(c.param, "0", c.priority));
    EXPECT_EQ(key(cMap(), "isPolicyLocked").getBool(), c.locked);
    // Takes the value away again at the priority it was set with; otherwise a locked row would
    // keep the following ones locked.
    config_.find(c.param)->unset(c.priority);
  }
  const V s = zitherSui::permissionMap(config_, *qvauth::Permissions::lookup('s'), set);
  EXPECT_TRUE(key(s, "denied").getBool());
  EXPECT_FALSE(key(s, "allowed").getBool());
  EXPECT_EQ(key(s, "code").getInt32(), 115);
}

TEST_F(PermissionValues, GroupCodeNamesOnlyViewStandardAndFull) {
  zitherSui::defineFeaturePermissions();
  struct Case {
    const char* set;
    const char* code;  // null: no text
  };
  // An empty set has no code at all, while a set matching no reported group has an empty one. "sl"
  // spells out group v and gives "v"; "kpc" spells out group i, which is not reported. "dq"
  // completes f, but "f!q" denies 'q' and so is neither f nor d, where 'q' is unset.
  for (const Case& c : {Case{"", nullptr}, Case{"s", ""}, Case{"sl", "v"}, Case{"v", "v"},
                        Case{"kpc", ""}, Case{"i", ""}, Case{"!s", ""}, Case{"d", "d"},
                        Case{"skpclhtrw", "d"}, Case{"f", "f"}, Case{"dq", "f"}, Case{"f!q", ""}}) {
    SCOPED_TRACE(c.set);
    const plat::String code = zitherSui::permissionGroupCode(qvauth::Permissions(c.set));
    if (!c.code) {
      // The null pointer is checked apart from "", since the two mean different things here.
      EXPECT_EQ(code.get(), nullptr);
    } else {
      ASSERT_NE(code.get(), nullptr);
      EXPECT_STREQ(code.get(), c.code);
    }
  }
}

}  // namespace
