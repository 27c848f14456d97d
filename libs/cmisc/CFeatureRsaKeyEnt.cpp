/*
 * Backs the key getters with one store shared by the feature's sessions: a file in the profile
 * folder, or whatever the factory returns. The store reports back through the feature's callback
 * base.
 */
#include "cmisc/CFeatureRsaKeyEnt.h"

#include <string>

#include "cmisc/CmiscStrings.h"
#include "loc/Catalogue.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace cmisc {

namespace {
RegisterMessages registerMessages_;
}

CFeatureRsaKeyEnt::CFeatureRsaKeyEnt(vwr::CFeatureMgr* manager, const char* profileDir)
    : CFeature("RsaKeyEnt", manager) {
  // Without a profile folder the key goes to the working directory, as "./RsaKey".
  std::string path = std::string(profileDir ? profileDir : ".") + "/" + kKeyFileName;
  // The callback base is private, so this conversion must happen inside a member; make_unique
  // could not do it.
  crypto::RsaPrivateKeyStore::Callback* callback = this;
  auto store =
      std::make_unique<crypto::RsaPrivateKeyStoreFile>(path.c_str(), callback, true, false);
  // A damaged key must not stop every connection: a new one replaces it.
  store->setAsideDamaged(true);
  store_ = std::move(store);
}

CFeatureRsaKeyEnt::CFeatureRsaKeyEnt(
    vwr::CFeatureMgr* manager,
    std::unique_ptr<crypto::RsaPrivateKeyStore> (*makeStore)(crypto::RsaPrivateKeyStore::Callback*))
    : CFeature("RsaKeyEnt", manager), store_(makeStore(this)) {}

CFeatureRsaKeyEnt::~CFeatureRsaKeyEnt() = default;

void CFeatureRsaKeyEnt::generating(bool started) { generating_ = started; }

}  // namespace cmisc
