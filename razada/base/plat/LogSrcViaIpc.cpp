#include "plat/LogSrcViaIpc.h"

#include <algorithm>
#include <cstdarg>

#include "plat/Exception.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace plat {

LogSrcViaIpc::LogSrcViaIpc(const char* name) : LogSrc(name) {}

LogSrcViaIpc::~LogSrcViaIpc() {
  for (io::MsgIpc* c : channels_) c->removeReader(this);
  channel_ = nullptr;
}

void LogSrcViaIpc::attach(io::MsgIpc* channel, bool on, int level) {
  if (!on) {
    channels_.erase(channel);
    channelLevels_.erase(channel);
    channel->removeReader(this);
    return;
  }
  channels_.insert(channel);
  channel->addReader("logMsg", this);
  channelLevels_[channel] = level;
  sendLevel(channel);
}

void LogSrcViaIpc::sendLevel(io::MsgIpc* channel) {
  const int wanted = channelLevels_[channel];
  try {
    rdr::OutStream& out = channel->writeMsg("setLogLevel");
    out.writeS32(wanted != -1 ? wanted : cachedLevel());
    channel->endMsg(true);
  } catch (Exception&) {
    // The channel reports its own failure through its reader code.
  }
}

void LogSrcViaIpc::updateLevel() {
  LogSrc::updateLevel();
  for (io::MsgIpc* c : channels_) sendLevel(c);
}

void LogSrcViaIpc::writeUnchecked(int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vwrite(level, fmt, ap);
  va_end(ap);
}

bool LogSrcViaIpc::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  // Levels run from 0 up: a negative one from the child would pass every
  // route, even those switched off.
  const int32_t level = std::max<int32_t>(in.readS32(), 0);
  String source = in.readString8();
  String text = in.readString(1024);
  // No level check here: the child already sent only what was asked for.
  writeUnchecked(level, "%s: %s", source.c_str(), text.c_str());
  return true;
}

void LogSrcViaIpc::ipcDeleted(io::MsgIpc* channel) {
  channels_.erase(channel);
  channelLevels_.erase(channel);
  io::MsgIpc::Reader::ipcDeleted(channel);
}

}  // namespace plat
