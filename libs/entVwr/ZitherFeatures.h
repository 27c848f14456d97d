#pragma once

#include <memory>

#include "vwr/CFeature.h"

namespace entVwr {

// A feature whose modules are one class, made for each session with the
// session alone: the shape of the interface-bound session features. The
// feature manager owns the feature; the feature owns its modules.
template <typename Module>
class CFeatureZitherModule : public vwr::CFeature {
 public:
  CFeatureZitherModule(const char* name, vwr::CFeatureMgr* manager) : CFeature(name, manager) {}

 protected:
  void createModule(vwr::CSession* session) override {
    // A constructor that throws leaves nothing registered.
    registerModule(std::make_unique<Module>(session));
  }
};

class CModuleZitherScaling;
class CModuleZitherInfoDlgEnt;
class CModuleZitherMonitorSelect;
using CFeatureZitherScaling = CFeatureZitherModule<CModuleZitherScaling>;
using CFeatureZitherInfoDlgEnt = CFeatureZitherModule<CModuleZitherInfoDlgEnt>;
using CFeatureZitherMonitorSelect = CFeatureZitherModule<CModuleZitherMonitorSelect>;

// "ZitherDesktop" (pointer, buttons, wheel and the toolbar's keys),
// "ZitherSendCad" (Ctrl+Alt+Del), "ZitherBumpScrollSpeed", "ZitherToolbar"
// (the session toolbar's item section in the pinned menu), then the
// toolbar's "ZitherScaling", "ZitherInfoDlgEnt" and "ZitherMonitorSelect",
// made with the manager in this order.
void createZitherInputFeatures(vwr::CFeatureMgr* manager);

// "ZitherElevate", "ZitherClipboardKeystrokes", "ZitherPasswdKeystrokes"
// and "ZitherReboot", made with the manager in this order.
void createZitherSessionFeatures(vwr::CFeatureMgr* manager);

}  // namespace entVwr
