#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedRfbServer.h"
#include "ft/DownloadManager.h"
#include "ft/Extension.h"
#include "ft/UploadManager.h"
#include "rdr/MemOutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace fttest {

// Output that holds whole extension messages until the test drains them:
// its unflushed bytes are what the file-share writer's space check sees.
class QueueOut : public rdr::OutStream {
 public:
  QueueOut();
  int32_t length() const override { return 0; }
  int32_t unflushedBytes() override { return queued; }
  int32_t space() override { return 2147483647; }
  int32_t queued = 0;

 protected:
  int32_t overrun(int32_t, int32_t) override;

 private:
  uint8_t dummy_[16];
};

struct ExtMsg {
  std::string name;
  std::vector<uint8_t> body;
};

// A connection writer whose extension messages wait in a queue.
class QueueMsgWriter : public rfb::MsgWriter {
 public:
  QueueMsgWriter(rfb::Connection* conn, int32_t maxMsg);
  rdr::OutStream& writeExtensionMsg(const char* name) override;
  int32_t maxExtensionMsgLength(const char* name) override { return maxMsg_; }
  rdr::OutStream& startMsg(int type) override { return body_; }
  void endMsg(bool flush = true) override;
  std::deque<ExtMsg> take();

 private:
  QueueOut queue_;
  rdr::MemOutStream body_;
  std::string name_;
  std::deque<ExtMsg> msgs_;
  int32_t maxMsg_;
};

// One end of a connection for the tests: its extension messages are
// queued, and the test hands the peer's messages to it.
class TestConnection : public rfb::Connection {
 public:
  explicit TestConnection(int32_t maxMsg = 32768);
  ~TestConnection() override;
  rfb::MsgWriter* getExtensionWriter() override { return open ? &writer : nullptr; }
  rfb::MsgWriter* getWriter() override { return getExtensionWriter(); }
  // Feeds one extension message body to the named extension.
  void deliver(const std::string& name, const std::vector<uint8_t>& body);
  QueueMsgWriter writer;
  bool open = true;
};

// A stream that keeps what it receives, with a window that grows by a step
// each time half of it has arrived.
class SinkStream : public ft::DownloadManager::Stream {
 public:
  SinkStream(uint64_t start, uint64_t window) : start_(start), window_(window) {}
  uint64_t limit() override { return start_ + window_ * (1 + received() / window_); }
  void dataReady(const uint8_t* bytes, uint32_t count) override;
  void close(const char* text) override;
  uint64_t received() const { return data.size(); }

  std::string data;
  bool closed = false;
  std::string closeText;
  // dataReady throws CancelledException once this many bytes arrived.
  uint64_t cancelAfter = ~uint64_t(0);
  int calls = 0;

 private:
  uint64_t start_;
  uint64_t window_;
};

// Managers of every connection: one upload manager for all, a download
// manager per connection.
class Managers : public ft::ConnectionManager {
 public:
  explicit Managers(ft::Extension* ext);
  ~Managers() override;
  ft::UploadManager* getUploadManager(ft::Extension* ext, rfb::Connection* conn) override;
  ft::DownloadManager* createDownloadManager(ft::Extension* ext, rfb::Connection* conn) override;
  void release(ft::UploadManager* upload, ft::DownloadManager* download) override;

  ft::UploadManager upload;
  std::map<rfb::Connection*, ft::DownloadManager*> downloads;
  std::atomic<int> released{0};
};

// A file-share extension with fixed answers, and its client-side twin.
class TestExtension : public ft::Extension {
 public:
  explicit TestExtension(const char* name = "FtTest") : name_(name) {}
  const char* name() const override { return name_.c_str(); }
  bool isTransferAllowed(rfb::Connection*) override { return allowed; }
  bool wantsCompression(rfb::Connection*) override { return compression; }
  std::atomic<bool> allowed{true};
  bool compression = true;

 private:
  std::string name_;
};

class TestCExtension : public ft::CExtension {
 public:
  explicit TestCExtension(const char* name = "FtTest") : name_(name) {}
  const char* name() const override { return name_.c_str(); }
  bool isTransferAllowed(rfb::Connection*) override { return true; }
  bool wantsCompression(rfb::Connection*) override { return compression; }
  bool compression = true;

 private:
  std::string name_;
};

// The server side of a file share over the scripted RFB server: a 4.1
// handshake that offers the extension, then a loop that hands the client's
// extension messages to a server-side ft::Extension on a test connection,
// sends what that writes (a bounded queue, drained between passes) and runs
// a write pass after each drain. The share offered is the given files,
// under the given flags; none is offered without files.
class ShareServer {
 public:
  struct File {
    std::string path;
    std::string name;
  };
  ShareServer(std::vector<File> files, const char* extName = "FtTest", uint32_t flags = 0x80);
  // Offers the files as a new share on the connection; its number. On the
  // script's thread (from onIdle).
  uint32_t offer(const std::vector<File>& files, uint32_t flags);
  ~ShareServer();
  // The script; returns when stop is set or the client goes.
  void serve(rfbtest::ScriptedRfbServer::Peer& peer);

  std::atomic<bool> stop{false};
  // Payloads of the FileDataZ PDUs sent, in order, and the number of
  // FileData (with bytes) and FileDataZ PDUs per file number.
  std::vector<std::vector<uint8_t>> zPayloads;
  std::map<uint32_t, int> plainPdus;
  std::map<uint32_t, int> zPdus;
  std::atomic<int> releases{0};
  std::atomic<int> maxQueued{0};
  std::function<void(ShareServer&, rfbtest::ScriptedRfbServer::Peer&)> onIdle;

  TestConnection conn{32768};
  TestExtension ext;
  Managers managers{&ext};

 private:
  std::vector<File> files_;
  uint32_t flags_;
  void drain(rfbtest::ScriptedRfbServer::Peer& peer);
};

}  // namespace fttest
