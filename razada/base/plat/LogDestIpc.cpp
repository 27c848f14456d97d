/*
 * Log lines wait in a queue guarded by mutex_ and leave as "logMsg" messages once the channel's
 * other end has sent a level. write() does no channel work: it queues and kicks, and kicked() then
 * runs flush(). flush() takes the whole queue under the lock and sends it after unlocking.
 */
#include "plat/LogDestIpc.h"

#include <algorithm>
#include <vector>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/OutStream.h"

namespace plat {

namespace {
void flushInstance() { LogDestIpc::instance().flush(); }
}  // namespace

LogDestIpc& LogDestIpc::instance() {
  // Never destroyed: sources may log until the very end.
  static LogDestIpc* dest = [] {
    auto* d = new LogDestIpc;
    setIpcLogFlusher(&flushInstance);
    return d;
  }();
  return *dest;
}

LogDestIpc::LogDestIpc() : LogDest("ipc") {}

LogDestIpc::~LogDestIpc() = default;

void LogDestIpc::setIpc(io::MsgIpc* channel) {
  // Declared outside the lock's scope, so the previous Kicker is destroyed after mutex_ is
  // released.
  std::unique_ptr<Kicker> old;
  {
    MutexLock lock(mutex_);
    if (channel_) channel_->removeReader(this);
    setChannel(channel);
    // A new channel has to send its own "setLogLevel" first; lines already queued stay for it.
    ready_ = false;
    old = std::move(kicker_);
    if (channel) {
      channel->addReader("setLogLevel", this);
      kicker_ = std::make_unique<Kicker>(this);
    }
  }
}

void LogDestIpc::setPrefix(const char* prefix) {
  MutexLock lock(mutex_);
  hasPrefix_ = prefix != nullptr;
  prefix_ = prefix ? prefix : "";
}

size_t LogDestIpc::queued() {
  MutexLock lock(mutex_);
  return queue_.size();
}

void LogDestIpc::write(int level, const char* source, const char* text) {
  MutexLock lock(mutex_);
  if (levelCap() < level || queue_.size() > kMaxQueued) return;
  // With 1000 lines queued, the next one is replaced by this notice as entry 1001; later ones are
  // dropped until flush() empties the queue.
  if (queue_.size() == kMaxQueued)
    queue_.push_back({0, "LogDestIpc", "Too many messages, discarding further ones"});
  else
    queue_.push_back({level, source ? source : "", text ? text : ""});
  if (channel_ && ready_ && kicker_) kicker_->kick();
}

void LogDestIpc::flush() {
  std::deque<Line> lines;
  io::MsgIpc* channel;
  std::string prefix;
  bool hasPrefix;
  {
    MutexLock lock(mutex_);
    if (!ready_ || !channel_) return;
    lines.swap(queue_);
    channel = channel_;
    prefix = prefix_;
    hasPrefix = hasPrefix_;
  }
  try {
    for (const Line& line : lines) {
      // Lines may have been queued under a higher cap than the one now in force.
      if (line.level > levelCap()) continue;
      std::string source = hasPrefix ? prefix + ": " + line.source : line.source;
      // The length travels in one byte, and the prefix counts towards it.
      if (source.size() > kMaxSource) source.resize(kMaxSource);
      const size_t textLength = std::min<size_t>(line.text.size(), kMaxMessage);
      rdr::OutStream& out = channel->writeMsg("logMsg");
      out.writeS32(line.level);
      out.writeU8(static_cast<uint8_t>(source.size()));
      out.writeBytes(source.data(), static_cast<int32_t>(source.size()));
      out.writeU32(static_cast<uint32_t>(textLength));
      out.writeBytes(line.text.data(), static_cast<int32_t>(textLength));
      channel->endMsg(false);
    }
    channel->out().flush();
  } catch (Exception&) {
    // A channel that fails ends through its own reader code; these lines are lost.
  }
}

void LogDestIpc::kicked(Kicker*) { flush(); }

bool LogDestIpc::readMsg(const char*, rdr::InStream& in, io::MsgIpc*) {
  const int32_t level = in.readS32();
  {
    // ready_ must be set before flush(), which otherwise returns at once; the lock ends first so
    // that sending happens without it.
    MutexLock lock(mutex_);
    setLevelCap(level);
    ready_ = true;
  }
  updateLogLevels();
  flush();
  return true;
}

void LogDestIpc::ipcDeleted(io::MsgIpc* channel) {
  MutexLock lock(mutex_);
  // The end of a channel already replaced must not stop sending on its successor.
  if (channel_ == channel) ready_ = false;
  io::MsgIpc::Reader::ipcDeleted(channel);
}

}  // namespace plat
