#pragma once

#include <memory>

#include "crypto/RsaPrivateKeyStore.h"
#include "vwr/CFeature.h"

namespace cmisc {

// "RsaKeyEnt": the viewer's own RSA key, from the private-key store in the
// user's profile, generated on first use. Sessions get their key getters
// here; while a key is generated, sessions waiting for it show
// "cmisc_rsakey_generating".
class CFeatureRsaKeyEnt : public vwr::CFeature, private crypto::RsaPrivateKeyStore::Callback {
 public:
  // The key file's name in the profile folder.
  static constexpr const char* kKeyFileName = "RsaKey";

  // The store in the file "<profileDir>/RsaKey".
  CFeatureRsaKeyEnt(vwr::CFeatureMgr* manager, const char* profileDir);
  // makeStore: a store of another kind (tests keep the key in memory); it is
  // given the callback the feature's status needs.
  CFeatureRsaKeyEnt(vwr::CFeatureMgr* manager,
                    std::unique_ptr<crypto::RsaPrivateKeyStore> (*makeStore)(
                        crypto::RsaPrivateKeyStore::Callback*));
  ~CFeatureRsaKeyEnt() override;

  crypto::RsaPrivateKeyGetter* privateKeyGetter(vwr::CSession*) { return store_.get(); }
  crypto::RsaPublicKeyGetter* publicKeyGetter(vwr::CSession*) { return store_.get(); }
  bool generating() const { return generating_; }

 private:
  void generating(bool started) override;

  std::unique_ptr<crypto::RsaPrivateKeyStore> store_;
  bool generating_ = false;
};

}  // namespace cmisc
