#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "ft/StreamId.h"

namespace rdr {
class InStream;
}

namespace rfb {
class Connection;
}

namespace ft {

class Extension;

// Reads the file-share PDUs of one connection and hands each (or each part
// of file data) to the extension. Resumable: when the input runs dry inside
// a PDU the stream goes back to the last checkpoint and the next call goes
// on from there.
class MsgReader {
 public:
  // Throws "MsgReader: inflateInit failed".
  MsgReader(rfb::Connection* conn, Extension* ext);
  ~MsgReader();
  MsgReader(const MsgReader&) = delete;
  MsgReader& operator=(const MsgReader&) = delete;

  // True when a whole PDU was consumed, false when more bytes are needed.
  bool processMsg(rdr::InStream& in);

  void logTotals();
  int64_t uncompressedTotal() const { return uncompressed_; }
  int64_t compressedTotal() const { return compressed_; }
  static constexpr int kInflatePiece = 4096;

 private:
  bool readPdu(rdr::InStream& in);
  bool readShareCtrl(rdr::InStream& in);
  bool readReqShare(rdr::InStream& in);
  bool readReqFile(rdr::InStream& in);
  bool readShareData(rdr::InStream& in);
  bool readFileData(rdr::InStream& in);
  bool readFileDataZ(rdr::InStream& in);
  void inflateCollected();

  rfb::Connection* conn_;
  Extension* ext_;
  // Inside a PDU of type_: its handler runs again when bytes come.
  bool inPdu_ = false;
  uint32_t type_ = 0;
  // ShareData
  bool inList_ = false;
  uint32_t listSeq_ = 0;
  uint32_t expected_ = 0;
  uint32_t received_ = 0;
  // FileData, FileDataZ
  bool inData_ = false;
  StreamId dataId_;
  uint32_t dataLenPending_ = 0;
  std::vector<uint8_t> collected_;
  z_stream zs_{};
  // Inflating stopped inside a payload: the stream cannot follow the
  // sender's dictionary any more.
  bool inflateCut_ = false;
  int64_t uncompressed_ = 0;
  int64_t compressed_ = 0;
};

}  // namespace ft
