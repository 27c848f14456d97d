#include "io/DscpSetter.h"

#include "io/IoMessages.h"
#include "os/SocketUtil.h"

namespace io {

namespace {

// The description is a catalogue text, so the catalogue comes with it.
plat::IntParameter& makeDscpParam() {
  registerMessages();
  static plat::IntParameter param("Dscp", plat::LocDesc("io_dscp_param"), 0, false, nullptr, 0, 63);
  return param;
}

// Listed in the configuration from the start, not only once asked for.
struct RegisterDscp {
  RegisterDscp() { makeDscpParam(); }
} gRegisterDscp;

}  // namespace

plat::IntParameter& dscpParam() { return makeDscpParam(); }

DscpSetter::DscpSetter() : param_(dscpParam()) {
  param_.addCallback(this);
  apply();
}

DscpSetter::~DscpSetter() { param_.removeCallback(this); }

void DscpSetter::parameterChanged(plat::ConfigParameter*, int) { apply(); }

void DscpSetter::apply() { os::setDscp(param_.value()); }

}  // namespace io
