#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fops/Wire.h"
#include "fops/orrin/DirListHandlerOrrin.h"
#include "fopsSession/CFeatureFopsBase.h"
#include "fopsSession/CModuleFopsBase.h"
#include "plat/Timer.h"
#include "zitherWrapper/DataTypesVariant.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace fops {

// The file-manager dialog's native side in a session: the interface calls
// the methods of "fopsActions" and hears the state on "fopsData". Both
// panes exist exactly while file transfer is available.
class CModuleFopsOrrin : public CModuleFopsBase,
                         public DirListHandlerOrrin::Owner,
                         private plat::Timer::Callback {
 public:
  static constexpr const char* kActions = "com.tessaly.viewer/fopsActions";
  static constexpr const char* kData = "com.tessaly.viewer/fopsData";
  // The most entries one listing sends the page; a larger folder is sent
  // empty with the error "TooManyEntries", which the pane shows.
  static constexpr size_t kMaxShownEntries = 200000;
  // A job's progress reaches the page at most this often: a transfer on a
  // fast link makes a report for every chunk, more than the page can take,
  // and it fell seconds behind.
  static constexpr int32_t kProgressIntervalMs = 100;

  explicit CModuleFopsOrrin(vwr::CSession* session);
  ~CModuleFopsOrrin() override;

  DirListHandlerOrrinLocal* localPane() const { return localPane_.get(); }
  DirListHandlerOrrinRemote* remotePane() const { return remotePane_.get(); }

  void serverReady() override;
  DirActions::Callback& dirActionsCallback() override;
  void jobFinished(const Job& job, JobStatus status, const plat::Exception& error) override;
  void sessionClosed(bool failed) override;
  void jobChanged(const Job& job) override;
  void directoryChanged(bool isLocal, const char* path, const char* errorType) override;
  void fileOperationError(const char* text) override;

  // Tests list a small folder against a small limit.
  void setMaxShownEntries(size_t limit) { maxShown_ = limit; }

 protected:
  void stateChanged() override;

 private:
  void addHandlers();
  DirListHandlerOrrin* pane(bool local) const;
  bool timerExpired(plat::Timer* timer) override;
  // Sends the reports held back: all of them, or the one job's.
  void sendProgress();
  void sendProgress(TransferId id);

  std::unique_ptr<ztw::MultiWindowCallbackChannel> actions_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> data_;
  std::unique_ptr<DirListHandlerOrrinLocal> localPane_;
  std::unique_ptr<DirListHandlerOrrinRemote> remotePane_;
  size_t maxShown_ = kMaxShownEntries;
  // The latest report of each job not sent yet, in the order the jobs
  // first reported, and when reports last went.
  std::vector<std::pair<TransferId, ztw::DataTypesVariant>> progress_;
  int64_t progressSentAt_ = 0;
  plat::Timer progressTimer_{this};
};

// "FopsOrrin": the file manager in every session, with the "ShareFiles"
// parameter and "-ft".
class CFeatureFopsOrrin : public CFeatureFopsBase {
 public:
  explicit CFeatureFopsOrrin(vwr::CFeatureMgr* manager);
  void registerParameters(plat::Configuration& config) override;

 protected:
  void createModule(vwr::CSession* session) override;
};

// Why a transfer failed, in the user's words ("failedTransfer" carries it):
// by the error number of a system error, this side's or the server's, else
// by the error's type.
plat::String transferFailureText(const plat::Exception& error);

}  // namespace fops
