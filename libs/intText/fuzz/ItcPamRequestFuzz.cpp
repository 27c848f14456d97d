// The root co-process's reading of the server's ItcPam requests from any
// bytes: the first byte picks the request ("ItcPamBegin", "ItcPamContinue",
// "ItcPamEnd") and the pending form its answers must fit; the rest is the
// payload. Whatever it holds is answered or refused, never a crash, and a
// refusal is a reply under the request's result name.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "intText/CoprocessItcPam.h"
#include "intText/ItcPamWire.h"
#include "io/FdIo.h"
#include "io/MsgIpc.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"

namespace {

// The co-process's session records and checks, with no PAM behind them:
// session 0 waits for answers to its form, any other id for none.
class Service : public intText::BaseCoprocessItcPam {
 public:
  Service(io::MsgIpc& channel, bool withMessage) : BaseCoprocessItcPam(channel) {
    std::vector<intText::UiElementPtr> form;
    form.emplace_back(
        new intText::UiEdit("msg0", nullptr, nullptr, "Code:", true, nullptr, nullptr));
    if (withMessage)
      form.emplace_back(new intText::UiMessage("msg1", nullptr, nullptr, "Sent to your phone"));
    pending_ = intText::indexById(form);
  }
  int served = 0;

 protected:
  void begin(const std::string& user, const std::string&, bool) override {
    if (user.size() > size_t(intText::kItcMaxUser)) std::abort();
    served++;
    sendReply(intText::kItcPamBeginResult, intText::kItcFailed, user, {});
  }
  void respond(int32_t id, const qvexpr::VariableMap& responses) override {
    if (id != 0) std::abort();
    intText::checkResponses(pending_, responses);
    served++;
    sendReply(intText::kItcPamContinueResult, intText::kItcAuthenticated, "alice", {});
  }
  void end(int32_t) override { served++; }
  int32_t responseLimit(int32_t id) override {
    if (id != 0) throw plat::Exception("not waiting");
    return static_cast<int32_t>(pending_.size());
  }

 private:
  intText::ElementsById pending_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {intText::kItcPamBegin, intText::kItcPamContinue,
                                       intText::kItcPamEnd};
  const char* name = kNames[(data[0] & 0x7f) % 3];
  // Replies go nowhere.
  io::MsgIpc channel(nullptr, "RootCoprocess", true);
  channel.ioAccept(new io::FdIo(::open("/dev/null", O_RDWR | O_CLOEXEC), true));
  Service service(channel, data[0] & 0x80);
  rdr::MemInStream in(data + 1, static_cast<int32_t>(size - 1));
  try {
    service.readMsg(name, in, &channel);
  } catch (const rdr::EndOfStream&) {
    // The sender gone mid-request: the co-process's end, not a refusal.
  }
  return 0;
}
