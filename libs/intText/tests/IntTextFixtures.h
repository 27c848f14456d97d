#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AuthServerRole.h"
#include "ScriptedRfbServer.h"
#include "TrickleInStream.h"
#include "crypto/RsaPrivateKeyStore.h"
#include "intText/InteractiveTextDlg.h"
#include "intText/UiForm.h"
#include "qvexpr/ExpressionType.h"
#include "rfb/SecVerifier.h"

namespace inttexttest {

using qvauthtest::PromptElement;

// Deliveries of a trickle stream: what it holds comes at once and then it
// waits to be fed (and closed); or a byte at a time, each after a wait.
rdr::TrickleOptions heldBack();
rdr::TrickleOptions byteAtATime();

// The element list as the server's own writer puts it on the wire.
std::vector<uint8_t> elementBytes(const std::vector<PromptElement>& elements);

// One line per element with every field, for comparing forms.
std::string describe(const intText::UiElement& element);
std::string describe(const std::vector<intText::UiElementPtr>& elements);
// The same line for what the server wrote (after the reader's repairs of
// an already valid element: empty optional texts become absent).
std::string describe(const PromptElement& element);
std::string describe(const std::vector<PromptElement>& elements);

qvexpr::Value str(const std::string& s);
qvexpr::Value num(int32_t n);
qvexpr::Value boolean(bool b);
qvexpr::VariableMap vars(std::vector<std::pair<std::string, qvexpr::Value>> entries);

// The viewer's side of a session against the scripted server: every server
// identity accepted, and the viewer's RSA key a fixed one held in memory.
class AcceptingVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection&, rfb::SecVerifierCallback* cb) override { cb->verified(); }
};
std::unique_ptr<crypto::RsaPrivateKeyStore> makeMemoryStore(
    crypto::RsaPrivateKeyStore::Callback* cb);

// A dialog factory that records what it is asked to show and lets the test
// answer through the callback it was given.
class RecordingDlgs : public intText::InteractiveTextDlgFactory {
 public:
  struct Dlg : intText::InteractiveTextDlg {
    explicit Dlg(RecordingDlgs* owner) : owner(owner) {}
    ~Dlg() override;
    void show(const intText::UiForm& form, bool clearPrevious) override;
    RecordingDlgs* owner;
    intText::UiForm form;
  };

  std::unique_ptr<intText::InteractiveTextDlg> createDlg(
      vwr::CSession* session, intText::InteractiveTextDlgCallback* callback) override;

  // Answers through the open dialog's callback.
  void answer(bool ok, const qvexpr::VariableMap& responses);

  intText::InteractiveTextDlgCallback* callback = nullptr;
  Dlg* open = nullptr;
  int created = 0;
  int destroyed = 0;
  // Per show: "clear " or "add " and the form's description.
  std::vector<std::string> shows;
};

// Installs a factory for the scope.
struct InstallDlgs {
  explicit InstallDlgs(intText::InteractiveTextDlgFactory* f) {
    intText::setInteractiveTextDlgFactory(f);
  }
  ~InstallDlgs() { intText::setInteractiveTextDlgFactory(nullptr); }
};

// The scripted server at version 5.0 with the RA4 suite: it offers method 2
// alone (when it has prompts), sends its prompts one by one and keeps the answers, then either
// finishes (re-key, completion, ServerInit, and reading until the viewer
// goes) or, with `accept` false, closes with "AuthFailure". Any prompt may
// be replaced by raw bytes of a message 24. What happened is kept for the
// test once the server thread has ended.
struct IntTextServer {
  std::vector<qvauthtest::Prompt> prompts;
  std::vector<std::vector<uint8_t>> rawPrompts;  // sent in place of prompts when set
  bool accept = true;
  // When set, decides from the answers whether to accept instead.
  std::function<bool(const std::vector<qvauthtest::Answers>&)> check;
  // Without prompts the server offers no method at all; this then drops
  // the connection once it is established.
  bool dropAfterInit = false;

  std::atomic<bool> opened{false};
  uint32_t chosen = 0;
  std::vector<qvauthtest::Answers> answers;
  // How the viewer's side ended before the handshake did, or empty.
  std::string endedEarly;

  void serve(rfbtest::ScriptedRfbServer::Peer& peer);
};

}  // namespace inttexttest
