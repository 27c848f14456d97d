#pragma once

#include <functional>
#include <string>
#include <vector>

#include "io/MsgIpc.h"

namespace io::test {

// A reader made of a function; records the names it was called for.
class FnReader : public MsgIpc::Reader {
 public:
  using Fn = std::function<bool(const char* name, rdr::InStream& in, MsgIpc* channel)>;
  FnReader() = default;
  explicit FnReader(Fn fn) : fn_(std::move(fn)) {}
  bool readMsg(const char* name, rdr::InStream& in, MsgIpc* channel) override;
  void connectionChanged(MsgIpc*) override { changes++; }
  void setFn(Fn fn) { fn_ = std::move(fn); }

  std::vector<std::string> names;
  int calls = 0;
  int changes = 0;

 private:
  Fn fn_;
};

// Registers the reader and remembers the channel, so that the reader's
// destruction unregisters it.
inline void reg(MsgIpc& channel, const char* name, MsgIpc::Reader* reader) {
  reader->setChannel(&channel);
  channel.addReader(name, reader);
}

// Reads a whole payload as a u32-length string into `into`.
FnReader::Fn readStringInto(std::vector<std::string>* into);

// Records the channel's reports.
class RecordingCallback : public MsgIpc::Callback {
 public:
  void msgIpcShutdown(MsgIpc*) override { shutdowns++; }
  bool isMsgAllowed(MsgIpc*, const char* name, bool outgoing) override;
  void msgIpcError(MsgIpc*, const plat::Exception& e) override;

  int shutdowns = 0;
  std::vector<std::string> errors;
  std::string refuseOut, refuseIn;
};

// Writes one message whose payload is a u32-length string.
void sendString(MsgIpc& channel, const char* name, const std::string& payload, bool flush = true);

// The wire form of one named message in frames of at most frameSize bytes.
std::string frameMessage(const std::string& name, const std::string& payload, size_t frameSize);

}  // namespace io::test
