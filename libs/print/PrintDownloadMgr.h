#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ft/DownloadManager.h"
#include "plat/Timer.h"

namespace plat {
class TempFile;
}

namespace print {

class PrintDownloadMgr;

// One file of a queued print share. Its temporary file is made when its
// download starts and goes with the share.
struct PrintShareEntry {
  std::string name;
  uint64_t size = 0;
  std::shared_ptr<plat::TempFile> file;
  // The path of the downloaded file, or null before its download started.
  const char* path() const;
};

// A share list the peer completed: its files in the peer's order.
struct PrintShare {
  std::vector<PrintShareEntry> entries;
  uint32_t flags = 0;
};

// What the owner of a PrintDownloadMgr hears.
class PrintDownloadCallback {
 public:
  virtual ~PrintDownloadCallback();
  // False asks to cancel the share's download.
  virtual bool shareProgress(rfb::Connection* conn, const PrintShare& share, uint64_t completed,
                             uint64_t total) = 0;
  // Every file is complete; the files exist only during the call.
  virtual void shareDownloaded(rfb::Connection* conn, uint32_t seq, const PrintShare& share) = 0;
  virtual void shareWithdrawn(rfb::Connection* conn, uint32_t seq) = 0;
  // A file of the share ended short, overran or failed; the share is dropped.
  virtual void shareFailed(rfb::Connection* conn, uint32_t seq, const PrintShare& share,
                           const char* message) = 0;
};

// Writes one downloaded file into its temporary file. It takes the announced
// size and no more, and frees itself when closed.
class PrintStream : public ft::DownloadManager::Stream {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual bool streamProgress(uint64_t count) = 0;
    virtual void streamCompleted(PrintStream* stream) = 0;
    // Null failure: the owner cancelled.
    virtual void streamCancelled(PrintStream* stream, const char* failure) = 0;
    virtual void streamDeleted(PrintStream* stream) = 0;
  };

  // Writes through the open file, which it does not own (null: the bytes are
  // counted and dropped).
  PrintStream(PrintDownloadMgr* manager, ft::StreamId id, Callback* callback, const char* name,
              FILE* out, uint64_t expectedSize);
  ~PrintStream() override;

  uint64_t limit() override;
  void dataReady(const uint8_t* bytes, uint32_t count) override;
  void close(const char* text) override;

  ft::StreamId id() const { return id_; }
  // The text the stream fails with when it is closed.
  void fail(const char* text) { failure_ = name_ + ": " + text; }
  // The manager goes first: no more calls, and its files are not ours to touch.
  void detach() {
    callback_ = nullptr;
    out_ = nullptr;
  }

 private:
  PrintDownloadMgr* manager_;
  ft::StreamId id_;
  Callback* callback_;
  std::string name_;
  FILE* out_;
  uint64_t received_ = 0;
  uint64_t expected_;
  bool cancelled_ = false;
  std::string failure_;
};

// The receiving side of print shares on one connection: queues each
// completed share list by sequence number, downloads the shares one after
// the other, one file at a time, into temporary files named "tlp...",
// reports progress, hands each complete share to its owner, then releases it
// to the peer and removes the files. A share that fails or is cancelled is
// released at once and the next one starts; so is one that does not fit in
// the temporary folder, and one whose sender goes quiet for the stall time.
class PrintDownloadMgr : public ft::DownloadManager,
                         public PrintStream::Callback,
                         public plat::Timer::Callback {
 public:
  enum class State { Idle = 0, Downloading = 1, Downloaded = 2 };
  static constexpr int32_t kStallMs = 60000;
  // Lists the peer completes beyond these, the share being downloaded
  // counted, are released at once: each waiting file holds its name.
  static constexpr size_t kMaxQueuedShares = 64;
  static constexpr size_t kMaxQueuedFiles = 65536;
  // A job's description and the most files it may list.
  static constexpr size_t kMaxJobFiles = 16385;

  PrintDownloadMgr(ft::Extension* ext, rfb::Connection* conn, PrintDownloadCallback* callback);
  ~PrintDownloadMgr() override;

  void newShare(uint32_t seq, uint32_t flags) override;
  void endShare(uint32_t seq) override;
  void withdrawn(uint32_t seq) override;
  // Print shares never reach the file-transfer interface.
  void activate(uint32_t seq) override;
  void deactivate() override;

  bool streamProgress(uint64_t count) override;
  void streamCompleted(PrintStream* stream) override;
  void streamCancelled(PrintStream* stream, const char* failure) override;
  void streamDeleted(PrintStream* stream) override;
  bool timerExpired(plat::Timer* timer) override;

  State downloadState() const { return state_; }
  size_t queuedShares() const { return queue_.size(); }
  uint32_t currentShare() const { return currentSeq_; }

 private:
  bool startDownloading();
  bool queueDownload();
  void downloaded();
  void removeShare(uint32_t seq);
  void scheduleWrite();
  void armStallTimer();

  PrintDownloadCallback* callback_;
  State state_ = State::Idle;
  std::map<uint32_t, PrintShare> queue_;
  PrintStream* stream_ = nullptr;
  uint64_t completed_ = 0;
  uint64_t total_ = 0;
  uint32_t currentSeq_ = 0;
  uint32_t currentIndex_ = 0;
  plat::Timer stallTimer_{this};
};

}  // namespace print
