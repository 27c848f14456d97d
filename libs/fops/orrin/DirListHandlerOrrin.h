#pragma once

#include <memory>

#include "fops/DirListHandler.h"
#include "fops/LocalDirActions.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace fops {

// A pane of the file-manager dialog: a burst of listing results gives one
// notification 500 ms after the last, carrying the type of any listing
// failure since the previous one.
class DirListHandlerOrrin : public DirListHandler, private plat::Timer::Callback {
 public:
  static constexpr int32_t kNotifyDelayMs = 500;

  class Owner : public DirListHandler::Callback {
   public:
    // A create, delete or rename of the pane failed; the text says which.
    virtual void fileOperationError(const char* text) = 0;
  };

  DirListHandlerOrrin(Owner* owner, DirActions* actions, JobMgr* manager);
  ~DirListHandlerOrrin() override;

  // The type of the listing failure the next notification carries: null
  // before the first notification, "" when none.
  const plat::String& errorType() const { return errorType_; }
  // Whether the pane's root is the whole file system.
  virtual bool wholeFileSystem() const = 0;

  void entriesChanged(const char* path, std::vector<DirEntry>& entries) override;
  void scanFailed(const plat::Exception& error) override;
  void createFolderResult(const char* path, const plat::Exception& error) override;
  void deleteFileOrFolderResult(const char* path, const plat::Exception& error) override;
  void renameFileOrFolderResult(const char* oldPath, const char* newPath,
                                const plat::Exception& error) override;

 private:
  bool timerExpired(plat::Timer* timer) override;

  Owner* owner_;
  plat::String errorType_;
  plat::Timer notifyTimer_{this};
};

// The remote computer, through the manager's protocol client.
class DirListHandlerOrrinRemote : public DirListHandlerOrrin {
 public:
  DirListHandlerOrrinRemote(Owner* owner, JobMgr* manager);
  plat::String homePath() override;
  bool wholeFileSystem() const override;
};

// The local computer below the manager's root.
class DirListHandlerOrrinLocal : public DirListHandlerOrrin {
 public:
  DirListHandlerOrrinLocal(Owner* owner, JobMgr* manager);
  ~DirListHandlerOrrinLocal() override;
  plat::String homePath() override;
  bool wholeFileSystem() const override;

 private:
  std::unique_ptr<LocalDirActions> local_;
};

}  // namespace fops
