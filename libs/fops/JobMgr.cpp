#include "fops/JobMgr.h"

#include <cstring>

#include "fops/FileJobs.h"
#include "fops/LocalEntry.h"
#include "fops/Path.h"
#include "plat/Assert.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"

namespace fops {

namespace {

plat::LogSrc vlog("JobMgr");

JobStatus toStatus(int state) {
  return state == FileCallback::kComplete ? JobStatus::Completed : JobStatus::Failed;
}

}  // namespace

JobMgr::Callback::~Callback() = default;

JobMgr::JobMgr(FopsProto::Writer* writer, Callback* callback, JobCallback* jobCallback)
    : callback_(callback),
      proto_(writer, this),
      jobCallback_(jobCallback),
      sender_(proto_, this),
      receiver_(proto_, this) {}

JobMgr::~JobMgr() {
  // Each job's destructor cancels its transfer; those messages are dropped.
  proto_.setClosing();
  runningFiles_.clear();
  pending_.clear();
}

void JobMgr::upload(const char* localPath, const char* remoteFolder) {
  checkPath(remoteFolder, kPathAllowEmpty);
  plat::String folder = root_.resolve(plat::dirName(localPath).c_str(), true);
  DirEntry entry = getDirEntry(localPath);
  startJob(entry, folder.c_str(), remoteFolder, false);
}

void JobMgr::download(const char* localFolder, const char* remotePath, bool isFolder) {
  checkPath(remotePath, kPathStrict);
  plat::String folder = root_.resolve(plat::absolutePath(localFolder).c_str(), true);
  const char* slash = strrchr(remotePath, '/');
  DirEntry entry(slash ? slash + 1 : remotePath, isFolder ? DirEntry::Directory : 0);
  plat::String remoteFolder =
      slash ? plat::String(remotePath, static_cast<int>(slash - remotePath)) : plat::String("");
  startJob(entry, remoteFolder.c_str(), folder.c_str(), true);
}

void JobMgr::startJob(const DirEntry& entry, const char* sourceFolder, const char* destFolder,
                      bool isDownload) {
  checkPath(sourceFolder, kPathAllowEmpty);
  checkPath(destFolder, kPathAllowEmpty);
  if (entry.isDir()) throw plat::Exception("Folder transfers are not supported yet");
  uint32_t n = counter_ + 1;
  if (n == 0) n = 1;
  counter_ = n;
  JobInfo info;
  info.id = entry.isDir() ? makeId(n, 0) : makeId(0, n);
  info.de = entry;
  info.localDir = plat::String(isDownload ? destFolder : sourceFolder);
  info.remoteDir = plat::String(isDownload ? sourceFolder : destFolder);
  info.isDownload = isDownload;
  std::unique_ptr<Job> job;
  if (isDownload)
    job = std::make_unique<FileDownload>(this, std::move(info));
  else
    job = std::make_unique<FileUpload>(this, std::move(info));
  pending_.push_back(std::move(job));
  jobCallback_->jobChanged(*pending_.back());
  schedule();
}

JobMgr::Queue::iterator JobMgr::findIn(Queue& q, TransferId id) {
  for (auto it = q.begin(); it != q.end(); ++it)
    if ((*it)->id() == id) return it;
  return q.end();
}

Job* JobMgr::runningFile(TransferId id) {
  auto it = findIn(runningFiles_, id);
  return it == runningFiles_.end() ? nullptr : it->get();
}

size_t JobMgr::runningFileCount() const { return runningFiles_.size(); }

void JobMgr::cancel(TransferId id) {
  for (Queue* q : {&runningFiles_, &pending_}) {
    auto it = findIn(*q, id);
    if (it != q->end()) {
      finishJob(it->get(), JobStatus::Cancelled, plat::Exception());
      return;
    }
  }
}

void JobMgr::cancelAll() {
  for (Queue* q : {&runningFiles_, &pending_})
    while (!q->empty()) finishJob(q->front().get(), JobStatus::Cancelled, plat::Exception());
}

void JobMgr::finishJob(Job* job, JobStatus status, const plat::Exception& error) {
  jobCallback_->jobFinished(*job, status, error);
  for (Queue* q : {&runningFiles_, &pending_}) {
    for (auto it = q->begin(); it != q->end(); ++it) {
      if (it->get() == job) {
        q->erase(it);
        schedule();
        return;
      }
    }
  }
  schedule();
}

bool JobMgr::timerExpired(plat::Timer*) {
  while (runningFileCount() < kMaxRunningFiles && !pending_.empty()) {
    runningFiles_.push_back(std::move(pending_.front()));
    pending_.pop_front();
    runningFiles_.back()->start();
  }
  return false;
}

void JobMgr::progress(TransferId id, uint64_t position, uint64_t) {
  if (Job* job = runningFile(id)) {
    job->info().bytesDone = position;
    jobCallback_->jobChanged(*job);
  }
}

void JobMgr::finished(TransferId id, int state, const plat::Exception& error) {
  if (Job* job = runningFile(id)) finishJob(job, toStatus(state), error);
}

void JobMgr::fopsReady() { callback_->serverReady(); }

void JobMgr::fopsClosed(bool failed) {
  cancelAll();
  callback_->sessionClosed(failed);
}

void JobMgr::uploadFolderResult(TransferId, const char*, const plat::Exception&) {}

void JobMgr::downloadFileResult(TransferId id, const DirEntry& entry,
                                const plat::Exception& error) {
  Job* job = runningFile(id);
  if (!job) return;
  auto* download = dynamic_cast<FileDownload*>(job);
  PLAT_ASSERT(download);
  download->result(entry, error);
}

void JobMgr::downloadFolderResult(TransferId, const DirEntry&, const plat::Exception&) {}

void JobMgr::reqEntriesResult(TransferId, std::vector<DirEntry>&&, const plat::Exception&) {}

DirActions::Callback& JobMgr::dirActionsCallback() { return callback_->dirActionsCallback(); }

}  // namespace fops
