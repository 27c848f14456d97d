/*
 * Installs the process-wide AbCredStore in the cloud feature on construction and does nothing
 * afterwards; hosted must not be null.
 */
#include "entVwr/CFeatureAbHosted.h"

#include "entVwr/AbCredStore.h"
#include "hostedremoteaccess/CFeatureHosted.h"

namespace entVwr {

CFeatureAbHosted::CFeatureAbHosted(vwr::CFeatureMgr* manager,
                                   hostedremoteaccess::CFeatureHosted* hosted)
    : vwr::CFeature("AbHosted", manager) {
  hosted->setCredStore(&AbCredStore::instance());
}

CFeatureAbHosted::~CFeatureAbHosted() = default;

}  // namespace entVwr
