#pragma once

#include <cstdint>
#include <string>

#include "intText/InteractiveTextCheck.h"
#include "plat/Exception.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

// The ItcPam messages between a process and the one that runs its PAM
// conversations (docs/protocol/interactive-text.md).
namespace intText {

constexpr const char* kItcPamBegin = "ItcPamBegin";
constexpr const char* kItcPamContinue = "ItcPamContinue";
constexpr const char* kItcPamEnd = "ItcPamEnd";
constexpr const char* kItcPamBeginResult = "ItcPamBeginResult";
constexpr const char* kItcPamContinueResult = "ItcPamContinueResult";

// An error that a reply carried, with the type name it had there.
class ItcError : public plat::Exception {
 public:
  ItcError(const char* text, const char* type);
  ~ItcError() override;
};

// A reply as read.
struct ItcReply {
  int32_t result = kItcGeneralFailure;
  std::string user;
  ItcPrompt prompt;
  std::string errorText, errorType;
  uint32_t closeCode = 0;
};

// Reads a reply; a result out of range (below -4, or above 0 other than
// in the first reply) is a protocol error.
ItcReply readItcReply(rdr::InStream& in, bool firstReply);
// The reply's fields after its name: a result of 0 or more with the
// prompt, -1 with the user, -2 alone.
void writeItcResult(rdr::OutStream& out, int32_t result, const std::string& user,
                    const ItcPrompt& prompt);
// -3 for an rfb::ConnClose, -4 for any other error.
void writeItcError(rdr::OutStream& out, const plat::Exception& e);

}  // namespace intText
