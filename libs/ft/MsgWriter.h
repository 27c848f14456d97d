#pragma once

#include <zlib.h>

#include <cstdint>

#include "ft/FileMetadata.h"
#include "ft/StreamId.h"
#include "plat/ConfigParameter.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {
class Connection;
class MsgWriter;
}  // namespace rfb

namespace ft {

class Extension;

// Writes the file-share PDUs of one connection, each as one extension
// message. Every writer answers 0 when it wrote nothing (no room, or no
// connection writer); the caller keeps its state and tries again in a later
// write pass.
class MsgWriter {
 public:
  // The entries of one listing, one at a time.
  class ShareEnum {
   public:
    virtual ~ShareEnum();
    virtual const FileMetadata* current() = 0;
    virtual void next() = 0;
  };

  // Throws "MsgWriter: deflateInit failed".
  MsgWriter(rfb::Connection* conn, Extension* ext);
  ~MsgWriter();
  MsgWriter(const MsgWriter&) = delete;
  MsgWriter& operator=(const MsgWriter&) = delete;

  // Room for the next PDU of at least minimum bytes, or 0 to wait.
  int availableSpace(int minimum);

  int writeShareCtrl(uint32_t seq, bool withdraw, uint32_t flags);
  int writeShareData(uint32_t seq, ShareEnum& entries);
  int writeShareDataEOF(uint32_t seq);
  int writeReqShare(uint32_t seq, const char* folder, uint32_t depth);
  int writeReqFile(const char* name, StreamId id, uint64_t window, uint64_t start, uint64_t end,
                   uint8_t flags);
  int writeUpdateByteLimit(StreamId id, uint64_t limit);
  // File bytes consumed from the input (0: nothing written).
  int writeFileData(StreamId id, rdr::InStream& input, uint64_t maxCount, bool compress);
  int writeFileEOF(StreamId id);
  int writeFileError(StreamId id, const char* text);
  int writeAbortFile(StreamId id);
  int writeReleaseShare(uint32_t seq);

  void logTotals();
  int64_t uncompressedTotal() const { return uncompressed_; }
  int64_t compressedTotal() const { return compressed_; }

  static plat::BoolParameter& ftCompressParam();

 private:
  rfb::MsgWriter* writerOrLog(const char* what);
  rdr::OutStream& start(rfb::MsgWriter* writer, uint32_t type);

  rfb::Connection* conn_;
  Extension* ext_;
  z_stream zs_{};
  int64_t uncompressed_ = 0;
  int64_t compressed_ = 0;
};

// True when deflating the sample (at most 1024 bytes) saves a tenth or more.
bool isCompressible(const uint8_t* sample, int length);

}  // namespace ft
