#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "fops/FileCallback.h"
#include "fops/Job.h"

namespace fops {

// A folder moved by one job: it walks the source tree breadth-first, has
// each folder made on the destination and runs a file job for each file,
// taking free slots of the manager's limit. Only the folder job is reported:
// its progress sums its files', and it ends once, Failed when any part failed.
class DirJob : public Job, public FileCallback {
 public:
  DirJob(JobMgr* mgr, JobInfo info) : Job(mgr, std::move(info)) {}
  ~DirJob() override;
  // Starts queued entries while the manager has free slots.
  void startMore();
  size_t runningFileCount() const { return runningFiles_.size(); }
  // The running file with that id, if any.
  Job* runningFile(TransferId id);
  void progress(TransferId id, uint64_t position, uint64_t delta) override;
  void finished(TransferId id, int state, const plat::Exception& error) override;

 protected:
  virtual bool isDone() const;
  // A folder's request, once it is in `folders_`.
  virtual void dirQueued(const JobInfo& folder) = 0;
  virtual std::unique_ptr<Job> makeFileJob(JobInfo info) = 0;
  // Queues the entries of one folder, which lies at these folders.
  void addEntries(std::vector<DirEntry>& entries, const char* localDir, const char* remoteDir);
  void pushDir(const JobInfo& folder);
  // Finishes the job when nothing is left, else lets the manager schedule.
  void checkDone();
  // Takes the awaited folder with that id out of `folders_`; false if none.
  bool takeFolder(TransferId id, JobInfo& folder);

  std::deque<std::unique_ptr<Job>> runningFiles_;
  std::deque<JobInfo> entries_;
  std::deque<JobInfo> folders_;
  // A part failed: the first failure is the job's.
  void noteFailure(const plat::Exception& error);

  bool failed_ = false;
  plat::Exception firstError_;
  bool starting_ = false;
};

// Fetches a remote folder: "DownloadFolder" for its own entry, then
// "ReqEntries" for every folder below, made locally under free names.
class DirDownload : public DirJob {
 public:
  DirDownload(JobMgr* mgr, JobInfo info);
  void start() override;
  // The "DownloadFolder" result for the job's own folder.
  void topDirResult(const DirEntry& entry, const plat::Exception& error);
  // A "ReqEntries" result; ProtocolError for a folder not awaited.
  void entriesResult(TransferId id, std::vector<DirEntry>& entries, const plat::Exception& error);

 protected:
  bool isDone() const override;
  void dirQueued(const JobInfo& folder) override;
  std::unique_ptr<Job> makeFileJob(JobInfo info) override;

 private:
  bool awaitingTopDirResult_ = true;
};

// Sends a local folder: the server makes each folder ("UploadFolder", under
// a name it chooses) and the local listing gives what goes into it. Links
// to folders are never followed (the listing leaves them out).
class DirUpload : public DirJob {
 public:
  DirUpload(JobMgr* mgr, JobInfo info);
  void start() override;
  // An "UploadFolder" result: where the server made the folder.
  void folderResult(TransferId id, const char* path, const plat::Exception& error);

 protected:
  void dirQueued(const JobInfo& folder) override;
  std::unique_ptr<Job> makeFileJob(JobInfo info) override;
};

}  // namespace fops
