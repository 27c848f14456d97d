#include "io/MsgIpc.h"

#include <vector>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/BufferedInStream.h"
#include "rdr/Exceptions.h"

namespace io {

namespace {

plat::LogSrc vlog("Ipc");

// Empty names and names starting with a digit, a space, punctuation, a
// control byte or a byte of 0x80 and above are taken as garbage.
bool looksLikeGarbage(const std::string& name) {
  return name.empty() || static_cast<int8_t>(name[0]) <= 0x40;
}

// The input buffer a message of that size needs, its frame headers included.
int32_t bufferFor(int32_t msgSize) {
  if (msgSize <= 0) return 0;
  const int64_t frames = msgSize / 0x7fff + 1;
  const int64_t size = int64_t{msgSize} + 2 * frames;
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

void setBufferLimit(rdr::InStream* in, int32_t limit) {
  if (auto* buffered = dynamic_cast<rdr::BufferedInStream*>(in)) buffered->setMaxBufferSize(limit);
}

}  // namespace

MsgIpc::Callback::~Callback() = default;

bool MsgIpc::Callback::isMsgAllowed(MsgIpc*, const char*, bool) { return true; }

void MsgIpc::Callback::msgIpcError(MsgIpc*, const plat::Exception&) {}

MsgIpc::Reader::~Reader() {
  if (channel_) channel_->removeReader(this);
}

void MsgIpc::Reader::ipcDeleted(MsgIpc* channel) {
  if (channel_ == channel) channel_ = nullptr;
}

MsgIpc::MsgIpc(Callback* callback, const char* name, bool blocking, bool logDiscards)
    : ipc_(name, this, blocking), callback_(callback), logDiscards_(logDiscards) {
  repoint();
}

MsgIpc::~MsgIpc() {
  if (deleted_) *deleted_ = true;
  for (;;) {
    Reader* r = nullReader_ ? nullReader_ : (readers_.empty() ? nullptr : readers_.begin()->second);
    if (!r) break;
    removeReader(r);
    r->ipcDeleted(this);
  }
}

void MsgIpc::repoint() {
  fin_.setUnderlying(ipc_.in());
  fout_.setUnderlying(ipc_.out());
  setBufferLimit(ipc_.in(), bufferFor(maxMsgSize_));
}

void MsgIpc::allowMsgSize(int32_t bytes) {
  if (bytes <= maxMsgSize_) return;
  maxMsgSize_ = bytes;
  setBufferLimit(ipc_.in(), bufferFor(maxMsgSize_));
}

void MsgIpc::ioAccept(Io* io) {
  ipc_.ioAccept(io);
  repoint();
  state_ = kStartMsg;
  current_ = kNoEntry;
  notifyReaders();
}

rdr::FramedOutStream& MsgIpc::writeMsg(const char* name) {
  if (callback_ && !callback_->isMsgAllowed(this, name, true)) {
    vlog.info("%s: Message '%s' not currently allowed", this->name(), name);
    throw plat::Exception("MsgIpc::writeMsg: Message not currently allowed");
  }
  if (logDiscards_ && !isConnected()) vlog.debug("%s: Discarding message '%s'", this->name(), name);
  fout_.startMsg();
  fout_.writeString8(name);
  return fout_;
}

void MsgIpc::addReader(const char* name, Reader* reader) {
  if (!name)
    nullReader_ = reader;
  else
    readers_[name] = reader;
}

void MsgIpc::dropCurrentIf(bool matches) {
  if (!matches) return;
  current_ = kNoEntry;
  if (state_ == kDispatchMsg) state_ = kFinishMsg;
}

void MsgIpc::removeReaderFor(const char* name) {
  if (!name) {
    if (!nullReader_) return;
    nullReader_ = nullptr;
    dropCurrentIf(current_ == kNullEntry);
    return;
  }
  if (readers_.erase(name) == 0) return;
  dropCurrentIf(current_ == kNamedEntry && currentKey_ == name);
}

void MsgIpc::removeReader(Reader* reader) {
  if (nullReader_ == reader) {
    nullReader_ = nullptr;
    dropCurrentIf(current_ == kNullEntry);
  }
  for (auto it = readers_.begin(); it != readers_.end();) {
    if (it->second != reader) {
      ++it;
      continue;
    }
    dropCurrentIf(current_ == kNamedEntry && currentKey_ == it->first);
    it = readers_.erase(it);
  }
}

MsgIpc::Reader* MsgIpc::readerFor(const char* name) const {
  if (!name) return nullReader_;
  auto it = readers_.find(name);
  return it == readers_.end() ? nullptr : it->second;
}

MsgIpc::Reader* MsgIpc::currentReader() const {
  if (current_ == kNullEntry) return nullReader_;
  if (current_ == kNamedEntry) {
    auto it = readers_.find(currentKey_);
    if (it != readers_.end()) return it->second;
  }
  return nullptr;
}

void MsgIpc::notifyReaders() {
  std::vector<Reader*> distinct;
  auto add = [&distinct](Reader* r) {
    for (Reader* d : distinct)
      if (d == r) return;
    distinct.push_back(r);
  };
  if (nullReader_) add(nullReader_);
  for (auto& entry : readers_) add(entry.second);
  for (Reader* r : distinct) r->connectionChanged(this);
}

bool MsgIpc::startMsgStep() {
  if (!fin_.startMsg(ipc_.blocking())) return false;
  state_ = kReadName;
  return true;
}

void MsgIpc::closeAsGarbage() {
  const bool had = isConnected();
  ipc_.close();
  repoint();
  if (had) {
    notifyReaders();
    if (callback_) callback_->msgIpcShutdown(this);
  }
}

bool MsgIpc::readNameStep(const bool& deleted) {
  const uint8_t length = fin_.readU8();
  std::string name(length, '\0');
  if (length) fin_.copyBytes(name.data(), length);
  currentName_ = name;

  if (hasExpected_ && name != expectedName_ && name != kBadMsg)
    throw plat::ExceptionFmt("MsgIpc: expected message %s, got %s", expectedName_.c_str(),
                             name.c_str());

  if (readers_.count(name)) {
    current_ = kNamedEntry;
    currentKey_ = name;
    state_ = kDispatchMsg;
    return true;
  }
  if (nullReader_) {
    current_ = kNullEntry;
    state_ = kDispatchMsg;
    return true;
  }
  if (name == kBadMsg) {
    plat::String reported = fin_.readString8();
    vlog.info("%s: Peer reports bad msg name '%s'", this->name(), reported.c_str());
    throw plat::ExceptionFmt("MsgIpc: expected message %s, peer reports bad msg name '%s'",
                             hasExpected_ ? expectedName_.c_str() : "<null>", reported.c_str());
  }
  state_ = kFinishMsg;
  if (answerBadMsg_) {
    rdr::OutStream& out = writeMsg(kBadMsg);
    out.writeU8(length);
    out.writeBytes(name.data(), length);
    fout_.endMsg(true);
    return true;
  }
  vlog.info("%s: Bad msg name '%s'", this->name(), name.c_str());
  if (closeOnBadName_ && looksLikeGarbage(name)) closeAsGarbage();
  (void)deleted;
  return true;
}

bool MsgIpc::dispatchStep(const bool& deleted) {
  if (callback_ && !callback_->isMsgAllowed(this, currentName_.c_str(), false)) {
    if (deleted) return true;
    vlog.info("%s: Message '%s' not currently allowed", name(), currentName_.c_str());
    current_ = kNoEntry;
    state_ = kFinishMsg;
    return true;
  }
  if (deleted) return true;
  Reader* reader = currentReader();
  if (!reader) {
    state_ = kFinishMsg;
    return true;
  }
  // The name may change under a nested read; the reader gets its own copy.
  const std::string msgName = currentName_;
  const bool done = reader->readMsg(msgName.c_str(), fin_, this);
  if (deleted || state_ != kDispatchMsg) return true;
  if (!done) {
    // The reader starts over from its payload's start next time.
    if (!ipc_.blocking()) fin_.rewind();
    return false;
  }
  current_ = kNoEntry;
  state_ = kFinishMsg;
  return true;
}

bool MsgIpc::finishStep() {
  if (fin_.inMsg()) {
    fin_.skipMsg();
    fin_.endMsg();
  }
  state_ = kStartMsg;
  return true;
}

bool MsgIpc::runStep(const bool& deleted) {
  switch (state_) {
    case kStartMsg:
      return startMsgStep();
    case kReadName:
      return readNameStep(deleted);
    case kDispatchMsg:
      return dispatchStep(deleted);
    case kFinishMsg:
      return finishStep();
    case kNone:
      break;
  }
  PLAT_ASSERT(state_ != kNone);
  return false;
}

void MsgIpc::ipcReadable() {
  PLAT_ASSERT(state_ != kNone);
  bool deleted = false;
  bool* outer = deleted_;
  deleted_ = &deleted;
  try {
    while (fin_.underlying() && state_ != kNone) {
      bool done;
      try {
        done = runStep(deleted);
      } catch (rdr::BlockException&) {
        done = false;
      }
      if (deleted || !done) break;
      if (fin_.underlying()) fin_.setCheckpoint();
    }
  } catch (...) {
    if (deleted) {
      if (outer) *outer = true;
    } else {
      deleted_ = outer;
    }
    throw;
  }
  if (deleted) {
    if (outer) *outer = true;
    return;
  }
  deleted_ = outer;
}

void MsgIpc::readMessage(const char* expectedName) {
  if (state_ != kStartMsg) throw plat::Exception("MsgIpc::readMessage: not in state startMsg");
  if (!isConnected()) throw plat::Exception("MsgIpc::readMessage: not connected");
  if (expectedName) {
    if (!hasExpected_ || expectedName_ != expectedName) expectedName_ = expectedName;
    hasExpected_ = true;
  } else {
    hasExpected_ = false;
  }
  const bool deleted = false;
  try {
    do {
      try {
        runStep(deleted);
      } catch (rdr::BlockException&) {
      }
    } while (state_ != kStartMsg && state_ != kNone && fin_.underlying());
  } catch (plat::Exception& e) {
    vlog.info("%s: %s", name(), e.msg());
    try {
      if (fin_.underlying() && fin_.inMsg()) {
        fin_.skipMsg();
        fin_.endMsg();
      }
      if (state_ != kNone) state_ = kStartMsg;
    } catch (plat::Exception& e2) {
      vlog.error("%s: skip error: %s", name(), e2.msg());
    }
    current_ = kNoEntry;
    hasExpected_ = false;
    throw;
  }
  hasExpected_ = false;
}

void MsgIpc::waitForMsg(const char* name) {
  do {
    readMessage(nullptr);
  } while (currentName_ != name);
}

void MsgIpc::readUntilEnd() {
  try {
    for (;;) readMessage(nullptr);
  } catch (rdr::EndOfStream&) {
  }
}

void MsgIpc::reset(bool tell) {
  const bool had = isConnected();
  ipc_.close();
  repoint();
  state_ = kNone;
  current_ = kNoEntry;
  if (had) {
    notifyReaders();
    if (tell && callback_) callback_->msgIpcShutdown(this);
  }
}

Io* MsgIpc::releaseIo() {
  if (fin_.underlying() && fin_.inMsg()) {
    fin_.skipMsg();
    fin_.endMsg();
  }
  // The next owner states its own limit.
  setBufferLimit(ipc_.in(), 0);
  Io* io = ipc_.releaseIo();
  repoint();
  state_ = kNone;
  current_ = kNoEntry;
  return io;
}

void MsgIpc::ipcShutdown() {
  repoint();
  current_ = kNoEntry;
  if (state_ != kNone) state_ = kStartMsg;
  notifyReaders();
  if (callback_) callback_->msgIpcShutdown(this);
}

void MsgIpc::ipcWritable() {
  if (callback_) callback_->msgIpcWritable(this);
}

void MsgIpc::ipcError(const plat::Exception& e) {
  if (callback_) callback_->msgIpcError(this, e);
}

}  // namespace io
