#pragma once

#include <memory>

#include "cmisc/SecurityDlg.h"
#include "vwr/CFeature.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"

namespace entVwr {

// The security prompt as a screen of the main session window: the server's
// identity goes out on "com.tessaly.viewer/securityVerifyCh" and the user's
// decision comes back on the same name.
class SecurityZither : public cmisc::SecurityDlg {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/securityVerifyCh";

  SecurityZither(vwr::CSession* session, cmisc::SecurityDlgCallback* callback);
  ~SecurityZither() override;

  // extraText and sharedWith are not shown by this interface.
  void show(int idStatus, int encStatus, const char* signature, const char* catchphrase,
            const char* serverName, const char* extraText, int sharedWith) override;

 private:
  cmisc::SecurityDlgCallback* callback_;
  vwr::CSession* session_;
  std::unique_ptr<ztw::CallbackChannel> callbackChannel_;
  std::unique_ptr<ztw::CallableChannel> callableChannel_;
};

// "SecurityZither": the process's security prompt factory from its
// construction on.
class CFeatureSecurityZither : public vwr::CFeature, public cmisc::SecurityDlgFactory {
 public:
  explicit CFeatureSecurityZither(vwr::CFeatureMgr* manager);
  ~CFeatureSecurityZither() override;

  std::unique_ptr<cmisc::SecurityDlg> create(vwr::CSession* session,
                                             cmisc::SecurityDlgCallback* callback) override;
};

}  // namespace entVwr
