#pragma once

#include "plat/ConfigParameter.h"

namespace io {

// Dscp: the traffic class (0 to 63) put on the sockets the process makes.
plat::IntParameter& dscpParam();

// Keeps the process-wide traffic class in step with Dscp while it lives;
// sockets made afterwards carry the new value, earlier ones keep theirs.
class DscpSetter : public plat::ParameterChangedCallback {
 public:
  DscpSetter();
  ~DscpSetter() override;
  DscpSetter(const DscpSetter&) = delete;
  DscpSetter& operator=(const DscpSetter&) = delete;

  void parameterChanged(plat::ConfigParameter* param, int priority) override;

 private:
  void apply();

  plat::IntParameter& param_;
};

}  // namespace io
