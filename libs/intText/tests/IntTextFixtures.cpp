/*
 * Turns prompt forms into comparable text and plays both outside parties of an interactive login
 * for the tests. The describe overloads give the viewer's parsed elements and the server's
 * PromptElement the same line format, so that what was sent can be compared with what was shown.
 * RecordingDlgs stands in for the dialog factory and keeps the callback, through which a test
 * answers later from outside. IntTextServer::serve runs the server's half of the handshake on the
 * peer it is given and leaves the answers and the outcome in its own members, to be read once it
 * has returned.
 */
#include "IntTextFixtures.h"

#include <algorithm>
#include <type_traits>

#include "MemIo.h"
#include "MethodExchange.h"
#include "SessionFixture.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "plat/Exception.h"
#include "qvauth/AuthOffers.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"

namespace inttexttest {

rdr::TrickleOptions heldBack() { return qvauthtest::heldBack(); }

rdr::TrickleOptions byteAtATime() { return qvauthtest::byteAtATime(); }

std::vector<uint8_t> elementBytes(const std::vector<PromptElement>& elements) {
  rdr::MemOutStream out;
  qvauthtest::writePromptElements(out, elements);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

namespace {

// A null pointer prints as - and an empty text as <>, so an absent text and an empty one stay
// distinguishable in a failed comparison.
std::string opt(const char* text) { return text ? std::string("<") + text + ">" : "-"; }
// A std::string cannot be absent, so an empty one prints as -, matching the null pointer that the
// viewer's element holds for it.
std::string opt(const std::string& text) { return text.empty() ? "-" : "<" + text + ">"; }

template <typename Texts>
std::string joined(const Texts& texts) {
  std::string s = "[";
  for (const auto& t : texts) {
    // The opening bracket is one character, so no separator is written while nothing follows it:
    // phone and token give [phone|token].
    if (s.size() > 1) s += "|";
    // The loop variable is a const reference; without decay the types would never match and a
    // plat::String would take the std::string branch.
    if constexpr (std::is_same_v<std::decay_t<decltype(t)>, plat::String>)
      s += t.c_str();
    else
      s += t;
  }
  return s + "]";
}

std::string head(const char* kind, const std::string& id, const std::string& en,
                 const std::string& sh) {
  return std::string(kind) + " " + id + " e=" + en + " s=" + sh;
}

}  // namespace

std::string describe(const intText::UiElement& e) {
  // The casts below rely on kind() agreeing with the real type of the element, since static_cast
  // does not check it.
  switch (e.kind()) {
    case intText::kEdit: {
      const auto& x = static_cast<const intText::UiEdit&>(e);
      // The initial text bypasses opt here and in the PromptElement overload, so an empty one
      // reads <> on both sides.
      return head("edit", e.id(), opt(e.enabledExpr()), opt(e.shownExpr())) +
             " label=" + opt(x.label()) + " echo=" + std::to_string(x.echo()) +
             " ph=" + opt(x.placeholder()) + " init=<" + x.initialText() + ">";
    }
    case intText::kChoice: {
      const auto& x = static_cast<const intText::UiChoice&>(e);
      return head("choice", e.id(), opt(e.enabledExpr()), opt(e.shownExpr())) +
             " label=" + opt(x.label()) + " " + joined(x.choices()) +
             " editable=" + std::to_string(x.editable()) + " sel=" + std::to_string(x.selected());
    }
    case intText::kList: {
      const auto& x = static_cast<const intText::UiList&>(e);
      return head("list", e.id(), opt(e.enabledExpr()), opt(e.shownExpr())) +
             " label=" + opt(x.label()) + " " + joined(x.choices()) +
             " sel=" + std::to_string(x.selected());
    }
    case intText::kCheck: {
      const auto& x = static_cast<const intText::UiCheck&>(e);
      return head("check", e.id(), opt(e.enabledExpr()), opt(e.shownExpr())) + " label=<" +
             x.label() + "> checked=" + std::to_string(x.checked());
    }
    case intText::kMessage:
      return head("message", e.id(), opt(e.enabledExpr()), opt(e.shownExpr())) + " text=<" +
             static_cast<const intText::UiMessage&>(e).text() + ">";
  }
  return "unknown";
}

std::string describe(const std::vector<intText::UiElementPtr>& elements) {
  std::string s;
  for (const auto& e : elements) s += describe(*e) + "\n";
  return s;
}

std::string describe(const PromptElement& e) {
  const std::string h = " " + e.id + " e=" + opt(e.enabledExpr) + " s=" + opt(e.shownExpr);
  // One flag field serves three kinds: echo for an edit, editable for a choice, checked for a
  // check. A message keeps its text in label.
  switch (e.code) {
    case 1:
      return "edit" + h + " label=" + opt(e.label) + " echo=" + std::to_string(e.flag) +
             " ph=" + opt(e.placeholder) + " init=<" + e.initialText + ">";
    case 2:
      return "choice" + h + " label=" + opt(e.label) + " " + joined(e.choices) +
             " editable=" + std::to_string(e.flag) + " sel=" + std::to_string(e.selected);
    case 3:
      return "list" + h + " label=" + opt(e.label) + " " + joined(e.choices) +
             " sel=" + std::to_string(e.selected);
    case 4:
      return "check" + h + " label=<" + e.label + "> checked=" + std::to_string(e.flag);
    case 5:
      return "message" + h + " text=<" + e.label + ">";
  }
  return "unknown";
}

std::string describe(const std::vector<PromptElement>& elements) {
  std::string s;
  for (const auto& e : elements) s += describe(e) + "\n";
  return s;
}

qvexpr::Value str(const std::string& s) {
  return qvexpr::Value(new qvexpr::ExpressionStr(plat::String(s.c_str())));
}
qvexpr::Value num(int32_t n) { return qvexpr::Value(new qvexpr::ExpressionNum(n)); }
qvexpr::Value boolean(bool b) { return qvexpr::boolValue(b); }

qvexpr::VariableMap vars(std::vector<std::pair<std::string, qvexpr::Value>> entries) {
  qvexpr::VariableMap map;
  // A name given twice keeps the later value.
  for (auto& [name, value] : entries) map[plat::String(name.c_str())] = value;
  return map;
}

RecordingDlgs::Dlg::~Dlg() {
  owner->destroyed++;
  // Only the dialog that is still the current one clears the pointer; if a newer one was created
  // first, open already refers to that and must stay.
  if (owner->open == this) owner->open = nullptr;
}

void RecordingDlgs::Dlg::show(const intText::UiForm& f, bool clearPrevious) {
  form = f;
  // The form is described at once, so the record does not depend on the elements staying unchanged
  // afterwards.
  owner->shows.push_back(std::string(clearPrevious ? "clear " : "add ") + describe(f.elements));
}

std::unique_ptr<intText::InteractiveTextDlg> RecordingDlgs::createDlg(
    vwr::CSession*, intText::InteractiveTextDlgCallback* cb) {
  created++;
  callback = cb;
  auto d = std::make_unique<Dlg>(this);
  // Ownership goes to the caller; this plain pointer stays valid because the dialog's destructor
  // clears it.
  open = d.get();
  return d;
}

void RecordingDlgs::answer(bool ok, const qvexpr::VariableMap& responses) {
  // The callback is kept when a dialog goes away, so open is what tells whether there is still
  // something to answer.
  if (!open || !callback) throw plat::Exception("no dialog open");
  callback->dlgResult(open, ok, responses);
}

std::unique_ptr<crypto::RsaPrivateKeyStore> makeMemoryStore(
    crypto::RsaPrivateKeyStore::Callback* cb) {
  return std::make_unique<rfbsectest::MemoryKeyStore>(&rfbsectest::testKey(1), cb);
}

void IntTextServer::serve(rfbtest::ScriptedRfbServer::Peer& peer) {
  rfbsectest::Ra4ServerStart start(peer);
  rfbtest::V5ServerRole& role = start.role();
  // The longer list sets the number of rounds. An empty raw entry falls back to the prompt at the
  // same index, which must then exist: one prompt with one empty raw entry sends that prompt once.
  const size_t count = std::max(prompts.size(), rawPrompts.size());
  if (count > 0) {
    qvauth::AuthOffers offers;
    offers.add(2, {});
    role.offerAuth(offers);
    chosen = role.readAuthChoice();
    // Method 2 was the only offer, so the script stops here instead of sending prompts into a
    // method that is not running.
    if (chosen != 2) throw plat::ExceptionFmt("client chose method %u", chosen);
  }
  for (size_t i = 0; i < count; i++) {
    if (i < rawPrompts.size() && !rawPrompts[i].empty())
      role.sendMsg(24, rawPrompts[i]);
    else
      role.sendPrompt(prompts[i]);
    // A viewer that leaves at a prompt is a result the tests look for, so the failed read is
    // recorded and serve returns normally instead of throwing.
    try {
      answers.push_back(role.readAnswers());
    } catch (const plat::Exception& e) {
      endedEarly = e.msg();
      return;
    }
  }
  if (count > 0) role.sendPromptsFinished();
  // A check that is set overrides accept, and without prompts it is given an empty list.
  if (check ? !check(answers) : !accept) {
    vwrtest::sendV5CloseReason(role, "Authentication failed", 0, "AuthFailure");
    // The connection is held until the viewer goes, so that it can read the reason before the
    // stream ends.
    vwrtest::readUntilClosed(role);
    return;
  }
  rfbsectest::serveAuthenticatedSession(role, start.suite(), peer, "prompted", opened,
                                        dropAfterInit);
}

}  // namespace inttexttest
