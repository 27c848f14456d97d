#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "SessionFixture.h"
#include "entVwr/CModuleZitherInteractiveText.h"
#include "plat/Exception.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using entVwr::CModuleZitherInteractiveText;
using V = ztw::DataTypesVariant;
using Calls = std::vector<std::pair<std::string, V>>;
constexpr const char* kChannel = CModuleZitherInteractiveText::kChannel;

plat::SharedPtr<vwr::ServerRec> record() {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "office.example");
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

std::string text(const qvexpr::Value& v) {
  switch (v->typeCode()) {
    case qvexpr::kTypeBool:
      return v->asBool() ? "true" : "false";
    case qvexpr::kTypeNum:
      return "#" + std::to_string(v->asInt());
    case qvexpr::kTypeStr:
      return "'" + std::string(static_cast<const qvexpr::ExpressionStr&>(*v).text()) + "'";
  }
  return "?";
}

std::string text(const qvexpr::VariableMap& answers) {
  std::string out;
  for (const auto& [name, value] : answers)
    out += (out.empty() ? "" : " ") + std::string(name.c_str()) + "=" + text(value);
  return out;
}

// The authentication's side: records every call; an element whose id is
// in `disabled` or `hidden` is reported so, and OK follows `okEnabled`.
struct Callback : intText::InteractiveTextDlgCallback {
  void dlgResult(intText::InteractiveTextDlg*, bool ok,
                 const qvexpr::VariableMap& responses) override {
    results.push_back(std::string(ok ? "ok" : "cancel") + " " + text(responses));
    last = responses;
  }
  plat::String userName(bool* editable) override {
    userNameAsked++;
    if (editable) *editable = true;
    return plat::String(name.c_str());
  }
  bool isOkEnabled(const qvexpr::VariableMap& responses) override {
    evaluated.push_back(text(responses));
    return okEnabled;
  }
  bool isElementEnabled(const intText::UiElement& e, const qvexpr::VariableMap&) override {
    return disabled != e.id();
  }
  bool isElementShown(const intText::UiElement& e, const qvexpr::VariableMap&) override {
    return hidden != e.id();
  }

  std::string name = "alice";
  std::string disabled, hidden;
  bool okEnabled = true;
  int userNameAsked = 0;
  std::vector<std::string> results;
  std::vector<std::string> evaluated;
  qvexpr::VariableMap last;
};

struct Dialog {
  ztw::test::HeadlessWindows w;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record()};
  Callback cb;
  CModuleZitherInteractiveText dlg{&session, &cb};

  Calls sent() { return w.received(0, kChannel); }
  ztw::test::DecodedReply call(const char* method, const V& args) {
    return ztw::test::decodeReply(w.main.call(kChannel, method, args).reply);
  }
};

intText::UiForm form(std::vector<intText::UiElement*> elements) {
  intText::UiForm f;
  for (intText::UiElement* e : elements) f.elements.emplace_back(e);
  return f;
}

V list(V::List items) { return V(std::move(items)); }

intText::Choices texts(std::initializer_list<const char*> items) {
  intText::Choices out;
  for (const char* t : items) out.emplace_back(t);
  return out;
}

TEST(ZitherInteractiveText, EachKindIsDescribedInFormOrder) {
  Dialog d;
  d.dlg.show(
      form(
          {new intText::UiMessage("hello", nullptr, "shown", "<b>Sign in</b>"),
           new intText::UiEdit("username", nullptr, nullptr, "User:", true, "name", "server-name"),
           new intText::UiEdit("pw", "username!=''", nullptr, "Password:", false, nullptr, nullptr),
           new intText::UiEdit("code", nullptr, nullptr, nullptr, true, "6 digits", "000"),
           new intText::UiChoice("colour", nullptr, nullptr, "Colour", texts({"red", "green"}),
                                 true, intText::kNoSelection),
           new intText::UiList("device", nullptr, nullptr, "Device", texts({"phone", "token"}), 1),
           new intText::UiCheck("remember", nullptr, nullptr, "Remember me", true)}),
      true);
  Calls sent = d.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "showInteractiveTextWindow");
  const V want = list({
      list({V(5), V("hello"), V(), V("shown"), V("<b>Sign in</b>")}),
      // The user-name edit shows the session's name rather than the
      // server's text; the other edits show the server's text, or null.
      list({V(1), V("username"), V(), V(), V("User:"), V(true), V("name"), V("server-name"),
            V("alice")}),
      list({V(1), V("pw"), V("username!=''"), V(), V("Password:"), V(false), V(), V(""), V()}),
      list({V(1), V("code"), V(), V(), V(), V(true), V("6 digits"), V("000"), V("000")}),
      list({V(2), V("colour"), V(), V(), V("Colour"), V(true), V(-1), V("red"), V("green")}),
      list({V(3), V("device"), V(), V(), V("Device"), V(1), V("phone"), V("token")}),
      list({V(4), V("remember"), V(), V(), V("Remember me"), V(true)}),
  });
  EXPECT_EQ(sent[0].second, want);
  // Only the user-name edit asks for the name.
  EXPECT_EQ(d.cb.userNameAsked, 1);
}

TEST(ZitherInteractiveText, AUserNameEditWithoutANameShowsTheServersText) {
  Dialog d;
  d.cb.name = "";
  d.dlg.show(
      form({new intText::UiEdit("username", nullptr, nullptr, "User:", true, nullptr, "guest")}),
      false);
  Calls sent = d.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second.getList()[0].getList()[8], V("guest"));
}

struct OddElement : intText::UiElement {
  OddElement() : UiElement(plat::String("odd"), plat::String(), plat::String()) {}
  int kind() const override { return 9; }
  std::unique_ptr<UiElement> clone() const override { return std::make_unique<OddElement>(); }
};

TEST(ZitherInteractiveText, AnElementOfNoKnownKindStopsTheShowBeforeAnythingIsSent) {
  Dialog d;
  try {
    d.dlg.show(form({new intText::UiMessage("m", nullptr, nullptr, "x"), new OddElement()}), false);
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Unexpected UiElement option");
  }
  EXPECT_TRUE(d.sent().empty());
}

TEST(ZitherInteractiveText, AnswersBecomeTheMapTheAuthenticationReads) {
  struct Case {
    const char* name;
    V args;
    std::string want;
  } cases[] = {
      {"edit", list({list({V(1), V("pw"), V("s3cret")})}), "ok pw='s3cret'"},
      {"typed choice", list({list({V(2), V("c"), V(-1), V("blue")})}), "ok c='blue'"},
      {"chosen choice", list({list({V(2), V("c"), V(0), V("red")})}), "ok c=#0"},
      // The text of a chosen item is not read.
      {"chosen choice, text of no kind", list({list({V(2), V("c"), V(1), V()})}), "ok c=#1"},
      {"list", list({list({V(3), V("l"), V(2)})}), "ok l=#2"},
      {"checks", list({list({V(4), V("a"), V(true)}), list({V(4), V("b"), V(false)})}),
       "ok a=true b=false"},
      {"a repeated id replaces", list({list({V(1), V("x"), V("1")}), list({V(1), V("x"), V("2")})}),
       "ok x='2'"},
      // A confirmed form of messages only: accepted, nothing to answer.
      {"messages", list({list({V(5), V("hello")})}), "ok "},
      {"unknown codes", list({list({V(7), V("z"), V(1)})}), "ok "},
      {"cancel", list({}), "cancel "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    auto reply = d.call("response", c.args);
    EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess) << reply.message;
    EXPECT_TRUE(reply.result.isNull());
    EXPECT_EQ(d.cb.results, std::vector<std::string>{c.want});
  }
}

TEST(ZitherInteractiveText, CheckBoxesShareTheTwoProcessWideValues) {
  Dialog d;
  d.call("response", list({list({V(4), V("a"), V(true)}), list({V(4), V("b"), V(false)}),
                           list({V(4), V("c"), V(true)})}));
  ASSERT_EQ(d.cb.last.size(), 3u);
  EXPECT_EQ(d.cb.last.at(plat::String("a")).get(), qvexpr::trueValue().get());
  EXPECT_EQ(d.cb.last.at(plat::String("c")).get(), qvexpr::trueValue().get());
  EXPECT_EQ(d.cb.last.at(plat::String("b")).get(), qvexpr::falseValue().get());
}

TEST(ZitherInteractiveText, MalformedAnswersFailBeforeAnyCallback) {
  const V cases[] = {
      V("not a list"),
      V(),
      list({V(1)}),
      list({list({})}),
      list({list({V(1)})}),
      list({list({V("1"), V("pw"), V("x")})}),
      list({list({V(int64_t(1)), V("pw"), V("x")})}),
      list({list({V(1), V(2), V("x")})}),
      // Shorter than the kind needs.
      list({list({V(1), V("pw")})}),
      list({list({V(2), V("c"), V(0)})}),
      list({list({V(3), V("l")})}),
      list({list({V(4), V("b")})}),
      list({list({V(5)})}),
      // Values of another kind.
      list({list({V(1), V("pw"), V(1)})}),
      list({list({V(2), V("c"), V(-1), V(3)})}),
      list({list({V(2), V("c"), V(0.0), V("x")})}),
      list({list({V(3), V("l"), V(true)})}),
      list({list({V(4), V("b"), V(1)})}),
      // A good answer first does not let a bad one through.
      list({list({V(1), V("pw"), V("x")}), list({V(4), V("b"), V("yes")})}),
  };
  for (const char* method : {"response", "evaluateExpr"}) {
    for (const V& args : cases) {
      Dialog d;
      d.dlg.show(form({new intText::UiEdit("pw", nullptr, nullptr, "P", false, nullptr, nullptr)}),
                 false);
      d.w.clearSent();
      auto reply = d.call(method, args);
      EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kError) << method;
      EXPECT_TRUE(d.cb.results.empty());
      EXPECT_TRUE(d.cb.evaluated.empty());
      EXPECT_TRUE(d.sent().empty());
    }
  }
}

TEST(ZitherInteractiveText, EvaluationGivesEachElementsStateThenOk) {
  Dialog d;
  d.cb.disabled = "pw";
  d.cb.hidden = "remember";
  d.cb.okEnabled = false;
  d.dlg.show(form({new intText::UiEdit("username", nullptr, nullptr, "U", true, nullptr, nullptr),
                   new intText::UiEdit("pw", nullptr, nullptr, "P", false, nullptr, nullptr),
                   new intText::UiCheck("remember", nullptr, nullptr, "R", false)}),
             false);
  d.w.clearSent();
  auto reply =
      d.call("evaluateExpr", list({list({V(1), V("username"), V("")}), list({V(1), V("pw"), V("")}),
                                   list({V(4), V("remember"), V(false)})}));
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess) << reply.message;
  EXPECT_EQ(d.cb.evaluated, std::vector<std::string>{"pw='' remember=false username=''"});
  Calls sent = d.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "updateInteractiveTextWindow");
  EXPECT_EQ(
      sent[0].second,
      list({list({V("username"), V(true), V(true)}), list({V("pw"), V(false), V(true)}),
            list({V("remember"), V(true), V(false)}), list({V("buttonOk"), V(false), V(true)})}));
}

TEST(ZitherInteractiveText, ASecondShowReplacesTheFormThatIsEvaluated) {
  Dialog d;
  d.dlg.show(form({new intText::UiEdit("a", nullptr, nullptr, "A", true, nullptr, nullptr),
                   new intText::UiEdit("b", nullptr, nullptr, "B", true, nullptr, nullptr)}),
             false);
  d.dlg.show(form({new intText::UiList("code", nullptr, nullptr, "C", texts({"x"}), 0)}), true);
  d.w.clearSent();
  d.call("evaluateExpr", list({list({V(3), V("code"), V(0)})}));
  Calls sent = d.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second,
            list({list({V("code"), V(true), V(true)}), list({V("buttonOk"), V(true), V(true)})}));
}

// The authentication ends the connection inside its result, which deletes
// the dialog and its channels.
TEST(ZitherInteractiveText, TheResultMayDeleteTheDialog) {
  ztw::test::HeadlessWindows w;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record()};
  struct Deleting : Callback {
    std::unique_ptr<CModuleZitherInteractiveText> dlg;
    void dlgResult(intText::InteractiveTextDlg* d, bool ok, const qvexpr::VariableMap& r) override {
      Callback::dlgResult(d, ok, r);
      dlg.reset();
    }
  } cb;
  cb.dlg = std::make_unique<CModuleZitherInteractiveText>(&session, &cb);
  auto reply = ztw::test::decodeReply(w.main.call(kChannel, "response", list({})).reply);
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(cb.results, std::vector<std::string>{"cancel "});
  EXPECT_EQ(cb.dlg, nullptr);
  EXPECT_FALSE(w.main.hasHandler(kChannel));
}

TEST(ZitherInteractiveText, TheFeatureIsTheFactoryUntilAnotherIsInstalled) {
  ztw::test::HeadlessWindows w;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record()};
  Callback cb;
  {
    vwr::CFeatureMgr mgr;
    auto* feature = std::make_unique<entVwr::CFeatureZitherInteractiveText>(&mgr).release();
    EXPECT_EQ(feature->name(), std::string("ZitherInteractiveText"));
    ASSERT_EQ(intText::interactiveTextDlgFactory(), feature);
    auto dlg = feature->createDlg(&session, &cb);
    EXPECT_NE(dynamic_cast<CModuleZitherInteractiveText*>(dlg.get()), nullptr);
    EXPECT_TRUE(w.main.hasHandler(kChannel));
  }
  // A feature that goes takes itself out.
  EXPECT_EQ(intText::interactiveTextDlgFactory(), nullptr);

  struct Other : intText::InteractiveTextDlgFactory {
    std::unique_ptr<intText::InteractiveTextDlg> createDlg(
        vwr::CSession*, intText::InteractiveTextDlgCallback*) override {
      return nullptr;
    }
  } other;
  {
    vwr::CFeatureMgr mgr;
    std::make_unique<entVwr::CFeatureZitherInteractiveText>(&mgr).release();
    intText::setInteractiveTextDlgFactory(&other);
  }
  // The last installation stays.
  EXPECT_EQ(intText::interactiveTextDlgFactory(), &other);
  intText::setInteractiveTextDlgFactory(nullptr);
}

}  // namespace
