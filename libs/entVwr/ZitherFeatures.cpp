#include "entVwr/ZitherFeatures.h"

#include "entVwr/CModuleZitherDesktop.h"
#include "entVwr/CModuleZitherElevate.h"
#include "entVwr/CModuleZitherInfoDlgEnt.h"
#include "entVwr/CModuleZitherKeystrokes.h"
#include "entVwr/CModuleZitherMonitorSelect.h"
#include "entVwr/CModuleZitherReboot.h"
#include "entVwr/CModuleZitherScaling.h"
#include "entVwr/CModuleZitherToolbar.h"
#include "zither/CModuleZitherSendCad.h"
#include "zither/CModuleZitherbumpScrollSpeed.h"

namespace entVwr {

void createZitherInputFeatures(vwr::CFeatureMgr* manager) {
  std::make_unique<CFeatureZitherModule<CModuleZitherDesktop>>("ZitherDesktop", manager).release();
  std::make_unique<CFeatureZitherModule<cmisc::CModuleZitherSendCad>>("ZitherSendCad", manager)
      .release();
  std::make_unique<CFeatureZitherModule<CModuleZitherbumpScrollSpeed>>("ZitherBumpScrollSpeed",
                                                                       manager)
      .release();
  // The toolbar's item section, which floor control fills.
  std::make_unique<CFeatureZitherModule<CModuleZitherToolbar>>("ZitherToolbar", manager).release();
  std::make_unique<CFeatureZitherScaling>("ZitherScaling", manager).release();
  std::make_unique<CFeatureZitherInfoDlgEnt>("ZitherInfoDlgEnt", manager).release();
  std::make_unique<CFeatureZitherMonitorSelect>("ZitherMonitorSelect", manager).release();
}

void createZitherSessionFeatures(vwr::CFeatureMgr* manager) {
  std::make_unique<CFeatureZitherElevate>("ZitherElevate", manager).release();
  std::make_unique<CFeatureZitherClipboardKeystrokes>("ZitherClipboardKeystrokes", manager)
      .release();
  std::make_unique<CFeatureZitherPasswdKeystrokes>("ZitherPasswdKeystrokes", manager).release();
  // After elevation: the reboot object uses the session's elevation object.
  std::make_unique<CFeatureZitherReboot>("ZitherReboot", manager).release();
}

}  // namespace entVwr
