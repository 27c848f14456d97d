#include "fops/FileJobs.h"

#include <cstring>
#include <memory>

#include "fops/JobMgr.h"
#include "fops/LocalFileWriter.h"
#include "fops/Path.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/FileInStream.h"

namespace fops {

namespace {

plat::LogSrc uplog("FileUpload");
plat::LogSrc downlog("FileDownload");

}  // namespace

FileUpload::FileUpload(JobMgr* mgr, JobInfo info) : Job(mgr, std::move(info)) {
  PLAT_ASSERT(!info_.isDownload && !info_.de.isDir());
}

FileUpload::~FileUpload() {
  try {
    mgr_->sender().cancel(info_.id, plat::Exception());
  } catch (const plat::Exception&) {
  }
}

void FileUpload::start() {
  plat::String local = info_.localPath();
  try {
    plat::String full = joinPath(plat::String(mgr_->root().rootFolder()), local.c_str());
    auto in = std::make_unique<rdr::FileInStream>(full.c_str());
    mgr_->proto().uploadFile(info_.id, info_.de, info_.remoteDir.c_str());
    mgr_->sender().addFile(info_.id, local.c_str(), info_.de.size, std::move(in));
  } catch (const plat::SystemException& e) {
    uplog.info("Failed to start send id=%s %s: %s", IdText(info_.id).c_str(), local.c_str(),
               ResultText(e).c_str());
    mgr_->finished(info_.id, FileCallback::kFailed, e);
  }
}

FileDownload::FileDownload(JobMgr* mgr, JobInfo info) : Job(mgr, std::move(info)) {
  PLAT_ASSERT(info_.isDownload && !info_.de.isDir());
}

FileDownload::~FileDownload() {
  try {
    mgr_->receiver().cancel(info_.id, true, plat::Exception());
  } catch (const plat::Exception&) {
  }
}

void FileDownload::start() { mgr_->proto().downloadFile(info_.id, info_.remotePath().c_str()); }

void FileDownload::result(const DirEntry& entry, const plat::Exception& error) {
  if (isError(error)) {
    downlog.info("Result failed id=%s %s: %s", IdText(info_.id).c_str(), info_.remotePath().c_str(),
                 ResultText(error).c_str());
    mgr_->finished(info_.id, FileCallback::kFailed, error);
    return;
  }
  PLAT_ASSERT(strcmp(entry.name.c_str(), info_.de.name.c_str()) == 0);
  info_.de.flags = entry.flags;
  info_.de.size = entry.size;
  info_.de.created = entry.created;
  info_.de.accessed = entry.accessed;
  info_.de.modified = entry.modified;
  info_.de.osAttrs = entry.osAttrs;
  try {
    plat::String folder = joinPath(plat::String(mgr_->root().rootFolder()), info_.localDir.c_str());
    auto writer = std::make_unique<LocalFileWriter>(info_.de, folder.c_str(),
                                                    LocalFileWriter::kViewerOptions);
    mgr_->receiver().addFile(info_.id, std::move(writer));
  } catch (const plat::Exception& e) {
    downlog.info("Failed to start receive id=%s %s: %s", IdText(info_.id).c_str(),
                 info_.remotePath().c_str(), ResultText(e).c_str());
    try {
      mgr_->receiver().cancel(info_.id, false, e);
    } catch (const plat::Exception&) {
    }
    mgr_->finished(info_.id, FileCallback::kFailed, e);
  }
}

}  // namespace fops
