#include "fops/SFopsMgrViaIpc.h"

#include "io/Io.h"
#include "rdr/OutStream.h"

namespace fops {

SFopsMgrViaIpc::SFopsMgrViaIpc(io::MsgIpc* channel) : channel_(channel) {
  channel_->addReader("fops", this);
  // A request's fields are read in one step: the input may have to hold
  // them all at once.
  channel_->allowMsgSize(SFopsProto::kMaxStepSize);
  LocalFileServer::Callback* owner = this;
  FopsProto::Writer* writer = this;
  server_ = std::make_unique<LocalFileServer>(owner, writer);
}

SFopsMgrViaIpc::~SFopsMgrViaIpc() {
  turn_.cancel();
  server_.reset();
  if (channel_) channel_->removeReader(this);
}

bool SFopsMgrViaIpc::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  bool done = server_->proto().processMsg(in);
  if (done) pace();
  return done;
}

void SFopsMgrViaIpc::ipcDeleted(io::MsgIpc* channel) {
  if (channel == channel_) channel_ = nullptr;
  io::MsgIpc::Reader::ipcDeleted(channel);
}

rdr::OutStream& SFopsMgrViaIpc::startMsg(const char* name) {
  if (!channel_) return discard_;
  rdr::OutStream& os = channel_->writeMsg("fops");
  os.writeString8(name);
  return os;
}

void SFopsMgrViaIpc::endMsg() {
  if (channel_) channel_->endMsg(true);
}

void SFopsMgrViaIpc::notify(uint8_t value) {
  if (!channel_) return;
  channel_->writeMsg("fopsNotification").writeU8(value);
  channel_->endMsg(true);
}

void SFopsMgrViaIpc::writable() {
  if (server_->sender().pending()) server_->sender().writeReady();
  pace();
}

bool SFopsMgrViaIpc::timerExpired(plat::Timer*) {
  writable();
  return false;
}

void SFopsMgrViaIpc::pace() {
  if (!channel_ || !channel_->io() || !server_->sender().pending()) return;
  // Output still queued: writable() follows once it has gone. Otherwise the
  // next turn comes from the loop, after whatever input is waiting.
  if (channel_->io()->out().unflushedBytes() > 0) return;
  turn_.start(0);
}

}  // namespace fops
