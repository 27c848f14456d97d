#include "ft/Extension.h"

#include <cstring>
#include <vector>

#include "ft/DownloadManager.h"
#include "ft/MsgReader.h"
#include "ft/MsgWriter.h"
#include "ft/UploadManager.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"

namespace ft {

namespace {

plat::LogSrc vlog("ftExtension");

plat::BoolParameter gPrioritise("PrioritiseFileTransfer",
                                "Prioritise file transfer over other network traffic", false);

// Detaches the shares of a download manager that goes.
class OrphanCallback : public Extension::ShareIteratorCallback {
 public:
  void visit(ShareProxy* share) override { share->detach(); }
};

}  // namespace

ConnectionManager::~ConnectionManager() = default;
Extension::PeerCallback::~PeerCallback() = default;
Extension::ShareIteratorCallback::~ShareIteratorCallback() = default;
Extension::ShareListener::~ShareListener() = default;
CExtension::~CExtension() = default;

plat::BoolParameter& Extension::prioritiseFileTransferParam() { return gPrioritise; }

Extension::Extension() = default;
Extension::~Extension() = default;

Extension::Entry* Extension::entry(rfb::Connection* conn) {
  auto it = connections_.find(conn);
  return it == connections_.end() ? nullptr : &it->second;
}

bool Extension::processMsg(rdr::InStream& in, rfb::Connection& conn) {
  Entry* e = entry(&conn);
  if (!e) throw plat::Exception("readMsg: unknown connection");
  return e->reader->processMsg(in);
}

void Extension::writeReady(rfb::Connection& conn) {
  Entry* e = entry(&conn);
  if (!e) return;
  bool work = false;
  if (DownloadManager* dm = downloadOf(&conn, e)) {
    work |= dm->writeAborts();
    work |= dm->writeReleases();
    work |= dm->writeShareRequest();
    work |= dm->writeFileRequests();
    work |= dm->writeRenewals();
  }
  // A manager may have dropped the connection meanwhile.
  e = entry(&conn);
  if (!e) return;
  if (UploadManager* um = uploadOf(&conn, e)) {
    if (um->withdrawalsPending(&conn)) {
      um->writeWithdrawals(&conn);
      work = true;
    }
    if (um->listPending(&conn)) {
      um->sendShare(&conn);
      work = true;
    }
    if (um->uploadsPending(&conn)) work |= um->writeUploads(&conn);
  }
  if ((e = entry(&conn))) e->writeActive = work;
}

void Extension::enabled(rfb::Connection& conn, bool on) {
  if (!on) removeConnection(&conn);
}

void Extension::peerEnabled(rfb::Connection& conn, const char* extName, bool on) {
  if (std::strcmp(extName, name()) != 0) return;
  if (on) addConnection(&conn);
  std::lock_guard<std::recursive_mutex> guard(callbacksLock_);
  std::vector<PeerCallback*> cbs(peerCallbacks_.begin(), peerCallbacks_.end());
  for (PeerCallback* cb : cbs) cb->peerEnabled(&conn, on);
  if (!on) removeConnection(&conn);
}

void Extension::addConnection(rfb::Connection* conn) {
  if (entry(conn)) return;
  Entry e;
  e.reader = std::make_unique<MsgReader>(conn, this);
  e.writer = std::make_unique<MsgWriter>(conn, this);
  connections_.emplace(conn, std::move(e));
}

void Extension::removeConnection(rfb::Connection* conn) {
  auto it = connections_.find(conn);
  if (it == connections_.end()) return;
  Entry& e = it->second;
  if (e.upload) {
    e.upload->connectionRemoved(conn);
    e.upload->cancelUploads(conn);
  }
  if (connectionManager_) connectionManager_->release(e.upload, e.download);
  e.reader->logTotals();
  e.writer->logTotals();
  connections_.erase(it);
}

DownloadManager* Extension::downloadOf(rfb::Connection* conn, Entry* e) {
  if (!e || !connectionManager_) return nullptr;
  if (!e->download) e->download = connectionManager_->createDownloadManager(this, conn);
  return e->download;
}

UploadManager* Extension::uploadOf(rfb::Connection* conn, Entry* e) {
  if (!e || !connectionManager_) return nullptr;
  if (!e->upload) e->upload = connectionManager_->getUploadManager(this, conn);
  return e->upload;
}

DownloadManager* Extension::getDownloadManager(rfb::Connection* conn) {
  return downloadOf(conn, entry(conn));
}

UploadManager* Extension::getUploadManager(rfb::Connection* conn) {
  return uploadOf(conn, entry(conn));
}

void Extension::scheduleWriteMsg(rfb::Connection* conn) {
  Entry* e = entry(conn);
  if (!e) throw plat::Exception("scheduleWriteMsg: unknown connection");
  if (!gPrioritise && e->writeActive) return;
  writeReady(*conn);
}

MsgWriter* Extension::getWriter(rfb::Connection* conn) {
  auto cit = connections_.find(conn);
  PLAT_ASSERT(cit != connections_.end());
  return cit->second.writer.get();
}

void Extension::advertiseShare(UploadManager* manager) {
  std::vector<rfb::Connection*> conns;
  for (auto& [conn, e] : connections_)
    if (uploadOf(conn, &e) == manager) conns.push_back(conn);
  for (rfb::Connection* conn : conns) manager->advertise(conn);
}

void Extension::withdrawShare(UploadManager* manager, uint32_t seq) {
  std::vector<rfb::Connection*> conns;
  for (auto& [conn, e] : connections_)
    if (uploadOf(conn, &e) == manager) conns.push_back(conn);
  for (rfb::Connection* conn : conns) manager->withdrawFromConnection(conn, seq);
}

bool Extension::isBusy(rfb::Connection* conn) {
  Entry* e = entry(conn);
  DownloadManager* dm = downloadOf(conn, e);
  if (dm && dm->hasTransfers()) return true;
  UploadManager* um = uploadOf(conn, e);
  return um && um->hasUploads();
}

// Received PDUs.

void Extension::shareControl(rfb::Connection* conn, uint32_t seq, uint8_t code, uint32_t flags) {
  if (!isTransferAllowed(conn)) return;
  DownloadManager* dm = downloadOf(conn, entry(conn));
  if (!dm) return;
  if (code == 1) {
    vlog.info("Received withdrawal for share %u", seq);
    dm->withdrawn(seq);
  } else if (code == 0) {
    vlog.info("Received advertisement for share %u", seq);
    dm->newShare(seq, flags);
    {
      std::lock_guard<std::recursive_mutex> guard(callbacksLock_);
      std::vector<ShareListener*> ls(shareListeners_.begin(), shareListeners_.end());
      for (ShareListener* l : ls) l->shareAdvertised(seq, flags);
    }
    scheduleWriteMsg(conn);
  } else {
    vlog.error("Unexpected share control code: %i", code);
  }
}

void Extension::shareRequested(rfb::Connection* conn, uint32_t seq, const char* folder,
                               uint32_t depth) {
  if (!isTransferAllowed(conn)) return;
  UploadManager* um = uploadOf(conn, entry(conn));
  if (!um) return;
  vlog.info("directory '%s' of share %u requested to depth %u", folder, seq, depth);
  um->shareRequested(conn, seq, folder, depth);
  scheduleWriteMsg(conn);
}

void Extension::shareEOF(rfb::Connection* conn, uint32_t seq) {
  if (!isTransferAllowed(conn)) return;
  DownloadManager* dm = downloadOf(conn, entry(conn));
  if (!dm) return;
  vlog.info("Received share EOF");
  dm->endShare(seq);
}

void Extension::shareEntry(rfb::Connection* conn, uint32_t seq, const FileMetadataPtr& entry) {
  if (!isTransferAllowed(conn)) return;
  DownloadManager* dm = downloadOf(conn, this->entry(conn));
  if (!dm) return;
  vlog.debug("  %s %s, size=%llu", entry->isDirectory() ? "directory" : "file", entry->name.c_str(),
             static_cast<unsigned long long>(entry->size));
  dm->addEntry(entry);
}

void Extension::fileRequested(rfb::Connection* conn, const char* name, StreamId id, uint64_t window,
                              uint64_t start, uint64_t end, uint8_t flags) {
  if (!isTransferAllowed(conn)) return;
  UploadManager* um = uploadOf(conn, entry(conn));
  if (!um) return;
  vlog.info("%llu-%llu of %s requested (%scompressed)", static_cast<unsigned long long>(start),
            static_cast<unsigned long long>(end), name, (flags & 1) ? "" : "un");
  um->fileRequested(conn, name, id, window, start, end, flags);
  scheduleWriteMsg(conn);
}

void Extension::byteLimitUpdated(rfb::Connection* conn, StreamId id, uint64_t limit) {
  if (!isTransferAllowed(conn)) return;
  UploadManager* um = uploadOf(conn, entry(conn));
  if (!um) return;
  um->updateByteLimit(conn, id, limit);
  scheduleWriteMsg(conn);
}

void Extension::fileData(rfb::Connection* conn, StreamId id, const uint8_t* bytes, uint32_t count) {
  if (!isTransferAllowed(conn)) return;
  DownloadManager* dm = downloadOf(conn, entry(conn));
  if (dm) dm->dataReceived(id, bytes, count);
}

void Extension::fileEOF(rfb::Connection* conn, StreamId id) { fileData(conn, id, nullptr, 0); }

void Extension::fileError(rfb::Connection* conn, StreamId id, const char* text) {
  if (!isTransferAllowed(conn)) return;
  DownloadManager* dm = downloadOf(conn, entry(conn));
  if (!dm) return;
  vlog.info("Source aborting (%u,%u): %s", id.seq, id.file, text);
  dm->fileError(id, text);
}

void Extension::fileAborted(rfb::Connection* conn, StreamId id) {
  if (!isTransferAllowed(conn)) return;
  UploadManager* um = uploadOf(conn, entry(conn));
  if (!um) return;
  vlog.info("Sink aborting (%u,%u)", id.seq, id.file);
  um->abortUpload(conn, id, false, nullptr);
}

void Extension::shareReleased(rfb::Connection* conn, uint32_t seq) {
  if (!isTransferAllowed(conn)) return;
  UploadManager* um = uploadOf(conn, entry(conn));
  if (!um) return;
  vlog.debug("Remote releasing %u", seq);
  um->releaseHistory(conn, seq);
}

uint64_t Extension::fileDataRoom(rfb::Connection* conn, StreamId id) {
  if (!isTransferAllowed(conn)) return 0;
  DownloadManager* dm = downloadOf(conn, entry(conn));
  return dm ? dm->dataRoom(id) : 0;
}

// Received shares.

void Extension::setCurrentShare(ShareProxy* share) {
  ShareProxy* old;
  {
    std::lock_guard<std::recursive_mutex> guard(sharesLock_);
    old = currentShare_;
    currentShare_ = share;
    if (share) shares_.insert(share);
  }
  {
    std::lock_guard<std::recursive_mutex> guard(callbacksLock_);
    std::vector<ShareListener*> ls(shareListeners_.begin(), shareListeners_.end());
    for (ShareListener* l : ls) {
      if (old) l->shareUnset(old);
      if (share) l->shareSet(share);
    }
  }
  if (old) old->release();
}

ShareProxy* Extension::getCurrentShare() {
  std::lock_guard<std::recursive_mutex> guard(sharesLock_);
  if (currentShare_) currentShare_->addRef();
  return currentShare_;
}

void Extension::removeShare(ShareProxy* share) {
  std::lock_guard<std::recursive_mutex> guard(sharesLock_);
  if (currentShare_ == share) currentShare_ = nullptr;
  shares_.erase(share);
}

void Extension::orphanShares(DownloadManager* manager) {
  bool current;
  {
    std::lock_guard<std::recursive_mutex> guard(sharesLock_);
    current = currentShare_ && currentShare_->manager() == manager;
    OrphanCallback orphan;
    forEachShareOf(manager, &orphan);
  }
  if (current) setCurrentShare(nullptr);
}

void Extension::forEachShareOf(DownloadManager* manager, ShareIteratorCallback* visitor) {
  std::vector<ShareProxy*> copy;
  {
    std::lock_guard<std::recursive_mutex> guard(sharesLock_);
    for (ShareProxy* s : shares_)
      if (s->manager() == manager) copy.push_back(s);
  }
  for (ShareProxy* s : copy) visitor->visit(s);
}

void Extension::addCallback(PeerCallback* cb) {
  std::lock_guard<std::recursive_mutex> guard(callbacksLock_);
  peerCallbacks_.insert(cb);
}

void Extension::removeCallback(PeerCallback* cb) {
  std::lock_guard<std::recursive_mutex> guard(callbacksLock_);
  peerCallbacks_.erase(cb);
}

void Extension::addShareListener(ShareListener* listener) {
  std::lock_guard<std::recursive_mutex> guard(callbacksLock_);
  shareListeners_.insert(listener);
}

void Extension::removeShareListener(ShareListener* listener) {
  std::lock_guard<std::recursive_mutex> guard(callbacksLock_);
  shareListeners_.erase(listener);
}

}  // namespace ft
