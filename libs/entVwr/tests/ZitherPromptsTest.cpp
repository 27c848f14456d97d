/*
 * Drives the security, password, message box and connecting dialogs over their channels and checks
 * both directions: the calls sent to the page, and what the dialog's caller hears when the page
 * answers. Prompts holds the headless windows and the session, and small callback structs record
 * each answer so a test can compare them all at the end. Window 0 collects what is sent, and
 * p.call plays the page and decodes the reply. Dialog factories are shared by the whole process,
 * so the message box tests install theirs first and take it out at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FreedSecretWatch.h"
#include "HeadlessWindows.h"
#include "SessionFixture.h"
#include "entVwr/ConnectingDlgZither.h"
#include "entVwr/MsgBoxZither.h"
#include "entVwr/SecurityZither.h"
#include "entVwr/UserPasswdZither.h"
#include "plat/ConfigParameter.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using V = ztw::DataTypesVariant;
using Calls = std::vector<std::pair<std::string, V>>;

// Without a friendly name the field stays unset, and the texts shown to the user fall back to the
// host.
plat::SharedPtr<vwr::ServerRec> record(const char* friendlyName = nullptr) {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", "office.example");
  if (friendlyName) rec->setField("FriendlyName", friendlyName);
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// Keeps the order of sending, so comparing the result checks the sequence as well as the names.
std::vector<std::string> methods(const Calls& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.first);
  return out;
}

// Folds the flags of one answer into text, such as "accepted dontWarn" for accepted, not keep,
// don't warn. An empty list means the verifier has heard nothing.
struct SecurityAnswers : cmisc::SecurityDlgCallback {
  void securityDlgDone(int, bool accepted, bool keep, bool dontWarn) override {
    answers.push_back(std::string(accepted ? "accepted" : "refused") + (keep ? " keep" : "") +
                      (dontWarn ? " dontWarn" : ""));
  }
  std::vector<std::string> answers;
};

// The session is given a pointer to the owner, so the owner is declared first and destroyed after
// it. The windows come before both and outlive them.
struct Prompts {
  ztw::test::HeadlessWindows w;
  vwrtest::Owner owner;
  vwr::CSession session{&owner, record("Office")};
  Prompts() { rfbtest::useEnglishTexts(); }
  // Plays the page of the main window. The handler has run by the time this returns, so callbacks
  // can be checked at once.
  ztw::test::DecodedReply call(const char* channel, const char* method, const V& args) {
    auto d = w.main.call(channel, method, args);
    return ztw::test::decodeReply(d.reply);
  }
};

TEST(SecurityZither, WhatIsSentForEachKindOfQuestion) {
  // The call that shows the window comes last in every row, after the data it needs. With id 0 and
  // enc 1 the missing encryption gets a call of its own, while with both 0 there is nothing to
  // tell and only the window is shown.
  struct Case {
    int id, enc;
    std::vector<std::string> sent;
  } cases[] = {
      {3, 0, {"setServerData", "identityCheck", "showPreconnectionWindowPrompt"}},
      {0,
       1,
       {"setServerData", "identityCheck", "unencryptedConnection",
        "showPreconnectionWindowPrompt"}},
      {0, 0, {"showPreconnectionWindowPrompt"}},
      {1, 2, {"setServerData", "identityCheck", "showPreconnectionWindowPrompt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.enc));
    Prompts p;
    SecurityAnswers answers;
    entVwr::SecurityZither dlg(&p.session, &answers);
    dlg.show(c.id, c.enc, "aa-bb", nullptr, "Office", "extra", 2);
    // The dialog is shown once per case on fresh windows, so this is the complete list of its
    // calls.
    Calls sent = p.w.received(0, entVwr::SecurityZither::kChannel);
    EXPECT_EQ(methods(sent), c.sent);
    for (const auto& [method, arg] : sent) {
      if (method == "identityCheck") EXPECT_EQ(arg, V(int32_t(c.id)));
      if (method == "unencryptedConnection" || method == "showPreconnectionWindowPrompt")
        EXPECT_EQ(arg, V(true));
      if (method == "setServerData") {
        V::Map want;
        want.emplace(V("serverName"), V("Office"));
        want.emplace(V("signature"), V("aa-bb"));
        // A missing catchphrase is the null value.
        want.emplace(V("catchphrase"), V());
        EXPECT_EQ(arg, V(want));
      }
    }
  }
}

TEST(SecurityZither, OnlyAListOfTwoFlagsAnswersTheVerifier) {
  // An answer is a list of exactly two bools. The integers 0 and 1 are not taken for flags, and a
  // bare bool is not taken for a list.
  struct Case {
    V args;
    bool answered;
  } cases[] = {
      {V(V::List{V(false), V(true)}), true},
      {V(V::List{V(false)}), false},
      {V(V::List{}), false},
      {V(V::List{V(int32_t(0)), V(int32_t(1))}), false},
      {V(true), false},
  };
  for (const Case& c : cases) {
    Prompts p;
    SecurityAnswers answers;
    entVwr::SecurityZither dlg(&p.session, &answers);
    auto reply = p.call(entVwr::SecurityZither::kChannel, "securityResult", c.args);
    if (c.answered) {
      EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
      EXPECT_TRUE(reply.result.isNull());
      // The answer {false, true} reaches the verifier as accepted, without keep and with dontWarn.
      EXPECT_EQ(answers.answers, std::vector<std::string>{"accepted dontWarn"});
    } else {
      EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kError);
      EXPECT_TRUE(answers.answers.empty());
    }
  }
}

// The verifier deletes the prompt inside its answer.
TEST(SecurityZither, TheAnswerMayDeleteThePrompt) {
  Prompts p;
  // Owns the prompt and destroys it while the prompt's own handler is still running, so that
  // handler may not use the prompt once it has called back.
  struct Deleting : cmisc::SecurityDlgCallback {
    std::unique_ptr<cmisc::SecurityDlg> dlg;
    int calls = 0;
    void securityDlgDone(int, bool, bool, bool) override {
      calls++;
      dlg.reset();
    }
  } cb;
  // Made after the callback exists, because the prompt needs its address.
  cb.dlg = std::make_unique<entVwr::SecurityZither>(&p.session, &cb);
  auto reply =
      p.call(entVwr::SecurityZither::kChannel, "securityResult", V(V::List{V(false), V(false)}));
  // The reply still has to reach the page although the prompt that handled the call is gone.
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(cb.calls, 1);
  EXPECT_EQ(cb.dlg, nullptr);
}

TEST(SecurityZither, TheFeatureIsTheFactory) {
  vwr::CFeatureMgr mgr;
  auto* feature = std::make_unique<entVwr::CFeatureSecurityZither>(&mgr).release();
  // Nothing here installs the factory: constructing the feature is enough to make it the one in
  // use.
  EXPECT_EQ(&cmisc::SecurityDlgFactory::get(), feature);
  Prompts p;
  SecurityAnswers answers;
  auto dlg = cmisc::SecurityDlgFactory::get().create(&p.session, &answers);
  EXPECT_NE(dynamic_cast<entVwr::SecurityZither*>(dlg.get()), nullptr);
}

// Entered and cancelled answers share one list, so their order can be checked. An accepted save
// reads "alice/secret save".
struct PasswdAnswers : cmisc::UserPasswdDlgCallback {
  void userPasswdEntered(const char* user, const plat::SecureString& password, bool save) override {
    answers.push_back(std::string(user) + "/" + password.c_str() + (save ? " save" : ""));
  }
  void userPasswdCancelled() override { answers.push_back("cancelled"); }
  std::vector<std::string> answers;
};

TEST(UserPasswdZither, OfferToRememberOnlyInAConnectionProcessThatMayStore) {
  struct Case {
    // The offer needs all three conditions. Each of the other rows turns off exactly one, so each
    // condition is shown to matter by itself.
    bool allowSave, storeOffer, abLink, offered;
  } cases[] = {
      {true, true, true, true},
      {true, true, false, false},  // the address book, or no pipe
      {true, false, true, false},  // PasswordStoreOffer off
      {false, true, true, false},
  };
  for (const Case& c : cases) {
    vwr::CFeatureMgr mgr;
    auto* feature = std::make_unique<entVwr::CFeatureUserPasswdZither>(&mgr, [&] {
                      return c.abLink;
                    }).release();
    EXPECT_EQ(&cmisc::UserPasswdDlgFactory::get(), feature);
    plat::BoolParameter& offer = entVwr::CFeatureUserPasswdZither::passwordStoreOfferParam();
    // The parameter belongs to the feature's class and outlives the case, so it is set for each
    // row and turned on again at the end of the loop body.
    offer.setInt(c.storeOffer, 100);
    Prompts p;
    PasswdAnswers answers;
    auto dlg = feature->create(&p.session, &answers, "t", c.allowSave, true, "s", nullptr);
    auto* zither = dynamic_cast<entVwr::UserPasswdZither*>(dlg.get());
    ASSERT_NE(zither, nullptr);
    EXPECT_EQ(zither->offerSave(), c.offered);
    offer.setInt(true, 100);
  }
}

TEST(UserPasswdZither, ShowAsksForAUserNameOnlyWhenTheMethodWantsOne) {
  for (bool fixed : {true, false}) {
    Prompts p;
    PasswdAnswers answers;
    // One flag drives two arguments in opposite directions. With fixed true, saving is not allowed
    // and the user name is given, so "user" is missing and offerRemember is false. With fixed
    // false, both turn round.
    entVwr::UserPasswdZither dlg(&p.session, &answers, "t", !fixed, fixed, "s", nullptr);
    dlg.show();
    Calls sent = p.w.received(0, entVwr::UserPasswdZither::kChannel);
    ASSERT_EQ(methods(sent), std::vector<std::string>{"showAuthDialog"});
    const V::Map& map = sent[0].second.getMap();
    EXPECT_EQ(map.at(V("serverName")), V("Office"));
    EXPECT_EQ(map.at(V("host")), V("office.example"));
    EXPECT_TRUE(map.at(V("catchphrase")).isNull());
    // The key itself is left out when no user name is wanted. It is not sent as a null value, as
    // the catchphrase is.
    EXPECT_EQ(map.count(V("user")), fixed ? 0u : 1u);
    // The dialog hears whether it may offer to remember the password.
    EXPECT_EQ(map.at(V("offerRemember")), V(!fixed));
  }
}

TEST(UserPasswdZither, AnswersReachThePromptsCaller) {
  Prompts p;
  PasswdAnswers answers;
  entVwr::UserPasswdZither dlg(&p.session, &answers, "t", true, false, "s", nullptr);
  dlg.show();
  const char* cb = entVwr::UserPasswdZither::kCbChannel;
  // The list is user name, password and whether to remember it.
  auto reply = p.call(cb, "userPswdEntered", V(V::List{V("alice"), V("secret"), V(true)}));
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  // The choice is also written to the session's record, not only passed to the caller.
  EXPECT_STREQ(p.session.serverRec()->getField("RememberPassword"), "1");
  // Not a list of three: nothing reaches the caller.
  reply = p.call(cb, "userPswdEntered", V(V::List{V("alice"), V("secret")}));
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kError);
  reply = p.call(cb, "closeSession", V());
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  // Two entries for three calls: the list of two left no trace, and closing the session counts as
  // cancelling.
  EXPECT_EQ(answers.answers, (std::vector<std::string>{"alice/secret save", "cancelled"}));
}

TEST(UserPasswdZither, ATickedBoxThatWasNotOfferedRemembersNothing) {
  Prompts p;
  PasswdAnswers answers;
  // The first of the two flags is false: saving was not allowed, so the dialog made no offer.
  entVwr::UserPasswdZither dlg(&p.session, &answers, "t", false, false, "s", nullptr);
  dlg.show();
  auto reply = p.call(entVwr::UserPasswdZither::kCbChannel, "userPswdEntered",
                      V(V::List{V("alice"), V("secret"), V(true)}));
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kSuccess);
  // The page's tick is overruled both in the record and in the save flag, but the password itself
  // still gets through.
  EXPECT_STREQ(p.session.serverRec()->getField("RememberPassword"), "0");
  EXPECT_EQ(answers.answers, std::vector<std::string>{"alice/secret"});
}

// The password leaves the channel's value for the caller's secure string:
// no copy of it is freed unwiped on the way, whether the answer reaches the
// caller or is refused.
TEST(UserPasswdZither, ThePasswordReachesTheCallerWithoutPlainCopies) {
  // The watch relies on hooks in the allocator. Without them the count of zero would prove
  // nothing.
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "no allocator hooks";
  constexpr const char* kPassword = "password-of-the-prompt-test";
  // Compares the password in place. PasswdAnswers would build a plain std::string from it, and
  // freeing that would count as a hit of the test's own making.
  struct Compared : cmisc::UserPasswdDlgCallback {
    int matched = 0;
    void userPasswdEntered(const char*, const plat::SecureString& password, bool) override {
      matched += std::strcmp(password.c_str(), kPassword) == 0;
    }
    void userPasswdCancelled() override {}
  };
  struct Case {
    const char* what;
    V args;
    // Also tells which reply is expected: success if the password reaches the caller, an error if
    // the answer is refused.
    bool reaches;
  } cases[] = {
      {"an answer", V(V::List{V("alice"), V(kPassword), V(false)}), true},
      {"a box that is no bool", V(V::List{V("alice"), V(kPassword), V("yes")}), false},
      {"two values", V(V::List{V("alice"), V(kPassword)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prompts p;
    Compared answers;
    entVwr::UserPasswdZither dlg(&p.session, &answers, "t", true, false, "s", nullptr);
    dlg.show();
    // Made outside the watch: the test's own copy.
    const ztw::test::Bytes call = ztw::test::encodeCall("userPswdEntered", c.args);
    int hits = 0;
    // Declared outside the watched block so the reply can be decoded after the watch has ended.
    ztw::test::HeadlessEngine::Delivery d;
    {
      // Covers the delivery alone. The encoded call, the case table and the decoding of the reply
      // hold or make copies of their own, and those are freed outside this block.
      plat::test::FreedSecretWatch watch({kPassword});
      d = p.w.main.deliver(entVwr::UserPasswdZither::kCbChannel, call);
      // Read while the watch still exists, since it ends with the block.
      hits = watch.hits();
    }
    EXPECT_EQ(ztw::test::decodeReply(d.reply).kind,
              c.reaches ? ztw::test::DecodedReply::kSuccess : ztw::test::DecodedReply::kError);
    EXPECT_EQ(answers.matched, c.reaches ? 1 : 0);
    // Holds for the refused answers too: the password has been decoded by then even though no
    // caller gets it.
    EXPECT_EQ(hits, 0);
  }
}

// One entry per answer, so a box answered twice would show up as two entries.
struct BoxAnswers : cmisc::MsgBoxCallback {
  void questionAnswered(cmisc::MsgBox*, bool yes) override { answers.push_back(yes); }
  std::vector<bool> answers;
};

constexpr const char* kMsgBox = entVwr::MsgBoxZither::kChannel;

// The page learns the id of a box from the "show" call and has to send it back with the answer.
int32_t boxId(const V& shown) { return shown.getMap().at(V("id")).getInt32(); }

V answer(int32_t id, bool yes) { return V(V::List{V(id), V(yes)}); }

// The ids and texts of the boxes a page that starts afresh would show.
std::vector<std::pair<int32_t, std::string>> freshPageBoxes(Prompts& p) {
  // lasting() holds what the window keeps for a page that starts later, which is separate from the
  // calls already received. Other channels may have entries there, hence the filter. Each entry is
  // an encoded call that decodes to the method name followed by its argument.
  std::vector<std::pair<int32_t, std::string>> out;
  for (const auto& sent : p.w.main.lasting()) {
    if (sent.channel != kMsgBox) continue;
    V::List call = ztw::test::decodeValues(sent.bytes);
    EXPECT_EQ(call.at(0), V("show"));
    out.emplace_back(boxId(call.at(1)), call.at(1).getMap().at(V("msg")).getString().c_str());
  }
  return out;
}

TEST(MsgBoxZither, StyleBecomesButtonsIconAndDefault) {
  struct Case {
    // The rows also cover a style with only an icon, which still gets an "ok" button, and one
    // whose icon is not known, which is sent as null.
    uint32_t style;
    const char* buttons;
    V icon;
    bool defaultSecond;
  } cases[] = {
      {292, "yesNo", V("question"), true},
      {cmisc::MsgBox::kOk | cmisc::MsgBox::kIconError, "ok", V("error"), false},
      {cmisc::MsgBox::kOkCancel | cmisc::MsgBox::kIconWarning, "okCancel", V("warning"), false},
      {cmisc::MsgBox::kIconInfo, "ok", V("info"), false},
      {0x70, "ok", V(), false},
  };
  // Installed by pointer, so the factory has to outlive its use and is taken out again below.
  entVwr::MsgBoxZitherFactory factory;
  cmisc::MsgBoxFactory::install(&factory);
  // One page, so one queue for every box of the test.
  Prompts p;
  // Nothing is cleared between the boxes, so the list must grow by exactly one call each time.
  // That also shows that a box destroyed after its answer sends no "withdraw".
  size_t shown = 0;
  std::vector<int32_t> ids;
  for (const Case& c : cases) {
    BoxAnswers answers;
    auto box = cmisc::MsgBoxFactory::create(&p.session, &answers, "Text", c.style, "Title");
    Calls sent = p.w.received(0, kMsgBox);
    ASSERT_EQ(sent.size(), ++shown);
    ASSERT_EQ(sent.back().first, "show");
    const V::Map& map = sent.back().second.getMap();
    EXPECT_EQ(map.at(V("msg")), V("Text"));
    EXPECT_EQ(map.at(V("title")), V("Title"));
    EXPECT_EQ(map.at(V("buttons")), V(c.buttons));
    EXPECT_EQ(map.at(V("icon")), c.icon);
    EXPECT_EQ(map.at(V("defaultSecond")), V(c.defaultSecond));
    EXPECT_TRUE(map.at(V("okText")).isNull());
    EXPECT_TRUE(map.at(V("cancelText")).isNull());
    const int32_t id = boxId(sent.back().second);
    // Each box its own id.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
    ids.push_back(id);
    EXPECT_EQ(p.call(kMsgBox, "msgBoxResult", answer(id, false)).kind,
              ztw::test::DecodedReply::kSuccess);
    // One answer per box: a second one finds nobody waiting.
    p.call(kMsgBox, "msgBoxResult", answer(id, true));
    // The first answer was no and the second yes. Only the no is there.
    EXPECT_EQ(answers.answers, (std::vector<bool>{false}));
  }
  cmisc::MsgBoxFactory::install(nullptr);
  BoxAnswers answers;
  // With no factory installed, asking for a box throws instead of returning an empty pointer.
  EXPECT_THROW(cmisc::MsgBoxFactory::create(&p.session, &answers, "x", 0, "y"), plat::Exception);
}

// The reboot question, then the page starts afresh, then an error box: the
// fresh page gets the question again before the error, and OK on the error
// answers the error only, in whichever order the page answers them.
TEST(MsgBoxZither, AnswersReachTheBoxOfTheirIdAcrossAPageRestart) {
  // Both orders are tried, so an answer can't be matched by position, such as first box shown or
  // last.
  for (bool questionFirst : {true, false}) {
    SCOPED_TRACE(questionFirst ? "question answered first" : "error answered first");
    entVwr::MsgBoxZitherFactory factory;
    cmisc::MsgBoxFactory::install(&factory);
    Prompts p;
    BoxAnswers failure, question;
    auto reboot = cmisc::MsgBoxFactory::create(&p.session, &question, "Reboot?", 292, "R");
    // The page that showed it is gone; the next one knows what is open.
    p.w.main.clearSent();
    EXPECT_EQ(freshPageBoxes(p).size(), 1u);
    auto error = cmisc::MsgBoxFactory::create(&p.session, &failure, "Failed", 0x10, "E");
    const auto open = freshPageBoxes(p);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].second, "Reboot?");
    EXPECT_EQ(open[1].second, "Failed");
    const int32_t rebootId = open[0].first, errorId = open[1].first;
    EXPECT_NE(rebootId, errorId);
    // Only the error was sent as a new call. The question reaches the fresh page through the kept
    // entries and is not shown twice.
    Calls sent = p.w.received(0, kMsgBox);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(boxId(sent[0].second), errorId);

    if (questionFirst) p.call(kMsgBox, "msgBoxResult", answer(rebootId, false));
    p.call(kMsgBox, "msgBoxResult", answer(errorId, true));
    EXPECT_EQ(failure.answers, std::vector<bool>{true});
    // The yes given to the error must not reach the question. In the second round the question has
    // no answer yet at this point.
    EXPECT_EQ(question.answers, questionFirst ? std::vector<bool>{false} : std::vector<bool>{});
    if (!questionFirst) {
      // Still open: a page starting now shows it alone.
      ASSERT_EQ(freshPageBoxes(p).size(), 1u);
      EXPECT_EQ(freshPageBoxes(p)[0].first, rebootId);
      p.call(kMsgBox, "msgBoxResult", answer(rebootId, false));
      EXPECT_EQ(question.answers, std::vector<bool>{false});
    }
    // Once both are answered, nothing is kept for a later page.
    EXPECT_TRUE(freshPageBoxes(p).empty());
    cmisc::MsgBoxFactory::install(nullptr);
  }
}

// A box withdrawn while shown leaves the fresh page's boxes, and its answer
// is dropped; answers without an id, or not of [id, answer], are refused
// and answer nobody.
TEST(MsgBoxZither, WithdrawnBoxesAndAnswersWithoutAnIdAnswerNobody) {
  entVwr::MsgBoxZitherFactory factory;
  cmisc::MsgBoxFactory::install(&factory);
  Prompts p;
  // Separate callbacks show which box an answer went to.
  BoxAnswers gone, kept;
  auto withdrawn = cmisc::MsgBoxFactory::create(&p.session, &gone, "Gone", 0, "G");
  auto open = cmisc::MsgBoxFactory::create(&p.session, &kept, "Open", 292, "O");
  Calls sent = p.w.received(0, kMsgBox);
  ASSERT_EQ(sent.size(), 2u);
  const int32_t goneId = boxId(sent[0].second), openId = boxId(sent[1].second);
  // Destroying a box that is still waiting for its answer is what withdraws it.
  withdrawn.reset();
  // The page takes it away, and one that starts afresh never shows it.
  sent = p.w.received(0, kMsgBox);
  // Two "show" calls and the "withdraw", which carries the bare id and not a map.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], (std::pair<std::string, V>{"withdraw", V(goneId)}));
  ASSERT_EQ(freshPageBoxes(p).size(), 1u);
  EXPECT_EQ(freshPageBoxes(p)[0].first, openId);
  // The page may have answered before it heard of the withdrawal. The call is well formed, so it
  // gets a success although nobody is waiting.
  EXPECT_EQ(p.call(kMsgBox, "msgBoxResult", answer(goneId, true)).kind,
            ztw::test::DecodedReply::kSuccess);
  // In order: no list, no id, an id sent as text, a number in place of the bool, and one value too
  // many. The last two name the open box, so reading them leniently would answer it.
  const V refused[] = {V(true), V(V::List{V(true)}), V(V::List{V("1"), V(true)}),
                       V(V::List{V(openId), V(int32_t(1))}),
                       V(V::List{V(openId), V(true), V(true)})};
  for (const V& bad : refused) {
    SCOPED_TRACE(ztw::test::show(bad));
    EXPECT_EQ(p.call(kMsgBox, "msgBoxResult", bad).kind, ztw::test::DecodedReply::kError);
  }
  EXPECT_TRUE(gone.answers.empty());
  EXPECT_TRUE(kept.answers.empty());
  // The refused calls have not used up the box: a proper answer still gets through.
  p.call(kMsgBox, "msgBoxResult", answer(openId, true));
  EXPECT_EQ(kept.answers, std::vector<bool>{true});
  cmisc::MsgBoxFactory::install(nullptr);
}

TEST(ConnectingDlg, StatusTextsAndTheEstablishedNews) {
  // The second round has no friendly name, so the status text must name the host instead.
  for (const char* friendly : {"Office", static_cast<const char*>(nullptr)}) {
    ztw::test::HeadlessWindows w;
    // The status text is compared word for word below, so the language has to be fixed first.
    rfbtest::useEnglishTexts();
    vwrtest::Owner owner;
    vwr::CSession session(&owner, record(friendly));
    entVwr::CModuleZitherConnectingDlg module(&session);
    module.connectionChanged(nullptr, true);
    module.showStatus("Generating keys");
    // Four calls give three messages: of this one and the next, just one sends
    // "connectionSuccessful", and no status text follows "Generating keys".
    module.connectionChanged(nullptr, false);
    module.sessionStarted();
    Calls sent = w.received(0, entVwr::CModuleZitherConnectingDlg::kChannel);
    std::string name = friendly ? friendly : "office.example";
    // Stops here on a wrong count, since the lines below index all three entries.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0],
              (std::pair<std::string, V>{
                  "showStatusText", V(V::List{V(("Connecting to " + name + "...").c_str())})}));
    EXPECT_EQ(sent[1],
              (std::pair<std::string, V>{"showStatusText", V(V::List{V("Generating keys")})}));
    EXPECT_EQ(sent[2], (std::pair<std::string, V>{"connectionSuccessful", V(true)}));
  }
}

}  // namespace
