#include "entVwr/ZitherFeatures.h"

#include "entVwr/CModuleZitherDesktop.h"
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
}

}  // namespace entVwr
