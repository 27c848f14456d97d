#pragma once

#include <memory>

#include "fopsSession/CFopsCtrlComms.h"
#include "fopsSession/CFopsMgr.h"
#include "plat/String.h"
#include "vwr/CModule.h"

namespace plat {
class BoolParameter;
}

namespace fops {

// A session's file transfer: it owns a manager exactly while the session's
// "ShareFiles" is true and its connection is up, and audits every finished
// transfer. The interface module derives from it.
class CModuleFopsBase : public vwr::CModule,
                        public CFopsMgr::Callback,
                        public JobCallback,
                        private DirActions::Callback {
 public:
  explicit CModuleFopsBase(vwr::CSession* session);
  // Drops the manager's jobs without reports or audit.
  ~CModuleFopsBase() override;

  void connectionChanged(vwr::CConn* conn, bool up) override;
  void settingsChanged() override;
  void sessionStarted() override;

  void peerServiceChanged(bool available) override;
  void serverReady() override;
  DirActions::Callback& dirActionsCallback() override;
  void jobChanged(const Job& job) override;
  void jobFinished(const Job& job, JobStatus status, const plat::Exception& error) override;

  // Makes the manager exist exactly when sharing is possible.
  void update();
  // A manager exists and the server offers "SFops".
  bool isServiceAvailable() const;
  CFopsMgr* mgr() const { return mgr_.get(); }
  // The "-ft" commands' end, beside the manager while test features are on.
  CFopsCtrlComms* ctrlComms() const { return ctrlComms_.get(); }

 protected:
  // File transfer may have come or gone.
  virtual void stateChanged() = 0;
  // Who the peer is for audit records ("name/more"), and the language of
  // its texts (none: English).
  virtual plat::String peerRecord() const;
  virtual plat::String peerLanguage() const { return plat::String(); }

 private:
  void getRootResult(const DirEntry& root) override;
  void dirScanResult(std::vector<DirEntry>& entries, const plat::Exception& error) override;
  void createFolderResult(const char* path, const plat::Exception& error) override;
  void deleteFileOrFolderResult(const char* path, const plat::Exception& error) override;
  void renameFileOrFolderResult(const char* oldPath, const char* newPath,
                                const plat::Exception& error) override;

  plat::BoolParameter* shareFiles_;
  std::unique_ptr<CFopsMgr> mgr_;
  std::unique_ptr<CFopsCtrlComms> ctrlComms_;
  bool connected_ = false;
};

}  // namespace fops
