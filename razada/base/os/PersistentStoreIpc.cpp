#include "os/PersistentStoreIpc.h"

#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/String.h"
#include "rdr/CopyStream.h"
#include "rdr/Exceptions.h"
#include "rdr/FramedOutStream.h"
#include "rdr/InStream.h"
#include "rdr/MemOutStream.h"

namespace os {

static plat::LogSrc vlog("PersistentStore");

namespace {

constexpr const char* kRequest = "persistentStore";
constexpr const char* kAnswer = "persistentStoreResp";
enum : uint8_t { kLoad = 0, kSave = 1, kRemove = 2 };

}  // namespace

PersistentStoreBlockingIpc::PersistentStoreBlockingIpc(io::MsgIpc* channel) : ipc_(channel) {
  setChannel(channel);
  ipc_->addReader(kAnswer, this);
}

PersistentStoreBlockingIpc::~PersistentStoreBlockingIpc() {
  if (channel_) channel_->removeReader(this);
  setChannel(nullptr);
}

void PersistentStoreBlockingIpc::request(const char* key, uint8_t op, const plat::MBuf* data) {
  rdr::FramedOutStream& out = ipc_->writeMsg(kRequest);
  const uint32_t n = key ? static_cast<uint32_t>(strlen(key)) : 0;
  out.writeU32(n);
  if (n) out.writeBytes(key, static_cast<int32_t>(n));
  out.writeU8(op);
  if (data && data->size()) out.writeBytes(data->data(), data->size());
  out.endMsg(true);
  const int previous = waitingOp_;
  waitingOp_ = op;
  try {
    ipc_->waitForMsg(kAnswer);
  } catch (...) {
    waitingOp_ = previous;
    throw;
  }
  waitingOp_ = previous;
}

bool PersistentStoreBlockingIpc::load(const char* key, plat::MBuf& data) {
  plat::MBuf* previous = loadData_;
  loadData_ = &data;
  try {
    request(key, kLoad, nullptr);
  } catch (...) {
    loadData_ = previous;
    throw;
  }
  loadData_ = previous;
  return found_;
}

void PersistentStoreBlockingIpc::save(const char* key, const plat::MBuf& data) {
  request(key, kSave, &data);
  if (!ok_) throw plat::ExceptionFmt("Saving preference \"%s\" failed", key ? key : "");
}

void PersistentStoreBlockingIpc::remove(const char* key) {
  request(key, kRemove, nullptr);
  if (!ok_) throw plat::ExceptionFmt("Removing preference \"%s\" failed", key ? key : "");
}

bool PersistentStoreBlockingIpc::readMsg(const char*, rdr::InStream& in, io::MsgIpc* channel) {
  found_ = false;
  ok_ = false;
  const uint8_t op = in.readU8();
  if (op != waitingOp_) {
    // An answer to nothing we asked: the peer is out of step, so nothing
    // more it sends can be trusted.
    channel->reset(true);
    throw PLAT_PROTOCOL_ERROR("preference answer %u while waiting for %d",
                              static_cast<unsigned>(op), waitingOp_);
  }
  if (op != kLoad) {
    ok_ = in.readU8() != 0;
    return true;
  }
  found_ = in.readU8() != 0;
  rdr::MemOutStream mem;
  if (!rdr::copyStream(in, mem, true)) return false;
  mem.releaseInto(*loadData_);
  return true;
}

PersistentStoreIpcServer::PersistentStoreIpcServer(io::MsgIpc* channel, PersistentStore* store)
    : ipc_(channel), store_(store) {
  setChannel(channel);
  ipc_->addReader(kRequest, this);
  // A non-blocking channel keeps a whole request in its input buffer.
  ipc_->allowMsgSize(1 + static_cast<int32_t>(strlen(kRequest)) + 4 + kMaxKeyLength + 1 +
                     kMaxValueLength);
}

PersistentStoreIpcServer::~PersistentStoreIpcServer() {
  if (channel_) channel_->removeReader(this);
  setChannel(nullptr);
}

bool PersistentStoreIpcServer::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  const uint32_t keyLength = in.readU32();
  if (keyLength > static_cast<uint32_t>(kMaxKeyLength))
    throw PLAT_PROTOCOL_ERROR("preference key of %u bytes", keyLength);
  plat::String key = in.readStringBytes(static_cast<int32_t>(keyLength));
  const uint8_t op = in.readU8();
  rdr::MemOutStream value(-1, kMaxValueLength);
  // Not all here yet: the channel calls again from the start when more is.
  if (op == kSave && !rdr::copyStream(in, value, true)) return false;

  rdr::FramedOutStream& out = ipc_->writeMsg(kAnswer);
  if (op == kLoad) {
    plat::MBuf data;
    const bool found = store_->load(key.get(), data);
    out.writeU8(kLoad);
    out.writeU8(found ? 1 : 0);
    if (data.size()) out.writeBytes(data.data(), data.size());
  } else {
    bool ok = false;
    try {
      if (op == kSave) {
        plat::MBuf data;
        value.releaseInto(data);
        store_->save(key.get(), data);
        ok = true;
      } else if (op == kRemove) {
        // A remote peer never clears the whole store with an empty key.
        store_->remove(key.get());
        ok = true;
      }
    } catch (plat::Exception& e) {
      vlog.error("%s", e.msg());
    }
    out.writeU8(op);
    out.writeU8(ok ? 1 : 0);
  }
  out.endMsg(true);
  return true;
}

}  // namespace os
