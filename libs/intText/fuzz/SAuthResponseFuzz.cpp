// The server's method 2 reading a viewer's answers from any bytes: the first
// byte picks the form it prompted with and where the input is cut in two
// deliveries; the rest is the response body. Reading resumes across the
// cut, and answers that do not fit the form are refused before the
// verifier sees them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "TwoPartStream.h"
#include "intText/SAuthInteractiveText.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "rdr/MemOutStream.h"

namespace {

struct Conn : qvauth::SAuthConn {
  const std::vector<plat::String>& verifierNames() const override { return names; }
  const plat::StringSet& ioProperties() const override { return plat::emptyStringSet(); }
  rdr::InStream& inStream() override { return *in; }
  rdr::OutStream& startMsg() override { return out; }
  void endMsg(bool) override {}
  const plat::MBuf& binding() override { return none; }
  void authenticated(std::unique_ptr<qvauth::SSession>) override {}
  std::vector<plat::String> names;
  rdr::InStream* in = nullptr;
  rdr::MemOutStream out;
  plat::MBuf none;
};

// Prompts once with an edit, a check box, a list and a message, or only
// with an edit; whatever reaches it must fit that form.
struct Verifier : intText::InteractiveTextVerifier {
  explicit Verifier(bool wide) : wide(wide) {}
  void begin(qvauth::SAuthConn&, intText::InteractiveTextVerifierCallback& cb) override {
    std::vector<intText::UiElementPtr> form;
    form.emplace_back(
        new intText::UiEdit("code", nullptr, nullptr, "Code:", false, nullptr, nullptr));
    if (wide) {
      form.emplace_back(new intText::UiCheck("keep", nullptr, nullptr, "Keep", false));
      form.emplace_back(new intText::UiList("pick", nullptr, nullptr, "Pick",
                                            {plat::String("a"), plat::String("b")}, 0));
      form.emplace_back(new intText::UiMessage("note", nullptr, nullptr, "Note"));
    }
    byId = intText::indexById(form);
    cb.prompt(form, "code", 0);
  }
  void respond(qvauth::SAuthConn&, const qvexpr::VariableMap& responses) override {
    try {
      intText::checkResponses(byId, responses);
    } catch (const plat::Exception&) {
      std::abort();  // a misfit reached the verifier
    }
  }
  void end(qvauth::SAuthConn&) override {}
  bool wide;
  intText::ElementsById byId;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cut = (data[0] & 0x7f) * (size / 128 + 1);
  Conn conn;
  Verifier verifier(data[0] & 0x80);
  intText::SAuthInteractiveText method(conn, verifier);
  method.start();
  qtmfuzz::TwoPartStream in(data + 1, size - 1, cut);
  conn.in = &in;
  try {
    for (;;) {
      try {
        if (method.processMsg(24)) break;
      } catch (const rdr::BlockException&) {
      }
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
