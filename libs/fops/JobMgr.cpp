#include "fops/JobMgr.h"

#include <cstring>

#include "fops/DirJobs.h"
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
  runningFolders_.clear();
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
  DirEntry entry(slash ? slash + 1 : remotePath, isFolder ? uint32_t(DirEntry::Directory) : 0u);
  plat::String remoteFolder =
      slash ? plat::String(remotePath, static_cast<int>(slash - remotePath)) : plat::String("");
  startJob(entry, remoteFolder.c_str(), folder.c_str(), true);
}

void JobMgr::startJob(const DirEntry& entry, const char* sourceFolder, const char* destFolder,
                      bool isDownload) {
  checkPath(sourceFolder, kPathAllowEmpty);
  checkPath(destFolder, kPathAllowEmpty);
  uint32_t n = nextNumber();
  JobInfo info;
  info.id = entry.isDir() ? makeId(n, 0) : makeId(0, n);
  info.de = entry;
  info.localDir = plat::String(isDownload ? destFolder : sourceFolder);
  info.remoteDir = plat::String(isDownload ? sourceFolder : destFolder);
  info.isDownload = isDownload;
  std::unique_ptr<Job> job;
  if (entry.isDir() && isDownload)
    job = std::make_unique<DirDownload>(this, std::move(info));
  else if (entry.isDir())
    job = std::make_unique<DirUpload>(this, std::move(info));
  else if (isDownload)
    job = std::make_unique<FileDownload>(this, std::move(info));
  else
    job = std::make_unique<FileUpload>(this, std::move(info));
  pending_.push_back(std::move(job));
  jobCallback_->jobChanged(*pending_.back());
  schedule();
}

uint32_t JobMgr::nextNumber() {
  uint32_t n = counter_ + 1;
  if (n == 0) n = 1;
  counter_ = n;
  return n;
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

DirJob* JobMgr::runningFolder(TransferId id) {
  for (auto& job : runningFolders_)
    if (folderNumber(job->id()) == folderNumber(id)) return static_cast<DirJob*>(job.get());
  return nullptr;
}

size_t JobMgr::runningFileCount() const {
  size_t n = runningFiles_.size();
  for (const auto& job : runningFolders_) n += static_cast<const DirJob&>(*job).runningFileCount();
  return n;
}

bool JobMgr::locate(const Job* job, TransferId id, Queue*& queue, Queue::iterator& it) {
  // Any part of a folder job stands for the folder job.
  if (folderNumber(id) != 0) {
    for (it = runningFolders_.begin(); it != runningFolders_.end(); ++it) {
      if (job ? it->get() == job : folderNumber((*it)->id()) == folderNumber(id)) {
        queue = &runningFolders_;
        return true;
      }
    }
  }
  for (Queue* q : {&runningFiles_, &pending_}) {
    for (it = q->begin(); it != q->end(); ++it) {
      if (job ? it->get() == job : (*it)->id() == id) {
        queue = q;
        return true;
      }
    }
  }
  return false;
}

void JobMgr::cancel(TransferId id) {
  Queue* q;
  Queue::iterator it;
  if (locate(nullptr, id, q, it)) finishJob(it->get(), JobStatus::Cancelled, plat::Exception());
}

void JobMgr::cancelAll() {
  for (Queue* q : {&runningFolders_, &runningFiles_, &pending_})
    while (!q->empty()) finishJob(q->front().get(), JobStatus::Cancelled, plat::Exception());
}

void JobMgr::finishJob(Job* job, JobStatus status, const plat::Exception& error) {
  jobCallback_->jobFinished(*job, status, error);
  Queue* q;
  Queue::iterator it;
  if (locate(job, job->id(), q, it)) q->erase(it);
  schedule();
}

bool JobMgr::timerExpired(plat::Timer*) {
  while (runningFileCount() < kMaxRunningFiles) {
    // A folder's queued entries come before pending jobs. A folder job may
    // finish (and leave the queue) while it starts its entries.
    for (size_t i = 0; i < runningFolders_.size() && runningFileCount() < kMaxRunningFiles;) {
      Job* folder = runningFolders_[i].get();
      static_cast<DirJob*>(folder)->startMore();
      if (i < runningFolders_.size() && runningFolders_[i].get() == folder) i++;
    }
    if (runningFileCount() >= kMaxRunningFiles || pending_.empty()) break;
    std::unique_ptr<Job> job = std::move(pending_.front());
    pending_.pop_front();
    Queue& q = job->info().de.isDir() ? runningFolders_ : runningFiles_;
    q.push_back(std::move(job));
    q.back()->start();
  }
  return false;
}

void JobMgr::progress(TransferId id, uint64_t position, uint64_t delta) {
  if (DirJob* folder = runningFolder(id)) {
    folder->progress(id, position, delta);
  } else if (Job* job = runningFile(id)) {
    job->info().bytesDone = position;
    jobCallback_->jobChanged(*job);
  }
}

void JobMgr::finished(TransferId id, int state, const plat::Exception& error) {
  if (DirJob* folder = runningFolder(id))
    folder->finished(id, state, error);
  else if (Job* job = runningFile(id))
    finishJob(job, toStatus(state), error);
}

void JobMgr::fopsReady() { callback_->serverReady(); }

void JobMgr::fopsClosed(bool failed) {
  cancelAll();
  callback_->sessionClosed(failed);
}

void JobMgr::uploadFolderResult(TransferId id, const char* path, const plat::Exception& error) {
  if (DirJob* folder = runningFolder(id)) {
    auto* upload = dynamic_cast<DirUpload*>(folder);
    PLAT_ASSERT(upload);
    upload->folderResult(id, path, error);
  }
}

void JobMgr::downloadFileResult(TransferId id, const DirEntry& entry,
                                const plat::Exception& error) {
  DirJob* folder = runningFolder(id);
  Job* job = folder ? folder->runningFile(id) : runningFile(id);
  if (!job) {
    // Its job was cancelled before the answer came: the server is ready to
    // send and would hold the file open for good.
    if (!isError(error)) receiver_.cancel(id, false, plat::Exception());
    return;
  }
  auto* download = dynamic_cast<FileDownload*>(job);
  PLAT_ASSERT(download);
  download->result(entry, error);
}

void JobMgr::downloadFolderResult(TransferId id, const DirEntry& entry,
                                  const plat::Exception& error) {
  if (DirJob* folder = runningFolder(id)) {
    auto* download = dynamic_cast<DirDownload*>(folder);
    PLAT_ASSERT(download);
    download->topDirResult(entry, error);
  }
}

void JobMgr::reqEntriesResult(TransferId id, std::vector<DirEntry>&& entries,
                              const plat::Exception& error) {
  if (DirJob* folder = runningFolder(id)) {
    auto* download = dynamic_cast<DirDownload*>(folder);
    PLAT_ASSERT(download);
    download->entriesResult(id, entries, error);
  }
}

DirActions::Callback& JobMgr::dirActionsCallback() { return callback_->dirActionsCallback(); }

}  // namespace fops
