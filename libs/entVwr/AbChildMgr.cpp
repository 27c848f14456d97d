#include "entVwr/AbChildMgr.h"

#include <algorithm>

#include "entVwr/ChildAbComms.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/LogSrcViaIpc.h"
#include "plat/NumParse.h"
#include "plat/Time.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("AbChild");
// Connection processes' own lines, as their process writes them.
plat::LogSrcViaIpc gChildLog("Child");

const char* const kChildMessages[] = {"save", "saveThumb", "reloadPrefs", "refreshUi"};

bool isBlankHost(const char* host) {
  if (!host) return true;
  for (const char* p = host; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

// The level a child is told to forward up to: the record's own, else this
// process's routing of "Child".
int32_t levelToSend(int32_t level) { return level >= 0 ? level : gChildLog.cachedLevel(); }

}  // namespace

AbChildMgrCallback::~AbChildMgrCallback() = default;

int32_t childLogLevel(const vwr::ServerRec& record) {
  const char* text = vwr::getProp(record, "LogLevel");
  if (!text) return -1;
  int32_t level = 0;
  const char* cursor = text;
  if (!plat::parseInt(level, cursor, 10) || *cursor || level < 0) {
    vlog.info("LogLevel \"%s\" of %s is no level: the default is used", text,
              record.displayName().c_str());
    return -1;
  }
  return level;
}

// AbChild

AbChild::AbChild(vwr::ServerRecPtr record, AbChildMgr* manager)
    : record_(std::move(record)), manager_(manager) {}

AbChild::~AbChild() { detach(); }

void AbChild::attach(int32_t logLevel) {
  io::MsgIpc& ch = channel();
  for (const char* name : kChildMessages) ch.addReader(name, this);
  setChannel(&ch);
  gChildLog.attach(&ch, true, logLevel);
  attached_ = true;
}

void AbChild::detach() {
  if (!attached_ || !process_) return;
  attached_ = false;
  io::MsgIpc& ch = channel();
  for (const auto& [name, reader] : manager_->readers_) ch.removeReader(reader);
  gChildLog.attach(&ch, false);
  ch.removeReader(this);
  // The channel goes before this reader does.
  setChannel(nullptr);
}

void AbChild::sendFg() { sendNamed("fg"); }
void AbChild::sendClose() { sendNamed("close"); }
void AbChild::sendActivate() { sendNamed("activate"); }

void AbChild::sendNamed(const char* name) {
  if (!process_->connected()) throw plat::Exception("The connection process's pipe has closed");
  channel().writeMsg(name);
  channel().endMsg(true);
}

void AbChild::childGone(ConnectionProcess*) { manager_->childClosed(this); }

bool AbChild::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  const std::string msg = name ? name : "";
  try {
    if (msg == "save") {
      onSave(in);
    } else if (msg == "saveThumb") {
      onSaveThumb(in);
    } else if (AbChildMgrCallback* callback = manager_->callback()) {
      if (msg == "reloadPrefs") callback->reloadPrefs();
      if (msg == "refreshUi") callback->refreshUi();
    }
  } catch (const rdr::BlockException&) {
    throw;
  } catch (const plat::Exception& e) {
    // The child's message is outside input: refusing it ends that message
    // only, and the pipe goes on.
    vlog.error("Connection process %d: %s refused: %s", static_cast<int>(pid()), msg.c_str(),
               e.msg());
  }
  return true;
}

vwr::ServerRecPtr readSavedRecord(rdr::InStream& in, const plat::Uuid& expected) {
  vwr::ServerRecPtr saved = readConnectToServer(in);
  if (saved->uuid != expected) throw plat::Exception("Unexpected Uuid");
  plat::DString now;
  plat::formatIsoUtc(now, plat::timeNow(), false);
  saved->setField("ConnTime", now.c_str());
  return saved;
}

void readSavedThumb(rdr::InStream& in, plat::MBuf& thumb) {
  const int32_t length = in.readS32();
  if (length < 0 || length > ConnectionProcess::kMaxThumbBytes)
    throw plat::ExceptionFmt("Thumbnail of %d bytes", static_cast<int>(length));
  thumb.setSecure(true);
  thumb.resize(length);
  in.copyBytes(thumb.data(), length);
}

void AbChild::onSave(rdr::InStream& in) {
  vwr::ServerRecPtr saved = readSavedRecord(in, record_->uuid);
  if (AbChildMgrCallback* callback = manager_->callback()) callback->saveRec(saved);
}

void AbChild::onSaveThumb(rdr::InStream& in) {
  plat::MBuf thumb;
  readSavedThumb(in, thumb);
  if (thumb.empty()) return;
  if (AbChildMgrCallback* callback = manager_->callback()) callback->saveThumb(uuid(), thumb);
}

// AbChildMgr

AbChildMgr::AbChildMgr(AbChildMgrCallback* callback) : callback_(callback) {}

AbChildMgr::~AbChildMgr() {
  callback_ = nullptr;
  reap_.cancel();
  while (!children_.empty()) {
    std::unique_ptr<AbChild> child = std::move(children_.front());
    children_.erase(children_.begin());
    child.reset();
  }
  closed_.clear();
  readers_.clear();
}

plat::LogSrcViaIpc& AbChildMgr::childLog() { return gChildLog; }

AbChild* AbChildMgr::find(const plat::Uuid& uuid) const {
  for (const auto& c : children_)
    if (c->uuid() == uuid) return c.get();
  return nullptr;
}

void AbChildMgr::connect(const vwr::ServerRecPtr& record) {
  if (!record || isBlankHost(record->host())) return;
  for (size_t i = 0; i < children_.size(); ++i) {
    AbChild* child = children_[i].get();
    if (child->uuid() != record->uuid) continue;
    try {
      child->sendFg();
      vlog.info("Connection process %d for %s brought forward", static_cast<int>(child->pid()),
                record->displayName().c_str());
      return;
    } catch (const plat::Exception& e) {
      vlog.info("Connection process %d for %s: %s", static_cast<int>(child->pid()),
                record->displayName().c_str(), e.msg());
    }
  }
  ConnectionProcess::Options options = launch_;
  options.args = callback_ ? callback_->childArgs() : std::vector<plat::String>();
  const int32_t level = childLogLevel(*record);
  options.logLevel = levelToSend(level);
  options.keepsPasswords = !callback_ || callback_->keepsPasswords();
  options.cloudTokens = cloudTokens_;
  std::unique_ptr<AbChild> child(new AbChild(record, this));
  child->process_ = launchConnectionProcess(*record, child.get(), options);
  addChild(std::move(child), level);
}

AbChild* AbChildMgr::adopt(const vwr::ServerRecPtr& record, io::IoHandle pipe) {
  const int32_t level = childLogLevel(*record);
  std::unique_ptr<AbChild> child(new AbChild(record, this));
  child->process_ = ConnectionProcess::attach(std::move(pipe), child.get(), levelToSend(level));
  writeKeepsPasswords(child->channel(), !callback_ || callback_->keepsPasswords());
  if (cloudTokens_) writeCloudTokens(child->channel(), *cloudTokens_);
  writeConnectToServer(child->channel(), *record);
  vlog.info("Adopted a later launch as the connection process for %s",
            record->displayName().c_str());
  return addChild(std::move(child), level);
}

AbChild* AbChildMgr::addChild(std::unique_ptr<AbChild> child, int32_t logLevel) {
  AbChild* c = child.get();
  c->attach(logLevel);
  children_.push_back(std::move(child));
  if (callback_) callback_->childAddedOrRemoved(true);
  for (const auto& [name, reader] : readers_) c->channel().addReader(name.c_str(), reader);
  return c;
}

void AbChildMgr::childClosed(AbChild* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  vlog.info("Connection process %d for %s has ended", static_cast<int>(child->pid()),
            child->record()->displayName().c_str());
  closed_.push_back(std::move(*it));
  children_.erase(it);
  if (callback_) callback_->childAddedOrRemoved(false);
  child->detach();
  reap_.start(0);
}

bool AbChildMgr::timerExpired(plat::Timer*) {
  closed_.clear();
  return false;
}

void AbChildMgr::closeAll() {
  std::vector<AbChild*> now;
  for (const auto& c : children_) now.push_back(c.get());
  for (AbChild* c : now) {
    try {
      c->sendClose();
    } catch (const plat::Exception& e) {
      vlog.info("Connection process %d: %s", static_cast<int>(c->pid()), e.msg());
    }
  }
}

void AbChildMgr::addReader(const char* name, io::MsgIpc::Reader* reader) {
  readers_[name] = reader;
  for (const auto& c : children_) c->channel().addReader(name, reader);
}

void AbChildMgr::removeReader(io::MsgIpc::Reader* reader) {
  for (auto it = readers_.begin(); it != readers_.end();) {
    if (it->second == reader)
      it = readers_.erase(it);
    else
      ++it;
  }
  for (const auto& c : children_) c->channel().removeReader(reader);
}

}  // namespace entVwr
