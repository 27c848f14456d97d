#pragma once

#include <memory>

#include "cmisc/Identities.h"
#include "vwr/CFeature.h"

namespace rfb {
class SecVerifier;
}

namespace cmisc {

class SecVerifierExtra;

// "SecVerify": each session's verifier of the server's identity, with the
// accepted identities of every server in one file.
class CFeatureSecVerify : public vwr::CFeature {
 public:
  // identitiesPath: the "Identities" file; empty keeps them in memory.
  CFeatureSecVerify(vwr::CFeatureMgr* manager, const char* identitiesPath);
  ~CFeatureSecVerify() override;

  // Null when the session has none.
  rfb::SecVerifier* getVerifier(vwr::CSession* session) const;
  // Not owned; applies to sessions made afterwards and to the present ones.
  void setExtra(SecVerifierExtra* extra);
  Identities& identities() { return identities_; }

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  Identities identities_;
  SecVerifierExtra* extra_ = nullptr;
};

}  // namespace cmisc
