#include "print/PrintDownloadMgr.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "ft/Extension.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/unix/TempFile.h"
#include "print/PrintIniFile.h"

namespace print {

namespace {

// The manager's lines belong with the rest of the file-share download side.
plat::LogSrc vlog("DownloadManager");
plat::LogSrc mgrLog("PrintDownloadMgr");
plat::LogSrc streamLog("PrintStream");

using ull = unsigned long long;

static_assert(PrintDownloadMgr::kMaxJobFiles == PrintIniFile::kMaxFiles + 1);

}  // namespace

const char* PrintShareEntry::path() const { return file ? file->path() : nullptr; }

PrintDownloadCallback::~PrintDownloadCallback() = default;
PrintStream::Callback::~Callback() = default;

// PrintStream

PrintStream::PrintStream(PrintDownloadMgr* manager, ft::StreamId id, Callback* callback,
                         const char* name, FILE* out, uint64_t expectedSize)
    : manager_(manager),
      id_(id),
      callback_(callback),
      name_(name),
      out_(out),
      expected_(expectedSize) {
  streamLog.debug("create(%p) mgr=%p", static_cast<void*>(this), static_cast<void*>(manager_));
}

PrintStream::~PrintStream() {
  streamLog.debug("destroy(%p)", static_cast<void*>(this));
  if (callback_) callback_->streamDeleted(this);
}

// The announced size and no further: the sender is never granted more.
uint64_t PrintStream::limit() { return expected_; }

void PrintStream::dataReady(const uint8_t* bytes, uint32_t count) {
  streamLog.verbose("dataReady(%p)", static_cast<void*>(this));
  if (callback_ && !callback_->streamProgress(count)) {
    streamLog.debug("dataReady(%p) cancelling", static_cast<void*>(this));
    cancelled_ = true;
    throw CancelledException("cancelled by user");
  }
  if (count > expected_ - received_) {
    plat::ProtocolError e("");
    e.appendf("%s: more than the %llu bytes announced", name_.c_str(), static_cast<ull>(expected_));
    failure_ = e.msg();
    throw e;
  }
  received_ += count;
  streamLog.verbose("dataReady (%p) bytes received %llu", static_cast<void*>(this),
                    static_cast<ull>(received_));
  if (out_ && std::fwrite(bytes, 1, count, out_) != count) {
    plat::SystemException e("Writing the print job", errno);
    failure_ = e.msg();
    throw e;
  }
}

void PrintStream::close(const char* text) {
  streamLog.debug("close(%p)", static_cast<void*>(this));
  if (text && *text) streamLog.error("close(%p) error= %s", static_cast<void*>(this), text);
  if (out_ && std::fflush(out_) != 0 && failure_.empty())
    failure_ = plat::SystemException("Writing the print job", errno).msg();
  out_ = nullptr;
  if (callback_) {
    Callback* cb = callback_;
    if (cancelled_) {
      cb->streamCancelled(this, nullptr);
    } else if (!failure_.empty()) {
      cb->streamCancelled(this, failure_.c_str());
    } else if (text && *text) {
      plat::DString msg("%s: %s", name_.c_str(), text);
      cb->streamCancelled(this, msg.get());
    } else if (received_ != expected_) {
      plat::DString msg("%s: the download ended after %llu of %llu bytes", name_.c_str(),
                        static_cast<ull>(received_), static_cast<ull>(expected_));
      cb->streamCancelled(this, msg.get());
    } else {
      cb->streamCompleted(this);
    }
  }
  delete this;
}

// PrintDownloadMgr

PrintDownloadMgr::PrintDownloadMgr(ft::Extension* ext, rfb::Connection* conn,
                                   PrintDownloadCallback* callback)
    : ft::DownloadManager(ext, conn), callback_(callback) {}

PrintDownloadMgr::~PrintDownloadMgr() {
  vlog.debug("withdraw seq(%u)", seq());
  try {
    callback_->shareWithdrawn(connection(), seq());
  } catch (const plat::Exception& e) {
    vlog.error("Failed to remove printer: %s", e.msg());
  }
  if (stream_) stream_->detach();
  stream_ = nullptr;
  queue_.clear();
}

void PrintDownloadMgr::newShare(uint32_t seq, uint32_t flags) {
  vlog.debug("new share seq(%u) flags(0x%x)", seq, flags);
  if (this->seq() != 0 && this->seq() != seq) {
    // Only the listing moves on; a share being downloaded keeps its files.
    vlog.debug("withdraw seq(%u)", this->seq());
    callback_->shareWithdrawn(connection(), this->seq());
  }
  ft::DownloadManager::newShare(seq, flags);
}

void PrintDownloadMgr::withdrawn(uint32_t seq) {
  vlog.debug("withdraw seq(%u)", seq);
  callback_->shareWithdrawn(connection(), seq);
  ft::DownloadManager::withdrawn(seq);
}

void PrintDownloadMgr::activate(uint32_t) {}
void PrintDownloadMgr::deactivate() {}

void PrintDownloadMgr::endShare(uint32_t seq) {
  vlog.debug("end share seq(%u)", seq);
  ft::DownloadManager::endShare(seq);
  try {
    if (queue_.count(seq)) throw plat::ExceptionFmt("Duplicate seq number %u", seq);
    PrintShare share;
    share.flags = flags();
    for (const ft::FileMetadataPtr& f : entries()) {
      PrintShareEntry e;
      e.name = f->name.c_str();
      e.size = f->size;
      share.entries.push_back(std::move(e));
    }
    if (share.entries.empty()) {
      // Nothing to fetch: it would only hold up the shares behind it.
      releaseShare(seq);
      scheduleWrite();
      throw plat::ExceptionFmt("Share %u has no files: dropped", seq);
    }
    const char* refused = nullptr;
    size_t waiting = 0;
    for (const auto& [queued, s] : queue_) waiting += s.entries.size();
    if (share.entries.size() > kMaxJobFiles)
      refused = "The print job has too many files: job dropped";
    else if (queue_.size() >= kMaxQueuedShares || waiting + share.entries.size() > kMaxQueuedFiles)
      refused = "Too many print jobs are waiting: job dropped";
    if (refused) {
      releaseShare(seq);
      scheduleWrite();
      callback_->shareFailed(connection(), seq, share, refused);
      throw plat::ExceptionFmt("Share %u: %s", seq, refused);
    }
    queue_.emplace(seq, std::move(share));
    vlog.debug("New Share %u Added - about to start downloading", seq);
    if (state_ == State::Idle && !startDownloading())
      throw plat::Exception("startDownloading() failed");
  } catch (const plat::Exception& e) {
    vlog.error("endShare: %s", e.msg());
  }
}

bool PrintDownloadMgr::startDownloading() {
  PLAT_ASSERT(state_ == State::Idle);
  vlog.debug("startDownloading()");
  while (!queue_.empty()) {
    auto it = queue_.begin();
    completed_ = 0;
    total_ = 0;
    for (const PrintShareEntry& e : it->second.entries) total_ += e.size;
    currentSeq_ = it->first;
    currentIndex_ = 0;
    try {
      // Sizes are the peer's word: a job that cannot fit is not begun.
      struct statvfs fs {};
      if (::statvfs(plat::tempDir(), &fs) == 0) {
        const uint64_t room = uint64_t(fs.f_bavail) * fs.f_frsize;
        if (total_ > room)
          throw plat::ExceptionFmt("The print job needs %llu bytes; %s has %llu free",
                                   static_cast<ull>(total_), plat::tempDir(),
                                   static_cast<ull>(room));
      }
      if (queueDownload()) return true;
    } catch (const plat::Exception& e) {
      // No temporary file, or no way to ask for it: this share cannot be
      // fetched, the next may.
      vlog.error("startDownloading(): share %u: %s", currentSeq_, e.msg());
      const uint32_t failed = currentSeq_;
      callback_->shareFailed(connection(), failed, it->second, e.msg());
      removeShare(failed);
      continue;
    }
    removeShare(currentSeq_);
  }
  vlog.debug("startDownloading() - nothing to download");
  stallTimer_.cancel();
  return false;
}

bool PrintDownloadMgr::queueDownload() {
  auto it = queue_.find(currentSeq_);
  if (it == queue_.end() || currentIndex_ >= it->second.entries.size()) {
    vlog.debug("queueDownload() - no file to download");
    return false;
  }
  PrintShareEntry& entry = it->second.entries[currentIndex_];
  // Made afresh here, with owner-only access, never through an existing name.
  entry.file = std::make_shared<plat::TempFile>("tlp");
  const ft::StreamId id{currentSeq_, currentIndex_};
  auto* stream = new PrintStream(this, id, this, entry.name.c_str(), entry.file->get(), entry.size);
  stream_ = stream;
  vlog.debug("queueDownload() - new stream %p", static_cast<void*>(stream));
  try {
    addStream(id, stream);
  } catch (...) {
    stream_ = nullptr;
    stream->detach();
    delete stream;
    throw;
  }
  requestFile(id, entry.name.c_str(), 0, entry.size);
  state_ = State::Downloading;
  armStallTimer();
  scheduleWrite();
  return true;
}

void PrintDownloadMgr::armStallTimer() {
  if (plat::TimerManager::currentOrNull()) stallTimer_.start(kStallMs);
}

bool PrintDownloadMgr::timerExpired(plat::Timer*) {
  if (state_ != State::Downloading || !stream_) return false;
  // The whole file was granted: a quiet sender is not waiting for us, and
  // the shares behind it must not wait for it.
  plat::DString text("nothing arrived for %d s", kStallMs / 1000);
  vlog.error("Share %u: %s", currentSeq_, text.get());
  stream_->fail(text.get());
  cancelDownload(stream_->id());
  return false;
}

void PrintDownloadMgr::scheduleWrite() {
  ft::Extension* ext = extension();
  if (connection() && ext->hasConnection(connection())) ext->scheduleWriteMsg(connection());
}

bool PrintDownloadMgr::streamProgress(uint64_t count) {
  completed_ += count;
  armStallTimer();
  mgrLog.debug("Completed %llu/%llu", static_cast<ull>(completed_), static_cast<ull>(total_));
  auto it = queue_.find(currentSeq_);
  if (it == queue_.end()) return true;
  return callback_->shareProgress(connection(), it->second, completed_, total_);
}

void PrintDownloadMgr::streamCompleted(PrintStream* stream) {
  vlog.debug("Completed stream %p", static_cast<void*>(stream));
  vlog.debug("downloadNext()");
  if (stream == stream_) stream_ = nullptr;
  auto it = queue_.find(currentSeq_);
  if (state_ != State::Downloading || it == queue_.end() || stream->id().seq != currentSeq_) return;
  // The file stays; only its descriptor goes, so a long job holds one at a time.
  try {
    it->second.entries[currentIndex_].file->reset();
  } catch (const plat::Exception& e) {
    streamCancelled(stream, e.msg());
    return;
  }
  if (++currentIndex_ >= it->second.entries.size()) {
    downloaded();
    return;
  }
  try {
    if (queueDownload()) return;
  } catch (const plat::Exception& e) {
    streamCancelled(stream, e.msg());
  }
}

void PrintDownloadMgr::downloaded() {
  vlog.debug("downloaded() - completed download of share %u", currentSeq_);
  state_ = State::Downloaded;
  auto it = queue_.find(currentSeq_);
  if (it != queue_.end()) {
    try {
      callback_->shareDownloaded(connection(), currentSeq_, it->second);
    } catch (const plat::Exception& e) {
      vlog.error("shareDownloaded: %s", e.msg());
    }
    removeShare(currentSeq_);
  }
  state_ = State::Idle;
  startDownloading();
}

void PrintDownloadMgr::streamCancelled(PrintStream* stream, const char* failure) {
  vlog.debug("Cancelled stream %p", static_cast<void*>(stream));
  if (stream == stream_) stream_ = nullptr;
  auto it = queue_.find(currentSeq_);
  if (state_ != State::Downloading || it == queue_.end() || stream->id().seq != currentSeq_) return;
  if (failure) {
    vlog.error("Share %u failed: %s", currentSeq_, failure);
    callback_->shareFailed(connection(), currentSeq_, it->second, failure);
  }
  removeShare(currentSeq_);
  state_ = State::Idle;
  // The shares behind it need not wait for another share list.
  startDownloading();
}

void PrintDownloadMgr::streamDeleted(PrintStream* stream) {
  vlog.debug("Deleted stream %p", static_cast<void*>(stream));
  if (stream == stream_) stream_ = nullptr;
}

void PrintDownloadMgr::removeShare(uint32_t seq) {
  vlog.debug("removeFinishedPrintShare() - removing share %u", seq);
  releaseShare(seq);
  if (connection() && extension()->hasConnection(connection())) writeReleases();
  queue_.erase(seq);
  if (seq == currentSeq_) {
    currentSeq_ = 0;
    currentIndex_ = 0;
  }
}

}  // namespace print
