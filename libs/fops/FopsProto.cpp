#include "fops/FopsProto.h"

#include <cstring>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace fops {

namespace {

plat::LogSrc vlog("FopsProto");

plat::IntParameter gMaxChunkSize("_FopsMaxChunkSize", "", 4194304, true, nullptr, 0, 2147483647);

}  // namespace

DataSender::~DataSender() = default;
DataReceiver::~DataReceiver() = default;
FopsProto::Writer::~Writer() = default;
FopsProto::Callback::~Callback() = default;

FopsProto::FopsProto(Writer* writer, Callback* callback) : writer_(writer), callback_(callback) {}

FopsProto::~FopsProto() = default;

rdr::OutStream& FopsProto::startMsg(const char* name) {
  PLAT_ASSERT(!writingMsg_);
  if (closing_) {
    vlog.debug("Discarding outgoing message %s", name);
    return discard_;
  }
  writingMsg_ = true;
  return writer_->startMsg(name);
}

void FopsProto::endMsg() {
  if (!writingMsg_) return;
  writingMsg_ = false;
  writer_->endMsg();
}

FopsProto::OutMsg::OutMsg(FopsProto& proto, const char* name)
    : proto_(proto), out_(proto.startMsg(name)) {}

FopsProto::OutMsg::~OutMsg() {
  if (!sent_) proto_.writingMsg_ = false;
}

void FopsProto::OutMsg::send() {
  sent_ = true;
  proto_.endMsg();
}

void FopsProto::dataReq(TransferId id, uint64_t position) {
  OutMsg m(*this, "DataReq");
  writeId(m.out(), id);
  m.out().writeU64(position);
  m.send();
}

void FopsProto::cancelByReceiver(TransferId id, const plat::Exception& error) {
  OutMsg m(*this, "CancelByReceiver");
  writeId(m.out(), id);
  writeError(m.out(), error);
  m.send();
}

void FopsProto::complete(TransferId id) {
  OutMsg m(*this, "Complete");
  writeId(m.out(), id);
  m.send();
}

void FopsProto::dataChunk(TransferId id, uint64_t position, uint32_t length, const uint8_t* bytes) {
  PLAT_ASSERT_THROW(length <= INT32_MAX);
  OutMsg m(*this, "DataChunk");
  writeId(m.out(), id);
  m.out().writeU64(position);
  m.out().writeU32(length);
  m.out().writeBytes(bytes, static_cast<int32_t>(length));
  m.send();
}

void FopsProto::cancelBySender(TransferId id, const plat::Exception& error) {
  OutMsg m(*this, "CancelBySender");
  writeId(m.out(), id);
  writeError(m.out(), error);
  m.send();
}

bool FopsProto::processMsg(rdr::InStream& in) {
  in_ = &in;
  if (!next_) next_ = &FopsProto::readName;
  for (;;) {
    try {
      if (!(this->*next_)()) return false;
    } catch (const rdr::BlockException&) {
      return false;
    }
    in.setCheckpoint();
    if (!next_) return true;
  }
}

bool FopsProto::readName() {
  name_ = in_->readString8(true);
  next_ = nullptr;
  if (!selectReader(name_.c_str())) {
    vlog.debug("Ignoring message type: %s", name_.c_str());
    next_ = nullptr;
  }
  return true;
}

bool FopsProto::readDataMsg() {
  const char* n = name_.c_str();
  if (std::strcmp(n, "DataReq") == 0)
    next_ = &FopsProto::readDataReq;
  else if (std::strcmp(n, "CancelByReceiver") == 0)
    next_ = &FopsProto::readCancelByReceiver;
  else if (std::strcmp(n, "Complete") == 0)
    next_ = &FopsProto::readComplete;
  else if (std::strcmp(n, "DataChunk") == 0)
    next_ = &FopsProto::readDataChunk;
  else if (std::strcmp(n, "CancelBySender") == 0)
    next_ = &FopsProto::readCancelBySender;
  else
    return false;
  return true;
}

bool FopsProto::readDataReq() {
  TransferId id = readId(*in_);
  uint64_t position = in_->readU64();
  next_ = nullptr;
  callback_->dataSender().dataReq(id, position);
  return true;
}

bool FopsProto::readCancelByReceiver() {
  TransferId id = readId(*in_);
  ErrorRecord error = readError(*in_);
  next_ = nullptr;
  callback_->dataSender().cancelByReceiver(id, error);
  return true;
}

bool FopsProto::readComplete() {
  TransferId id = readId(*in_);
  next_ = nullptr;
  callback_->dataSender().complete(id);
  return true;
}

bool FopsProto::readDataChunk() {
  if (chunk_.idle()) {
    TransferId id = readId(*in_);
    uint64_t position = in_->readU64();
    int32_t length = in_->readS32();
    if (length < 0 || length >= gMaxChunkSize) throw plat::ProtocolError("Fops chunk too large");
    chunkId_ = id;
    chunkPosition_ = position;
    chunk_.init(in_, length);
  }
  rdr::ByteReader::Data data = chunk_.getData(false);
  if (!data.ptr && data.length > 0) return false;
  next_ = nullptr;
  try {
    callback_->dataReceiver().dataChunk(chunkId_, chunkPosition_,
                                        static_cast<uint32_t>(data.length), data.ptr);
  } catch (...) {
    chunk_.reset();
    throw;
  }
  in_->setCheckpoint();
  chunk_.reset();
  return true;
}

bool FopsProto::readCancelBySender() {
  TransferId id = readId(*in_);
  ErrorRecord error = readError(*in_);
  next_ = nullptr;
  callback_->dataReceiver().cancelBySender(id, error);
  return true;
}

plat::IntParameter& maxChunkSizeParam() { return gMaxChunkSize; }

}  // namespace fops
