#pragma once

#include "vwr/CFeature.h"

namespace print {

// "Printing": the three printing parameters and a CModulePrint in every
// session while enabled.
class CFeaturePrinting : public vwr::CFeature {
 public:
  explicit CFeaturePrinting(vwr::CFeatureMgr* manager);
  ~CFeaturePrinting() override;
  void registerParameters(plat::Configuration& config) override;

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace print
