#pragma once

#include <cstdint>

#include "fops/DirEntry.h"
#include "fops/Wire.h"
#include "plat/Exception.h"
#include "plat/String.h"

namespace fops {

class JobMgr;

// How a job, or one file of it, ended.
enum class JobStatus : uint32_t {
  Completed = 0,
  Cancelled = 1,  // cancelled on this side
  Failed = 2,     // an error here or at the peer, a cancel by the peer included
};

// What a transfer is. Folders are relative to their root: '/'-separated,
// no leading '/', empty for the root itself.
struct JobInfo {
  TransferId id = 0;
  DirEntry de;
  plat::String localDir;
  plat::String remoteDir;
  bool isDownload = false;
  uint64_t bytesDone = 0;  // for a folder job: summed over its files

  plat::String localPath() const;
  plat::String remotePath() const;
};

// One upload or download, owned by the manager's queues.
class Job {
 public:
  Job(JobMgr* mgr, JobInfo info) : info_(std::move(info)), mgr_(mgr) {}
  virtual ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // Sends the job's first request.
  virtual void start() = 0;
  const JobInfo& info() const { return info_; }
  JobInfo& info() { return info_; }
  TransferId id() const { return info_.id; }

 protected:
  JobInfo info_;
  JobMgr* mgr_;
};

// What the manager's owner hears about jobs.
class JobCallback {
 public:
  // The job was queued, or has moved more bytes.
  virtual void jobChanged(const Job& job) = 0;
  // The last report of the job; it is deleted right after.
  virtual void jobFinished(const Job& job, JobStatus status, const plat::Exception& error) = 0;
  virtual ~JobCallback();
};

// The low half of an id: the folder job it belongs to (0: a single file).
inline uint32_t folderNumber(TransferId id) { return static_cast<uint32_t>(id); }
inline TransferId makeId(uint32_t folder, uint32_t file) {
  return folder | static_cast<TransferId>(file) << 32;
}

}  // namespace fops
