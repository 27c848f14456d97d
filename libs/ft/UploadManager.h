#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ft/FileMetadata.h"
#include "ft/MsgWriter.h"
#include "ft/StreamId.h"
#include "os/SystemServices.h"

namespace rdr {
class InStream;
}

namespace rfb {
class Connection;
}

namespace ft {

class Extension;

// Walks a share's entries for one listing request: the entries under a
// folder, to a depth, with each deeper entry standing for its ancestor
// folder once.
class PartialShareEnum : public MsgWriter::ShareEnum {
 public:
  PartialShareEnum(const std::vector<std::unique_ptr<FileProxy>>& entries, size_t position,
                   const char* folder, uint32_t depth);
  const FileMetadata* current() override;
  void next() override;
  // List positions passed so far (sent and skipped).
  size_t position() const { return position_; }

 private:
  void advance();

  const std::vector<std::unique_ptr<FileProxy>>& entries_;
  size_t position_;
  std::string folder_;
  uint32_t depth_;
  std::unique_ptr<FileMetadata> pending_;
};

// The side that offers a share: advertises it on each connection, sends its
// list on request and the files' bytes within the windows the peer grants,
// reports failures, withdraws shares and forgets them once released.
class UploadManager {
 public:
  class Listener {
   public:
    virtual ~Listener();
    virtual void shareStarted(rfb::Connection* conn, uint32_t seq,
                              const std::vector<std::unique_ptr<FileProxy>>& entries) = 0;
    virtual void uploadProgress(rfb::Connection* conn, uint32_t seq, const char* name,
                                uint64_t sent) = 0;
    virtual void uploadTruncated(rfb::Connection* conn, uint32_t seq, const char* name,
                                 uint64_t end) = 0;
    virtual void uploadFailed(uint32_t seq, const char* text, const char* code) = 0;
  };

  enum class State { Advertise = 0, Idle = 1, Listing = 2 };

  explicit UploadManager(Extension* ext);
  virtual ~UploadManager();
  UploadManager(const UploadManager&) = delete;
  UploadManager& operator=(const UploadManager&) = delete;

  // Owner.
  // 0 takes the next number; answers the number used.
  virtual uint32_t startShare(uint32_t seq, uint32_t flags);
  void addEntry(std::unique_ptr<FileProxy> entry);
  virtual void markShareEnded();
  bool isShareEmpty();
  void refreshShares();
  void addListener(Listener* listener);
  void removeListener(Listener* listener);
  uint32_t currentSeq() const { return seq_; }

  // Extension.
  void advertise(rfb::Connection* conn);
  bool shareRequested(rfb::Connection* conn, uint32_t seq, const char* folder, uint32_t depth);
  bool fileRequested(rfb::Connection* conn, const char* name, StreamId id, uint64_t window,
                     uint64_t start, uint64_t end, uint8_t flags);
  void updateByteLimit(rfb::Connection* conn, StreamId id, uint64_t limit);
  bool abortUpload(rfb::Connection* conn, StreamId id, bool cancel, const char* text);
  virtual bool releaseHistory(rfb::Connection* conn, uint32_t seq);
  virtual void connectionRemoved(rfb::Connection* conn);
  virtual void withdrawFromConnection(rfb::Connection* conn, uint32_t seq);
  void cancelUploads(rfb::Connection* conn);
  bool hasUploads();
  bool abortUploadsOf(rfb::Connection* conn, uint32_t seq);

  bool withdrawalsPending(rfb::Connection* conn);
  void writeWithdrawals(rfb::Connection* conn);
  bool listPending(rfb::Connection* conn);
  void sendShare(rfb::Connection* conn);
  bool uploadsPending(rfb::Connection* conn);
  bool writeUploads(rfb::Connection* conn);

  // For tests and the owner's checks.
  bool hasHistory(uint32_t seq);
  State stateOf(rfb::Connection* conn);
  static const char* errorCodeName(int err, plat::String& buf);

 private:
  struct ShareRecord {
    uint32_t flags = 0;
    std::vector<std::unique_ptr<FileProxy>> entries;
    std::set<rfb::Connection*> holders;
  };
  struct ConnShareState {
    State state = State::Advertise;
    uint32_t seq = 0;
    std::string folder;
    uint32_t depth = 0;
    size_t sent = 0;
  };
  struct Upload {
    std::string name;
    std::unique_ptr<rdr::InStream> input;
    StreamId id;
    uint64_t position = 0;
    uint64_t limit = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    std::string errorText;
    std::string errorCode;
    bool paused = false;
    int compress = 0;  // -1 undecided, 0 no, 1 yes
    os::ProcessActivity activity;
  };
  using UploadList = std::list<std::unique_ptr<Upload>>;

  uint32_t nextSeq();
  bool writeUpload(rfb::Connection* conn, UploadList::iterator it);
  void finishUpload(rfb::Connection* conn, UploadList::iterator it, bool cancel, const char* text);
  std::vector<Listener*> listeners();

  Extension* ext_;
  uint32_t seq_ = 0;
  uint32_t lastSeq_ = 0;
  bool shareEnded_ = true;
  std::map<uint32_t, ShareRecord> history_;
  std::map<rfb::Connection*, ConnShareState> states_;
  std::map<rfb::Connection*, std::set<uint32_t>> withdrawals_;
  std::map<rfb::Connection*, UploadList> uploads_;
  std::vector<Listener*> listeners_;
  std::recursive_mutex lock_;
};

}  // namespace ft
