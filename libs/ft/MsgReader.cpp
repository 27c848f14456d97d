#include "ft/MsgReader.h"

#include <algorithm>

#include "ft/Extension.h"
#include "ft/FileMetadata.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace ft {

namespace {

plat::LogSrc vlog("ftMsgReader");

constexpr int32_t kMaxText = 1024;

// True when the extension message has no bytes left.
bool msgEnded(rdr::InStream& in) { return in.atEnd(); }

}  // namespace

MsgReader::MsgReader(rfb::Connection* conn, Extension* ext) : conn_(conn), ext_(ext) {
  if (inflateInit(&zs_) != Z_OK) throw plat::Exception("MsgReader: inflateInit failed");
}

MsgReader::~MsgReader() { inflateEnd(&zs_); }

void MsgReader::logTotals() {
  vlog.debug("uncompressed: %li, compressed: %li", static_cast<long>(uncompressed_),
             static_cast<long>(compressed_));
}

bool MsgReader::processMsg(rdr::InStream& in) {
  if (!inPdu_) {
    const uint32_t type = in.readU32();
    if (type < kShareCtrl || type > kFileDataZ)
      throw plat::ExceptionFmt("Unexpected PDU type: %u", type);
    in.setCheckpoint();
    // From here a PDU that waits for bytes goes on with its own handler.
    type_ = type;
    inPdu_ = true;
  }
  bool done = false;
  try {
    done = readPdu(in);
  } catch (const rdr::BlockException&) {
    throw;
  } catch (const plat::Exception&) {
    // The connection ends with it; nothing of the PDU is kept.
    inPdu_ = inList_ = inData_ = false;
    throw;
  }
  if (done) inPdu_ = false;
  return done;
}

bool MsgReader::readPdu(rdr::InStream& in) {
  bool done = false;
  switch (type_) {
    case kShareCtrl:
      done = readShareCtrl(in);
      break;
    case kReqShare:
      done = readReqShare(in);
      break;
    case kShareData:
      done = readShareData(in);
      break;
    case kReqFile:
      done = readReqFile(in);
      break;
    case kUpdateByteLimit: {
      StreamId id{in.readU32(), in.readU32()};
      uint64_t limit = in.readU64();
      ext_->byteLimitUpdated(conn_, id, limit);
      done = true;
      break;
    }
    case kFileData:
      done = readFileData(in);
      break;
    case kFileError: {
      StreamId id{in.readU32(), in.readU32()};
      plat::String text = in.readString(kMaxText);
      ext_->fileError(conn_, id, text.c_str());
      done = true;
      break;
    }
    case kAbortFile: {
      StreamId id{in.readU32(), in.readU32()};
      ext_->fileAborted(conn_, id);
      done = true;
      break;
    }
    case kReleaseShare: {
      uint32_t seq = in.readU32();
      ext_->shareReleased(conn_, seq);
      done = true;
      break;
    }
    case kFileDataZ:
      done = readFileDataZ(in);
      break;
  }
  return done;
}

bool MsgReader::readShareCtrl(rdr::InStream& in) {
  uint32_t seq = in.readU32();
  uint8_t code = in.readU8();
  uint32_t flags = msgEnded(in) ? 0 : in.readU32();
  ext_->shareControl(conn_, seq, code, flags);
  return true;
}

bool MsgReader::readReqShare(rdr::InStream& in) {
  uint32_t seq = in.readU32();
  plat::String folder("");
  uint32_t depth = 0;
  bool defaults = msgEnded(in);
  if (!defaults) {
    folder = in.readString(kMaxText);
    if (msgEnded(in))
      defaults = true;
    else
      depth = in.readU32();
  }
  if (defaults) vlog.info("Using defaults for relName/depth\n");
  ext_->shareRequested(conn_, seq, folder.c_str(), depth);
  return true;
}

bool MsgReader::readReqFile(rdr::InStream& in) {
  plat::String name = in.readString(kMaxText);
  StreamId id{in.readU32(), in.readU32()};
  uint64_t window = in.readU64();
  uint64_t start = 0, end = kToEnd;
  uint8_t flags = 0;
  if (msgEnded(in)) {
    vlog.info("Using defaults for start/end/flags\n");
  } else {
    start = in.readU64();
    if (msgEnded(in)) {
      vlog.info("Using defaults for start/end/flags\n");
    } else {
      end = in.readU64();
      if (msgEnded(in))
        vlog.info("Using defaults for start/end/flags\n");
      else
        flags = in.readU8();
    }
  }
  vlog.debug("Beginning upload");
  ext_->fileRequested(conn_, name.c_str(), id, window, start, end, flags);
  return true;
}

bool MsgReader::readShareData(rdr::InStream& in) {
  if (!inList_) {
    listSeq_ = in.readU32();
    expected_ = in.readU32();
    received_ = 0;
    inList_ = true;
    in.setCheckpoint();
  }
  if (expected_ == 0) {
    inList_ = false;
    ext_->shareEOF(conn_, listSeq_);
    return true;
  }
  while (received_ < expected_) {
    FileMetadataPtr entry(new FileMetadata);
    try {
      // A list may end before its count: nothing is left of the message.
      if (msgEnded(in)) throw rdr::EndOfMsg();
      entry->read(in);
    } catch (const rdr::BlockException&) {
      throw;
    } catch (const rdr::EndOfMsg&) {
      vlog.error("Bad numFiles: %u received, %u expected", received_, expected_);
      inList_ = false;
      return true;
    } catch (const rdr::EndOfStream&) {
      vlog.error("Bad numFiles: %u received, %u expected", received_, expected_);
      inList_ = false;
      return true;
    } catch (const plat::Exception& e) {
      vlog.error("Unexpected error reading file list: %s", e.msg());
      inList_ = false;
      throw;
    }
    try {
      entry->validateName();
    } catch (const plat::Exception&) {
      inList_ = false;
      throw;
    }
    ext_->shareEntry(conn_, listSeq_, entry);
    in.setCheckpoint();
    received_++;
  }
  inList_ = false;
  return true;
}

bool MsgReader::readFileData(rdr::InStream& in) {
  if (!inData_) {
    dataId_.seq = in.readU32();
    dataId_.file = in.readU32();
    dataLenPending_ = in.readU16();
    inData_ = true;
    in.setCheckpoint();
    if (dataLenPending_ == 0) {
      inData_ = false;
      ext_->fileEOF(conn_, dataId_);
      return true;
    }
  }
  while (dataLenPending_ > 0) {
    if (in.nUnread() == 0 && !in.check(false, 1)) return false;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(in.nUnread()), dataLenPending_);
    const uint8_t* p = in.consume(static_cast<int32_t>(n));
    dataLenPending_ -= n;
    in.setCheckpoint();
    uncompressed_ += n;
    compressed_ += n;
    ext_->fileData(conn_, dataId_, p, n);
  }
  inData_ = false;
  return true;
}

bool MsgReader::readFileDataZ(rdr::InStream& in) {
  if (!inData_) {
    dataId_.seq = in.readU32();
    dataId_.file = in.readU32();
    dataLenPending_ = in.readU16();
    if (dataLenPending_ == 0) throw plat::ProtocolError("Empty compressed file data");
    inData_ = true;
    collected_.clear();
    in.setCheckpoint();
  }
  while (dataLenPending_ > 0) {
    if (in.nUnread() == 0 && !in.check(false, 1)) return false;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(in.nUnread()), dataLenPending_);
    const uint8_t* p = in.consume(static_cast<int32_t>(n));
    collected_.insert(collected_.end(), p, p + n);
    dataLenPending_ -= n;
    in.setCheckpoint();
  }
  inData_ = false;
  inflateCollected();
  return true;
}

void MsgReader::inflateCollected() {
  if (inflateCut_)
    throw plat::ProtocolError("Compressed file data after a stream was cut at its limit");
  compressed_ += static_cast<int64_t>(collected_.size());
  // What the receiver takes for this file: a payload that inflates past it
  // is not inflated any further.
  const uint64_t room = ext_->fileDataRoom(conn_, dataId_);
  uint64_t delivered = 0;
  uint8_t out[kInflatePiece];
  zs_.next_in = collected_.data();
  zs_.avail_in = static_cast<uInt>(collected_.size());
  for (;;) {
    zs_.next_out = out;
    zs_.avail_out = sizeof out;
    const int r = inflate(&zs_, Z_SYNC_FLUSH);
    if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END) {
      collected_.clear();
      throw plat::ExceptionFmt("ft::MsgReader: inflate failed: %i", r);
    }
    const uint32_t produced = static_cast<uint32_t>(sizeof out - zs_.avail_out);
    if (produced > 0) {
      uncompressed_ += produced;
      delivered += produced;
      ext_->fileData(conn_, dataId_, out, produced);
    }
    if (r != Z_OK || (zs_.avail_in == 0 && zs_.avail_out > 0)) break;
    if (delivered > room) {
      inflateCut_ = true;
      vlog.error("File data for (%u,%u) inflates past what was asked for: not inflated further",
                 dataId_.seq, dataId_.file);
      break;
    }
  }
  collected_.clear();
}

}  // namespace ft
