#include "fops/DirJobs.h"

#include <cstring>

#include "fops/FileJobs.h"
#include "fops/JobMgr.h"
#include "fops/LocalDirActions.h"
#include "fops/LocalEntry.h"
#include "fops/Path.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"

namespace fops {

namespace {

plat::LogSrc downlog("DirDownload");
plat::LogSrc uplog("DirUpload");

void copyMetadata(DirEntry& to, const DirEntry& from) {
  to.flags = from.flags;
  to.size = from.size;
  to.created = from.created;
  to.accessed = from.accessed;
  to.modified = from.modified;
  to.osAttrs = from.osAttrs;
}

}  // namespace

DirJob::~DirJob() = default;

Job* DirJob::runningFile(TransferId id) {
  for (auto& job : runningFiles_)
    if (job->id() == id) return job.get();
  return nullptr;
}

void DirJob::startMore() {
  // A file that fails to start reports at once; the job may not end (and
  // be deleted) until this loop is over.
  starting_ = true;
  while (mgr_->runningFileCount() < JobMgr::kMaxRunningFiles && !entries_.empty()) {
    JobInfo info = std::move(entries_.front());
    entries_.pop_front();
    if (info.de.isDir()) {
      pushDir(info);
    } else {
      runningFiles_.push_back(makeFileJob(std::move(info)));
      runningFiles_.back()->start();
    }
  }
  starting_ = false;
  if (isDone()) checkDone();
}

bool DirJob::isDone() const {
  return folders_.empty() && entries_.empty() && runningFiles_.empty();
}

void DirJob::addEntries(std::vector<DirEntry>& entries, const char* localDir,
                        const char* remoteDir) {
  for (DirEntry& e : entries) {
    JobInfo info;
    info.id = makeId(folderNumber(info_.id), mgr_->nextNumber());
    info.de = std::move(e);
    info.localDir = plat::String(localDir);
    info.remoteDir = plat::String(remoteDir);
    info.isDownload = info_.isDownload;
    entries_.push_back(std::move(info));
  }
  checkDone();
}

void DirJob::pushDir(const JobInfo& folder) {
  folders_.push_back(folder);
  dirQueued(folders_.back());
}

void DirJob::noteFailure(const plat::Exception& error) {
  if (!failed_) firstError_ = error;
  failed_ = true;
}

void DirJob::checkDone() {
  if (isDone() && !starting_)
    mgr_->finishJob(this, failed_ ? JobStatus::Failed : JobStatus::Completed,
                    failed_ ? firstError_ : plat::Exception());
  else
    mgr_->schedule();
}

bool DirJob::takeFolder(TransferId id, JobInfo& folder) {
  for (auto it = folders_.begin(); it != folders_.end(); ++it) {
    if (it->id == id) {
      folder = std::move(*it);
      folders_.erase(it);
      return true;
    }
  }
  return false;
}

void DirJob::progress(TransferId, uint64_t, uint64_t delta) {
  info_.bytesDone += delta;
  mgr_->jobCallback().jobChanged(*this);
}

void DirJob::finished(TransferId id, int state, const plat::Exception& error) {
  if (state != kComplete) noteFailure(error);
  for (auto it = runningFiles_.begin(); it != runningFiles_.end(); ++it) {
    if ((*it)->id() == id) {
      runningFiles_.erase(it);
      break;
    }
  }
  checkDone();
}

DirDownload::DirDownload(JobMgr* mgr, JobInfo info) : DirJob(mgr, std::move(info)) {
  PLAT_ASSERT(info_.isDownload && info_.de.isDir());
}

void DirDownload::start() {
  PLAT_ASSERT(awaitingTopDirResult_);
  mgr_->proto().downloadFolder(info_.id, info_.remotePath().c_str());
}

bool DirDownload::isDone() const { return !awaitingTopDirResult_ && DirJob::isDone(); }

void DirDownload::topDirResult(const DirEntry& entry, const plat::Exception& error) {
  PLAT_ASSERT(awaitingTopDirResult_);
  awaitingTopDirResult_ = false;
  if (isError(error)) {
    downlog.info("Failed remotely id=%s %s: %s", IdText(info_.id).c_str(),
                 info_.remotePath().c_str(), ResultText(error).c_str());
    mgr_->finishJob(this, JobStatus::Failed, error);
    return;
  }
  PLAT_ASSERT(strcmp(entry.name.c_str(), info_.de.name.c_str()) == 0);
  copyMetadata(info_.de, entry);
  pushDir(info_);
}

void DirDownload::dirQueued(const JobInfo& folder) {
  mgr_->proto().reqEntries(folder.id, folder.remotePath().c_str());
}

void DirDownload::entriesResult(TransferId id, std::vector<DirEntry>& entries,
                                const plat::Exception& error) {
  JobInfo folder;
  if (!takeFolder(id, folder))
    throw plat::ProtocolError("Bad req entries result id=").appendf("%s", IdText(id).c_str());
  if (isError(error)) {
    downlog.info("Req entries failed id=%s %s: %s", IdText(info_.id).c_str(),
                 folder.remotePath().c_str(), ResultText(error).c_str());
    noteFailure(error);
    checkDone();
    return;
  }
  plat::String localFolder;
  try {
    // The names become local paths: one element each, nothing that climbs.
    for (const DirEntry& e : entries) checkPathElement(e.name.c_str(), kPathStrict);
    plat::String parent =
        joinPath(plat::String(mgr_->root().rootFolder()), folder.localDir.c_str());
    plat::String made = createNumberedFolder(parent.c_str(), folder.de.name.c_str(),
                                             isPrivateMode(folder.de) ? 0700 : 0777);
    localFolder = mgr_->root().resolve(made.c_str(), true);
  } catch (const plat::Exception& e) {
    downlog.info("Failed to get local dir id=%s %s: %s", IdText(info_.id).c_str(),
                 folder.localPath().c_str(), ResultText(e).c_str());
    mgr_->finishJob(this, JobStatus::Failed, e);
    return;
  }
  addEntries(entries, localFolder.c_str(), folder.remotePath().c_str());
}

std::unique_ptr<Job> DirDownload::makeFileJob(JobInfo info) {
  return std::make_unique<FileDownload>(mgr_, std::move(info));
}

DirUpload::DirUpload(JobMgr* mgr, JobInfo info) : DirJob(mgr, std::move(info)) {
  PLAT_ASSERT(!info_.isDownload && info_.de.isDir());
}

void DirUpload::start() {
  plat::String local = info_.localPath();
  try {
    plat::String full = joinPath(plat::String(mgr_->root().rootFolder()), local.c_str());
    info_.de.size = dirSize(full.c_str());
  } catch (const plat::Exception& e) {
    uplog.info("Failed to get size of %s: %s", local.c_str(), ResultText(e).c_str());
    mgr_->finishJob(this, JobStatus::Failed, e);
    return;
  }
  pushDir(info_);
}

void DirUpload::dirQueued(const JobInfo& folder) {
  mgr_->proto().uploadFolder(folder.id, folder.de, folder.remoteDir.c_str());
}

void DirUpload::folderResult(TransferId id, const char* path, const plat::Exception& error) {
  JobInfo folder;
  if (!takeFolder(id, folder))
    throw plat::ProtocolError("Bad dir upload id=").appendf("%s", IdText(id).c_str());
  if (isError(error)) {
    uplog.info("Failed remotely id=%s %s: %s", IdText(folder.id).c_str(),
               folder.remotePath().c_str(), ResultText(error).c_str());
    mgr_->finishJob(this, JobStatus::Failed, error);
    return;
  }
  plat::String local = folder.localPath();
  std::vector<DirEntry> entries;
  try {
    plat::String full = joinPath(plat::String(mgr_->root().rootFolder()), local.c_str());
    entries = listDir(full.c_str(), true, true);
  } catch (const plat::Exception& e) {
    uplog.info("Upload folder get entries id=%s %s: %s", IdText(folder.id).c_str(), local.c_str(),
               ResultText(e).c_str());
    noteFailure(e);
    checkDone();
    return;
  }
  addEntries(entries, local.c_str(), path);
}

std::unique_ptr<Job> DirUpload::makeFileJob(JobInfo info) {
  return std::make_unique<FileUpload>(mgr_, std::move(info));
}

}  // namespace fops
