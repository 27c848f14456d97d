#pragma once

#include <memory>

namespace vwr {
class CSession;
}

namespace cmisc {

// Where a security prompt sends its answer.
class SecurityDlgCallback {
 public:
  virtual ~SecurityDlgCallback();
  // value: unused here. keep: the user's choice to keep the decision for
  // the session. dontWarn: for a pre-shared identity, stop warning about it.
  virtual void securityDlgDone(int value, bool accepted, bool keep, bool dontWarn) = 0;
};

// One open security prompt; deleting it closes it without an answer.
class SecurityDlg {
 public:
  virtual ~SecurityDlg();
  // idStatus and encStatus as CModuleSecVerify works them out; the last two
  // values are the extra verifier's text and the number of other servers
  // that share the identity.
  virtual void show(int idStatus, int encStatus, const char* signature, const char* catchphrase,
                    const char* serverName, const char* extraText, int sharedWith) = 0;
};

// The process's maker of security prompts, installed by the interface side.
class SecurityDlgFactory {
 public:
  virtual ~SecurityDlgFactory();
  virtual std::unique_ptr<SecurityDlg> create(vwr::CSession* session,
                                              SecurityDlgCallback* callback) = 0;

  // A later installation replaces an earlier one.
  static void install(SecurityDlgFactory* factory);
  // Throws plat::Exception "No SecurityDlgFactory" when none is installed.
  static SecurityDlgFactory& get();
};

}  // namespace cmisc
