#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "ft/FileMetadata.h"
#include "ft/StreamId.h"
#include "plat/ConfigParameter.h"
#include "rfb/Extension.h"

namespace ft {

class DownloadManager;
class MsgReader;
class MsgWriter;
class ShareProxy;
class UploadManager;

class Extension;

// Supplies the managers of each connection on which file sharing runs.
class ConnectionManager {
 public:
  virtual ~ConnectionManager();
  // One manager may serve every connection.
  virtual UploadManager* getUploadManager(Extension* ext, rfb::Connection* conn) = 0;
  // One per connection.
  virtual DownloadManager* createDownloadManager(Extension* ext, rfb::Connection* conn) = 0;
  // The connection goes: its managers are handed back.
  virtual void release(UploadManager* upload, DownloadManager* download) = 0;
};

// The file-share extension: a table of the connections on which both sides
// enabled it, each with its PDU reader and writer, routing of received PDUs
// to the receiving side (DownloadManager) and the offering side
// (UploadManager), and the write passes in which those send what they have
// pending. The derived class names it and decides permission and
// compression. It also keeps the registry of completely received shares.
class Extension : public rfb::Extension {
 public:
  class PeerCallback {
   public:
    virtual ~PeerCallback();
    virtual void peerEnabled(rfb::Connection* conn, bool enabled) = 0;
  };
  class ShareIteratorCallback {
   public:
    virtual ~ShareIteratorCallback();
    virtual void visit(ShareProxy* share) = 0;
  };
  class ShareListener {
   public:
    virtual ~ShareListener();
    virtual void shareAdvertised(uint32_t seq, uint32_t flags) = 0;
    virtual void shareSet(ShareProxy* share) = 0;
    virtual void shareUnset(ShareProxy* share) = 0;
  };

  Extension();
  ~Extension() override;

  bool processMsg(rdr::InStream& in, rfb::Connection& conn) override;
  void writeReady(rfb::Connection& conn) override;
  void enabled(rfb::Connection& conn, bool on) override;
  void peerEnabled(rfb::Connection& conn, const char* name, bool on) override;

  virtual void addConnection(rfb::Connection* conn);
  virtual void removeConnection(rfb::Connection* conn);
  virtual bool isTransferAllowed(rfb::Connection* conn) = 0;
  virtual bool wantsCompression(rfb::Connection* conn) = 0;

  // Received PDUs.
  virtual void shareControl(rfb::Connection* conn, uint32_t seq, uint8_t code, uint32_t flags);
  virtual void shareRequested(rfb::Connection* conn, uint32_t seq, const char* folder,
                              uint32_t depth);
  virtual void shareEOF(rfb::Connection* conn, uint32_t seq);
  virtual void shareEntry(rfb::Connection* conn, uint32_t seq, const FileMetadataPtr& entry);
  virtual void fileRequested(rfb::Connection* conn, const char* name, StreamId id, uint64_t window,
                             uint64_t start, uint64_t end, uint8_t flags);
  virtual void byteLimitUpdated(rfb::Connection* conn, StreamId id, uint64_t limit);
  virtual void fileData(rfb::Connection* conn, StreamId id, const uint8_t* bytes, uint32_t count);
  virtual void fileEOF(rfb::Connection* conn, StreamId id);
  virtual void fileError(rfb::Connection* conn, StreamId id, const char* text);
  virtual void fileAborted(rfb::Connection* conn, StreamId id);
  virtual void shareReleased(rfb::Connection* conn, uint32_t seq);
  // Bytes the receiving side still takes for the file; inflating stops
  // beyond them.
  virtual uint64_t fileDataRoom(rfb::Connection* conn, StreamId id);

  void setConnectionManager(ConnectionManager* manager) { connectionManager_ = manager; }
  // Asks for a write pass: at once, unless one is under way and file
  // transfer is not prioritised.
  void scheduleWriteMsg(rfb::Connection* conn);
  MsgWriter* getWriter(rfb::Connection* conn);
  DownloadManager* getDownloadManager(rfb::Connection* conn);
  UploadManager* getUploadManager(rfb::Connection* conn);
  void advertiseShare(UploadManager* manager);
  void withdrawShare(UploadManager* manager, uint32_t seq);
  bool isBusy(rfb::Connection* conn);
  bool hasConnection(rfb::Connection* conn) const { return connections_.count(conn) != 0; }

  // Received shares.
  void setCurrentShare(ShareProxy* share);
  // With one added reference, which the caller releases; or null.
  ShareProxy* getCurrentShare();
  void removeShare(ShareProxy* share);
  void orphanShares(DownloadManager* manager);
  void forEachShareOf(DownloadManager* manager, ShareIteratorCallback* visitor);

  void addCallback(PeerCallback* cb);
  void removeCallback(PeerCallback* cb);
  void addShareListener(ShareListener* listener);
  void removeShareListener(ShareListener* listener);

  static plat::BoolParameter& prioritiseFileTransferParam();

 private:
  struct Entry {
    DownloadManager* download = nullptr;
    UploadManager* upload = nullptr;
    std::unique_ptr<MsgReader> reader;
    std::unique_ptr<MsgWriter> writer;
    bool writeActive = false;
  };
  Entry* entry(rfb::Connection* conn);
  DownloadManager* downloadOf(rfb::Connection* conn, Entry* e);
  UploadManager* uploadOf(rfb::Connection* conn, Entry* e);

  ConnectionManager* connectionManager_ = nullptr;
  std::map<rfb::Connection*, Entry> connections_;
  ShareProxy* currentShare_ = nullptr;
  std::set<ShareProxy*> shares_;
  std::set<PeerCallback*> peerCallbacks_;
  std::set<ShareListener*> shareListeners_;
  std::recursive_mutex callbacksLock_;
  std::recursive_mutex sharesLock_;
};

// The client-side base: the viewer's extensions derive from it.
class CExtension : public Extension {
 public:
  ~CExtension() override;
};

}  // namespace ft
