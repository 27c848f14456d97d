#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ft/FileMetadata.h"
#include "ft/StreamId.h"
#include "os/SystemServices.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"

namespace rfb {
class Connection;
}

namespace ft {

class Extension;
class DownloadManager;

// A completely received share, counted by references.
class ShareProxy {
 public:
  ShareProxy(DownloadManager* manager, Extension* ext);
  ShareProxy(const ShareProxy&) = delete;
  ShareProxy& operator=(const ShareProxy&) = delete;

  void addRef();
  // At 0 the share goes: its manager sends ReleaseShare.
  void release();
  void detach();
  // "name (size)" for one entry, else "component (size, n files)".
  const char* description();

  uint32_t seq() const { return seq_; }
  uint32_t flags() const { return flags_; }
  const std::vector<FileMetadataPtr>& entries() const { return entries_; }
  DownloadManager* manager() const { return manager_; }

 protected:
  virtual ~ShareProxy();

 private:
  std::vector<FileMetadataPtr> entries_;
  DownloadManager* manager_;
  Extension* ext_;
  uint32_t flags_;
  uint32_t seq_;
  int refs_ = 1;
  plat::DString description_;
};

// The side that receives a peer's share on one connection: asks for its
// list, publishes it complete as a ShareProxy, sends the owner's file
// requests, renews their windows and hands the bytes to the owner's streams.
// Bytes past the window or the end a stream asked for are refused.
class DownloadManager {
 public:
  class Stream {
   public:
    class CancelledException : public plat::Exception {
     public:
      explicit CancelledException(const char* text = "Cancelled") : plat::Exception(text) {}
    };
    Stream();
    virtual ~Stream();
    // The absolute offset up to which the stream takes bytes.
    virtual uint64_t limit() = 0;
    virtual void dataReady(const uint8_t* bytes, uint32_t count) = 0;
    // Once, at the end: "" for success, else the failure; the stream frees
    // itself if it wants to.
    virtual void close(const char* text) = 0;

   private:
    friend class DownloadManager;
    int64_t startTime_ = 0;
    uint64_t bytesReceived_ = 0;
    uint64_t limitSent_ = 0;
    uint64_t start_ = 0;
    uint64_t end_ = kToEnd;
    os::ProcessActivity activity_;
  };

  enum class State { None = 0, Advertised = 1, Requested = 2, Complete = 3 };

  DownloadManager(Extension* ext, rfb::Connection* conn);
  virtual ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  virtual bool writeShareRequest();
  virtual void releaseShare(uint32_t seq);
  virtual bool writeReleases();
  virtual void requestFile(StreamId id, const char* name, uint64_t start, uint64_t end);
  virtual bool writeFileRequests();
  virtual bool writeRenewals();
  virtual bool writeAborts();
  virtual void addEntry(const FileMetadataPtr& entry);
  virtual void newShare(uint32_t seq, uint32_t flags);
  virtual void endShare(uint32_t seq);
  virtual void withdrawn(uint32_t seq);
  virtual void activate(uint32_t seq);
  virtual void deactivate();

  void addStream(StreamId id, Stream* stream);
  Stream* getStream(StreamId id);
  void cancelDownload(StreamId id);
  bool hasTransfers();

  void dataReceived(StreamId id, const uint8_t* bytes, uint32_t count);
  void fileError(StreamId id, const char* text);
  // Bytes still taken for the id (those of an aborted file still on their
  // way are taken and dropped).
  uint64_t dataRoom(StreamId id);

  uint32_t seq() const { return seq_; }
  uint32_t flags() const { return flags_; }
  State state() const { return state_; }
  const std::vector<FileMetadataPtr>& entries() const { return entries_; }
  rfb::Connection* connection() const { return conn_; }
  Extension* extension() const { return ext_; }

  static plat::IntParameter& fileTransferLwmParam();
  // Most entries one share may hold.
  static constexpr size_t kMaxEntries = 100000;

 private:
  struct PendingRequest {
    std::string name;
    uint64_t start = 0;
    uint64_t end = kToEnd;
    std::unique_ptr<os::ProcessActivity> activity;
  };
  bool closeStream(StreamId id, const char* text);
  void finish(StreamId id, Stream* stream, bool cancelled);
  void abort(StreamId id);
  // Bytes granted to a file closed here may still be on their way.
  void keepDraining(StreamId id, const Stream* stream);
  // Refuses the rest of a file whose peer sent more than it was granted.
  void refuse(StreamId id, Stream* stream, uint64_t allowed);

  Extension* ext_;
  rfb::Connection* conn_;
  uint32_t seq_ = 0;
  uint32_t flags_ = 0;
  std::vector<FileMetadataPtr> entries_;
  State state_ = State::None;
  std::set<uint32_t> releases_;
  std::set<StreamId> aborts_;
  std::map<StreamId, PendingRequest> requests_;
  std::map<StreamId, Stream*> streams_;
  // Closed files whose data may still be on its way: bytes still taken.
  std::map<StreamId, uint64_t> draining_;
  std::recursive_mutex lock_;
};

}  // namespace ft
