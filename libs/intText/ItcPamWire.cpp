/*
 * Writes and reads the ItcPam replies, in which a leading result code decides the fields that
 * follow. The two writers produce exactly the layouts that readItcReply takes apart, so a field,
 * its order or its limit has to change on both sides together.
 */
#include "intText/ItcPamWire.h"

#include "intText/UiForm.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/ConnClose.h"

namespace intText {

ItcError::ItcError(const char* text, const char* type) : plat::Exception(text) {
  // Without a type name the one set by the base class stays.
  if (type && *type) setType(type);
}

ItcError::~ItcError() = default;

ItcReply readItcReply(rdr::InStream& in, bool firstReply) {
  ItcReply r;
  r.result = in.readS32();
  if (r.result < kItcGeneralFailure) throw plat::ProtocolError("result >= GENERAL_FAILURE");
  // A 5 is session 5 in a first reply but an error in a later one, where a further prompt is
  // announced by 0.
  if (r.result > kItcContinue && !firstReply)
    throw plat::ProtocolError("only the first reply may carry a session id");
  switch (r.result) {
    case kItcGeneralFailure:
    case kItcConnClose:
      r.errorText = in.readString(kItcMaxError, true).c_str();
      r.errorType = in.readString8(true).c_str();
      if (r.result == kItcConnClose) r.closeCode = in.readU32();
      break;
    case kItcFailed:
      break;
    case kItcAuthenticated:
      r.user = in.readString(kItcMaxUser, true).c_str();
      break;
    // Only 0 and above arrive here, since -1 to -4 have their own cases and anything lower has
    // thrown.
    default: {
      UiForm form;
      // A blocking stream: a text not there yet is waited for.
      while (!readForm(form, in)) in.check(true, 1);
      r.prompt.form = std::move(form.elements);
      r.prompt.text = in.readString(kItcMaxText, true).c_str();
    }
  }
  return r;
}

void writeItcResult(rdr::OutStream& out, int32_t result, const std::string& user,
                    const ItcPrompt& prompt) {
  // A name cut to fit would be another account's.
  if (result == kItcAuthenticated && user.size() > size_t(kItcMaxUser)) result = kItcFailed;
  out.writeS32(result);
  if (result == kItcAuthenticated) {
    out.writeString(user.c_str(), kItcMaxUser);
  } else if (result >= 0) {
    writeForm(prompt.form, out);
    out.writeString(prompt.text.c_str(), kItcMaxText);
  }
}

void writeItcError(rdr::OutStream& out, const plat::Exception& e) {
  // The object's dynamic type decides, so a close reason caught as a plain plat::Exception still
  // goes out with its code.
  const auto* close = dynamic_cast<const rfb::ConnClose*>(&e);
  out.writeS32(close ? kItcConnClose : kItcGeneralFailure);
  out.writeString(e.msg(), kItcMaxError);
  out.writeString8(e.type());
  if (close) out.writeU32(close->reason());
}

}  // namespace intText
