#pragma once

#include "io/MsgIpc.h"
#include "os/PersistentStore.h"

namespace os {

// The store of another process, reached over a named-message channel: each
// operation is a "persistentStore" request answered by one
// "persistentStoreResp", and the caller blocks until the answer is in. A
// save or remove answer carries a status byte after the operation, so that
// a failure on the other side reaches the caller as an exception.
class PersistentStoreBlockingIpc : public PersistentStore, private io::MsgIpc::Reader {
 public:
  explicit PersistentStoreBlockingIpc(io::MsgIpc* channel);
  ~PersistentStoreBlockingIpc() override;

  bool load(const char* key, plat::MBuf& data) override;
  void save(const char* key, const plat::MBuf& data) override;
  void remove(const char* key) override;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void request(const char* key, uint8_t op, const plat::MBuf* data);

  io::MsgIpc* ipc_;
  bool found_ = false;
  bool ok_ = false;
  // The operation whose answer is awaited; -1 when none.
  int waitingOp_ = -1;
  plat::MBuf* loadData_ = nullptr;
};

// The serving side: answers "persistentStore" requests from a store of this
// process. Keys and values from the peer are checked against limits first.
class PersistentStoreIpcServer : private io::MsgIpc::Reader {
 public:
  static constexpr int32_t kMaxKeyLength = 4096;
  static constexpr int32_t kMaxValueLength = 16 * 1024 * 1024;

  PersistentStoreIpcServer(io::MsgIpc* channel, PersistentStore* store);
  ~PersistentStoreIpcServer() override;

 private:
  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  io::MsgIpc* ipc_;
  PersistentStore* store_;
};

}  // namespace os
