#pragma once

#include "vwr/CFeature.h"

namespace hostedremoteaccess {
class CFeatureHosted;
}

namespace entVwr {

// "AbHosted": every session's cloud credentials go through the process's
// AbCredStore, so that the address book hears of each save. Made after the
// cloud feature and before any session.
class CFeatureAbHosted : public vwr::CFeature {
 public:
  CFeatureAbHosted(vwr::CFeatureMgr* manager, hostedremoteaccess::CFeatureHosted* hosted);
  ~CFeatureAbHosted() override;
};

}  // namespace entVwr
