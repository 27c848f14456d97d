#include "ft/MsgWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ft/Extension.h"
#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/OutStream.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"

namespace ft {

namespace {

plat::LogSrc vlog("ftMsgWriter");

plat::BoolParameter gFtCompress("FtCompress", "Compress shared files' data where it pays", true);

// The largest PDU the writer makes, and the largest FileData PDU.
constexpr int kMaxPdu = 16384;
constexpr int kMaxDataPdu = 65549;

}  // namespace

MsgWriter::ShareEnum::~ShareEnum() = default;

plat::BoolParameter& MsgWriter::ftCompressParam() { return gFtCompress; }

MsgWriter::MsgWriter(rfb::Connection* conn, Extension* ext) : conn_(conn), ext_(ext) {
  if (deflateInit(&zs_, Z_DEFAULT_COMPRESSION) != Z_OK)
    throw plat::Exception("MsgWriter: deflateInit failed");
}

MsgWriter::~MsgWriter() { deflateEnd(&zs_); }

void MsgWriter::logTotals() {
  vlog.debug("uncompressed: %li, compressed: %li", static_cast<long>(uncompressed_),
             static_cast<long>(compressed_));
}

int MsgWriter::availableSpace(int minimum) {
  rfb::MsgWriter* writer = conn_ ? conn_->getExtensionWriter() : nullptr;
  PLAT_ASSERT(conn_ && writer);
  int max = writer->maxExtensionMsgLength(ext_->name());
  if (writer->outStream()->unflushedBytes() > max / 2) return 0;
  int room = std::min(max, kMaxPdu);
  return room < minimum ? 0 : room;
}

rfb::MsgWriter* MsgWriter::writerOrLog(const char* what) {
  rfb::MsgWriter* writer = conn_->getExtensionWriter();
  if (!writer) vlog.info("%s: no writer for connection", what);
  return writer;
}

rdr::OutStream& MsgWriter::start(rfb::MsgWriter* writer, uint32_t type) {
  rdr::OutStream& os = writer->writeExtensionMsg(ext_->name());
  os.writeU32(type);
  return os;
}

int MsgWriter::writeShareCtrl(uint32_t seq, bool withdraw, uint32_t flags) {
  rfb::MsgWriter* writer = writerOrLog("writeShareCtrl");
  if (!writer) return 0;
  if (!ext_->isTransferAllowed(conn_)) {
    vlog.error("File transfer not allowed over this connection");
    return 1;
  }
  if (!availableSpace(13)) return 0;
  rdr::OutStream& os = start(writer, kShareCtrl);
  os.writeU32(seq);
  os.writeU8(withdraw ? 1 : 0);
  os.writeU32(flags);
  writer->endMsg(true);
  vlog.info("%s share %u, flags 0x%x", withdraw ? "Withdrew" : "Advertised", seq, flags);
  return 1;
}

int MsgWriter::writeShareData(uint32_t seq, ShareEnum& entries) {
  rfb::MsgWriter* writer = writerOrLog("writeShareData");
  if (!writer) return 0;
  rdr::MemOutStream marshalled;
  int count = 0;
  int accepted = 0;
  int room = -1;
  while (const FileMetadata* entry = entries.current()) {
    entry->write(marshalled);
    if (room < 0) room = availableSpace(marshalled.length() + 12);
    if (room < marshalled.length() + 12) break;
    accepted = marshalled.length();
    count++;
    entries.next();
  }
  if (count > 0) {
    rdr::OutStream& os = start(writer, kShareData);
    os.writeU32(seq);
    os.writeU32(static_cast<uint32_t>(count));
    os.writeBytes(marshalled.data(), accepted);
    writer->endMsg(true);
  }
  vlog.info("Sent %i filename(s), marshalled=%i", count, accepted);
  return count;
}

int MsgWriter::writeShareDataEOF(uint32_t seq) {
  rfb::MsgWriter* writer = writerOrLog("writeShareDataEOF");
  if (!writer || !availableSpace(12)) return 0;
  rdr::OutStream& os = start(writer, kShareData);
  os.writeU32(seq);
  os.writeU32(0);
  writer->endMsg(true);
  vlog.info("Sent EOF share %u", seq);
  return 1;
}

int MsgWriter::writeReqShare(uint32_t seq, const char* folder, uint32_t depth) {
  rfb::MsgWriter* writer = writerOrLog("writeReqShare");
  if (!writer || !availableSpace(8)) return 0;
  rdr::OutStream& os = start(writer, kReqShare);
  os.writeU32(seq);
  os.writeString(folder ? folder : "");
  os.writeU32(depth);
  writer->endMsg(true);
  vlog.info("Requesting '%s' of share %u to depth %u", folder ? folder : "", seq, depth);
  return 1;
}

int MsgWriter::writeReqFile(const char* name, StreamId id, uint64_t window, uint64_t start,
                            uint64_t end, uint8_t flags) {
  rfb::MsgWriter* writer = writerOrLog("writeReqFile");
  if (!writer || !availableSpace(static_cast<int>(std::strlen(name)) + 24)) return 0;
  if (!gFtCompress) flags &= ~1u;
  rdr::OutStream& os = this->start(writer, kReqFile);
  os.writeString(name);
  os.writeU32(id.seq);
  os.writeU32(id.file);
  os.writeU64(window);
  os.writeU64(start);
  os.writeU64(end);
  os.writeU8(flags);
  writer->endMsg(true);
  return 1;
}

int MsgWriter::writeUpdateByteLimit(StreamId id, uint64_t limit) {
  rfb::MsgWriter* writer = writerOrLog("writeUpdateByteLimit");
  if (!writer || !availableSpace(20)) return 0;
  rdr::OutStream& os = start(writer, kUpdateByteLimit);
  os.writeU32(id.seq);
  os.writeU32(id.file);
  os.writeU64(limit);
  writer->endMsg(true);
  return 1;
}

int MsgWriter::writeFileData(StreamId id, rdr::InStream& input, uint64_t maxCount, bool compress) {
  rfb::MsgWriter* writer = writerOrLog("writeFileData");
  if (!writer) return 0;
  int room = availableSpace(114);
  if (!room) return 0;
  room = std::min(room, kMaxDataPdu);
  const int p = room - 14;
  if (input.nUnread() == 0 && !input.check(false, 1)) return 0;
  int n = static_cast<int>(
      std::min<uint64_t>({static_cast<uint64_t>(input.nUnread()), maxCount, 65535}));
  if (n <= 0) return 0;

  if (compress && gFtCompress) {
    int take = std::min(n, room - 5 * ((p + 16383) / 16384) - 20);
    std::vector<uint8_t> out(static_cast<size_t>(p));
    zs_.next_in = const_cast<Bytef*>(input.getPtr());
    zs_.avail_in = static_cast<uInt>(take);
    zs_.next_out = out.data();
    zs_.avail_out = static_cast<uInt>(p);
    int r = deflate(&zs_, Z_SYNC_FLUSH);
    // A full buffer could hold back part of the flush; the bound above
    // keeps room for it.
    if (r != Z_OK || zs_.avail_out == 0)
      throw plat::ExceptionFmt("ft::MsgWriter: deflate failed: %i", r == Z_OK ? Z_BUF_ERROR : r);
    const int used = take - static_cast<int>(zs_.avail_in);
    const int length = p - static_cast<int>(zs_.avail_out);
    rdr::OutStream& os = start(writer, kFileDataZ);
    os.writeU32(id.seq);
    os.writeU32(id.file);
    os.writeU16(static_cast<uint16_t>(length));
    os.writeBytes(out.data(), length);
    writer->endMsg(true);
    input.consume(used);
    uncompressed_ += used;
    compressed_ += length;
    return used;
  }

  const int length = std::min(n, p);
  rdr::OutStream& os = start(writer, kFileData);
  os.writeU32(id.seq);
  os.writeU32(id.file);
  os.writeU16(static_cast<uint16_t>(length));
  os.writeBytes(input.consume(length), length);
  writer->endMsg(true);
  uncompressed_ += length;
  compressed_ += length;
  return length;
}

int MsgWriter::writeFileEOF(StreamId id) {
  rfb::MsgWriter* writer = writerOrLog("writeFileEOF");
  if (!writer || !availableSpace(14)) return 0;
  rdr::OutStream& os = start(writer, kFileData);
  os.writeU32(id.seq);
  os.writeU32(id.file);
  os.writeU16(0);
  writer->endMsg(true);
  return 1;
}

int MsgWriter::writeFileError(StreamId id, const char* text) {
  rfb::MsgWriter* writer = writerOrLog("writeFileError");
  if (!text) text = "";
  if (!writer || !availableSpace(static_cast<int>(std::strlen(text)) + 16)) return 0;
  rdr::OutStream& os = start(writer, kFileError);
  os.writeU32(id.seq);
  os.writeU32(id.file);
  os.writeString(text);
  writer->endMsg(true);
  vlog.info("Source aborting (%u,%u): %s", id.seq, id.file, text);
  return 1;
}

int MsgWriter::writeAbortFile(StreamId id) {
  rfb::MsgWriter* writer = writerOrLog("writeAbortFile");
  if (!writer || !availableSpace(12)) return 0;
  rdr::OutStream& os = start(writer, kAbortFile);
  os.writeU32(id.seq);
  os.writeU32(id.file);
  writer->endMsg(true);
  vlog.info("Sink aborting (%u,%u)", id.seq, id.file);
  return 1;
}

int MsgWriter::writeReleaseShare(uint32_t seq) {
  rfb::MsgWriter* writer = writerOrLog("writeReleaseShare");
  if (!writer || !availableSpace(8)) return 0;
  rdr::OutStream& os = start(writer, kReleaseShare);
  os.writeU32(seq);
  writer->endMsg(true);
  vlog.debug("Local releasing %u", seq);
  return 1;
}

bool isCompressible(const uint8_t* sample, int length) {
  length = std::min(length, 1024);
  if (length <= 0) return false;
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  uint8_t out[1024];
  zs.next_in = const_cast<Bytef*>(sample);
  zs.avail_in = static_cast<uInt>(length);
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(length);
  deflate(&zs, Z_SYNC_FLUSH);
  const int produced = length - static_cast<int>(zs.avail_out);
  const bool all = zs.avail_in == 0 && zs.avail_out > 0;
  deflateEnd(&zs);
  return all && produced * 10 < length * 9;
}

}  // namespace ft
