#include "io/CtrlComms.h"

#include <memory>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace io {

namespace {
plat::LogSrc vlog("CtrlComms");
}

CtrlComms::CtrlComms() = default;

CtrlComms::~CtrlComms() {
  // A channel closing now must not call back into a half-destroyed owner.
  for (auto& c : connections_) c->setCallback(nullptr);
  connections_.clear();
}

void CtrlComms::addCommand(const char* name, MsgIpc::Reader* reader) {
  commands_[name] = reader;
  for (auto& c : connections_) c->addReader(name, reader);
}

void CtrlComms::removeCommand(const char* name) {
  commands_.erase(name);
  for (auto& c : connections_) c->removeReaderFor(name);
}

void CtrlComms::removeHandler(MsgIpc::Reader* reader) {
  for (auto it = commands_.begin(); it != commands_.end();) {
    if (it->second == reader)
      it = commands_.erase(it);
    else
      ++it;
  }
  for (auto& c : connections_) c->removeReader(reader);
}

void CtrlComms::ioAccept(Io* io) {
  try {
    vlog.info("connected: %s", io->displayName());
    MsgIpc::Callback* self = this;
    auto channel = std::make_unique<MsgIpc>(self, "CtrlComms", false, true);
    channel->setAnswerBadMsg(true);
    Io* pending = io;
    io = nullptr;
    try {
      channel->ioAccept(pending);
    } catch (plat::Exception&) {
      if (!channel->isConnected()) io = pending;
      throw;
    }
    connections_.emplace_front(channel.release());
    for (auto& cmd : commands_) connections_.front()->addReader(cmd.first.c_str(), cmd.second);
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
    if (io) io->shutdown(false, false);
  }
}

void CtrlComms::msgIpcShutdown(MsgIpc* channel) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->get() != channel) continue;
    // The channel may be the caller: let it finish before it goes.
    plat::SharedPtr<MsgIpc> last = *it;
    connections_.erase(it);
    last->setCallback(nullptr);
    return;
  }
}

}  // namespace io
