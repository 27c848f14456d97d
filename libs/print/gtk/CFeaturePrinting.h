#pragma once

#include <functional>

#include "vwr/CFeature.h"

namespace print {

// "Printing": the three printing parameters and a CModulePrint in every
// session while enabled.
class CFeaturePrinting : public vwr::CFeature {
 public:
  explicit CFeaturePrinting(vwr::CFeatureMgr* manager);
  ~CFeaturePrinting() override;
  void registerParameters(plat::Configuration& config) override;

  // The native window of a session's surface, over which failures show;
  // the host sets it (none: the boxes stand alone).
  static void setSessionWindow(std::function<void*(vwr::CSession*)> window);
  static void* sessionWindow(vwr::CSession* session);

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace print
