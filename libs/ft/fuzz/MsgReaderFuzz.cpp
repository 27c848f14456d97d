// The file-share PDU reader on a connection with both sides behind it. The
// first byte chooses the set-up: bit 0 asks for compressed data (as
// FtCompress on), bit 1 registers and requests the streams (7,1), (7,2) and
// (1,1) so that data reaches the window checks. Then each message is a u16
// length, a byte that chooses where it is cut in two deliveries, and its
// bytes. Reading fails cleanly (the connection would end) or goes on.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "TwoPartStream.h"
#include "ft/DownloadManager.h"
#include "ft/Extension.h"
#include "ft/MsgWriter.h"
#include "ft/UploadManager.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace {

// One extension message in two parts; it knows where the message ends, as
// the connection's framed stream does.
class PduStream : public qtmfuzz::TwoPartStream {
 public:
  using TwoPartStream::TwoPartStream;
  bool atEnd() override {
    if (ptr_ == end_ && !blocked_) {
      // Whether more follows is known only once the rest has come.
      blocked_ = true;
      end_ = data_ + size_;
      if (ptr_ == end_) return true;
      rewind();
      throw rdr::BlockException();
    }
    return ptr_ == data_ + size_;
  }
};

class Writer : public rfb::MsgWriter {
 public:
  explicit Writer(rfb::Connection* conn) : rfb::MsgWriter(conn, &out_) {}
  rdr::OutStream& startMsg(int) override {
    out_.clear();
    return out_;
  }
  void endMsg(bool) override { out_.clear(); }

 private:
  rdr::MemOutStream out_;
};

class Conn : public rfb::Connection {
 public:
  Conn() : rfb::Connection(nullptr), writer_(this) {}
  rfb::MsgWriter* getExtensionWriter() override { return &writer_; }

 private:
  Writer writer_;
};

class Ext : public ft::Extension {
 public:
  const char* name() const override { return "F"; }
  bool isTransferAllowed(rfb::Connection*) override { return true; }
  bool wantsCompression(rfb::Connection*) override { return compress; }
  bool compress = false;
};

class Proxy : public ft::FileProxy {
 public:
  Proxy() : ft::FileProxy("a/x", 0, 9, 0, 0, 0) {}
  std::unique_ptr<rdr::InStream> open(uint64_t, rfb::Connection*, ft::UploadManager*) override {
    static const char kBytes[] = "123456789";
    return std::make_unique<rdr::MemInStream>(kBytes, 9);
  }
};

class Managers : public ft::ConnectionManager {
 public:
  explicit Managers(ft::Extension* ext) : upload(ext) {}
  ~Managers() override { delete download; }
  ft::UploadManager* getUploadManager(ft::Extension*, rfb::Connection*) override { return &upload; }
  ft::DownloadManager* createDownloadManager(ft::Extension* ext, rfb::Connection* c) override {
    delete download;
    download = new ft::DownloadManager(ext, c);
    return download;
  }
  void release(ft::UploadManager*, ft::DownloadManager* d) override {
    if (d == download) download = nullptr;
    delete d;
  }
  ft::UploadManager upload;
  ft::DownloadManager* download = nullptr;
};

class Sink : public ft::DownloadManager::Stream {
 public:
  uint64_t limit() override { return 1 << 20; }
  void dataReady(const uint8_t*, uint32_t count) override {
    if (count == 77) throw CancelledException();
  }
  void close(const char*) override { closed = true; }
  bool closed = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Sink sinks[3];
  Conn conn;
  Ext ext;
  ext.compress = data[0] & 1;
  {
    Managers managers(&ext);
    ext.setConnectionManager(&managers);
    conn.enableExtension(&ext, true);
    conn.peerExtensionEnabled("F", true);
    managers.upload.startShare(7, 0);
    managers.upload.addEntry(std::make_unique<Proxy>());
    managers.upload.markShareEnded();
    ext.advertiseShare(&managers.upload);
    if (data[0] & 2) {
      ft::DownloadManager* dm = ext.getDownloadManager(&conn);
      const ft::StreamId ids[3] = {{7, 1}, {7, 2}, {1, 1}};
      for (int i = 0; i < 3; i++) {
        dm->addStream(ids[i], &sinks[i]);
        dm->requestFile(ids[i], "a/x", 0, i == 1 ? 100 : ft::kToEnd);
      }
    }
    ext.writeReady(conn);
    for (size_t at = 1; at + 3 <= size;) {
      size_t length = (size_t(data[at]) << 8) | data[at + 1];
      size_t cut = data[at + 2];
      at += 3;
      if (length > size - at) length = size - at;
      PduStream in(data + at, length, cut);
      bool failed = false;
      try {
        for (int tries = 0; tries < 3; tries++) {
          try {
            if (ext.processMsg(in, conn)) break;
          } catch (const rdr::BlockException&) {
          }
        }
        ext.writeReady(conn);
      } catch (const plat::Exception&) {
        failed = true;
      }
      if (failed) break;
      at += length;
    }
    conn.enableExtension(&ext, false);
  }
  return 0;
}
