#include "vwr/CEncryption.h"

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/DString.h"
#include "vwr/VwrStrings.h"

namespace vwr {

namespace {

RegisterMessages gRegister;

}  // namespace

const EncryptionChoice encryptionChoices[kEncryptionChoiceCount] = {
    {"vwr_enc_server_choose", "vwr_enc_server_choose_tip"},
    {"vwr_enc_always_maximum", "vwr_enc_always_maximum_tip"},
    {"vwr_enc_always_on", "vwr_enc_always_on_tip"},
    {"vwr_enc_prefer_on", "vwr_enc_prefer_on_tip"},
    {"vwr_enc_prefer_off", "vwr_enc_prefer_off_tip"},
};

plat::String encryptionTooltip() {
  plat::DString out;
  out.append(LOC_TEXT("vwr_enc_tip_header")).append("\n");
  for (const EncryptionChoice& c : encryptionChoices) {
    loc::FmtArgs args(LOC_TEXT(c.item), LOC_TEXT(c.tip));
    plat::DString line(plat::DString::LocFmt{}, LOC_RAW("vwr_enc_tip_fmt"), args.head());
    out.append("  ").append(line.c_str()).append("\n");
  }
  return out.take();
}

}  // namespace vwr
