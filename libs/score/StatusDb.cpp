#include "score/StatusDb.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "score/ShortString.h"

namespace score {

static plat::LogSrc vlog("StatusDb");

// ---- Entry

StatusDb::Entry::Entry(std::string name, uint32_t order, Owner* owner)
    : name_(std::move(name)), order_(order), owner_(owner) {}

StatusDb::Entry* StatusDb::Entry::child(const std::string& name) const {
  for (const auto& c : children_)
    if (c->name_ == name) return c.get();
  return nullptr;
}

StatusDb::Entry* StatusDb::Entry::find(const char* path) {
  Entry* at = this;
  while (path && *path) {
    const char* slash = std::strchr(path, '/');
    const std::string name = slash ? std::string(path, slash) : std::string(path);
    at = at->child(name);
    if (!at) return nullptr;
    path = slash ? slash + 1 : nullptr;
  }
  return at;
}

StatusDb::Entry* StatusDb::Entry::getOrAddChild(const std::string& name, uint32_t order,
                                                Owner* owner, bool replace) {
  if (!replace) {
    if (Entry* existing = child(name)) return existing;
  }
  return addChild(std::make_unique<Entry>(name, order, owner ? owner : owner_));
}

StatusDb::Entry* StatusDb::Entry::addChild(std::unique_ptr<Entry> entry) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if ((*it)->name_ == entry->name_) {
      children_.erase(it);
      break;
    }
  }
  const int32_t order = static_cast<int32_t>(entry->order_);
  auto at = std::find_if(children_.begin(), children_.end(), [order](const auto& c) {
    return static_cast<int32_t>(c->order_) >= order;
  });
  return children_.insert(at, std::move(entry))->get();
}

std::unique_ptr<StatusDb::Entry> StatusDb::Entry::unlink(Entry* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->get() == child) {
      std::unique_ptr<Entry> out = std::move(*it);
      children_.erase(it);
      return out;
    }
  }
  return nullptr;
}

void StatusDb::Entry::setText(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  const int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, format, ap);
  va_end(ap);
  attrs_["text"] = std::move(text);
}

const char* StatusDb::Entry::getAttr(const char* key) const {
  auto it = attrs_.find(key);
  return it == attrs_.end() ? nullptr : it->second.c_str();
}

std::unique_ptr<StatusDb::Entry> StatusDb::Entry::read(rdr::InStream& in, Owner* owner, int depth) {
  if (depth > kMaxDepth) throw PLAT_PROTOCOL_ERROR("status entry nested deeper than %d", kMaxDepth);
  std::string name = readShortString(in);
  const uint32_t order = in.readU32();
  auto entry = std::make_unique<Entry>(std::move(name), order, owner);
  for (uint16_t n = in.readU16(); n > 0; n--) {
    std::string key = readShortString(in);
    const uint32_t length = in.readU32();
    if (length > static_cast<uint32_t>(kMaxValueLength)) throw rdr::StringTooLongException();
    std::string value(length, '\0');
    if (length) in.copyBytes(value.data(), static_cast<int32_t>(length));
    // A key given twice: the later value wins.
    entry->attrs_[key] = std::move(value);
  }
  // Children of one message keep the order they came in.
  for (uint16_t n = in.readU16(); n > 0; n--)
    entry->children_.push_back(read(in, owner, depth + 1));
  return entry;
}

void StatusDb::Entry::write(rdr::OutStream& out) const {
  writeShortString(out, name_);
  out.writeU32(order_);
  const size_t attrs = std::min<size_t>(attrs_.size(), 0xffff);
  out.writeU16(static_cast<uint16_t>(attrs));
  size_t i = 0;
  for (const auto& [key, value] : attrs_) {
    if (i++ == attrs) break;
    writeShortString(out, key);
    const size_t n = std::min<size_t>(value.size(), kMaxValueLength);
    out.writeU32(static_cast<uint32_t>(n));
    out.writeBytes(value.data(), static_cast<int32_t>(n));
  }
  const size_t children = std::min<size_t>(children_.size(), 0xffff);
  out.writeU16(static_cast<uint16_t>(children));
  for (size_t c = 0; c < children; c++) children_[c]->write(out);
}

// ---- Owner

StatusDb::EntryRef StatusDb::Owner::addEntry(const char* path, uint32_t order, bool replace) {
  const std::string full = path ? path : "";
  const size_t slash = full.rfind('/');
  const std::string parentPath = slash == std::string::npos ? "" : full.substr(0, slash);
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  Entry* parent = db_->findEntry(parentPath.c_str());
  if (!parent) throw plat::ExceptionFmt("StatusDb: no parent entry '%s'", parentPath.c_str());
  Entry* entry = parent->getOrAddChild(name, order, this, replace);
  return EntryRef(entry, parentPath, db_);
}

void StatusDb::Owner::removeAll() {
  Entry* root = db_->root();
  // Removal changes the list: walk a snapshot of the top-level entries.
  std::vector<Entry*> top;
  for (const auto& c : root->children()) top.push_back(c.get());
  for (Entry* e : top) removeEntry(root, e, e->name());
}

void StatusDb::Owner::removeEntry(Entry* parent, Entry* entry, const std::string& path) {
  if (entry->owner_ == this) {
    if (announce_) db_->sendRem(path);
    parent->unlink(entry);
    if (announce_) db_->changed();
    return;
  }
  std::vector<Entry*> children;
  for (const auto& c : entry->children()) children.push_back(c.get());
  for (Entry* c : children) removeEntry(entry, c, path + "/" + c->name());
}

// ---- EntryRef

StatusDb::EntryRef::EntryRef(EntryRef&& other) noexcept
    : entry_(other.entry_), parentPath_(std::move(other.parentPath_)), db_(other.db_) {
  other.entry_ = nullptr;
}

StatusDb::EntryRef::~EntryRef() {
  try {
    release();
  } catch (plat::Exception& e) {
    vlog.error("Sending entry: %s", e.msg());
  }
}

void StatusDb::EntryRef::release() {
  if (!entry_) return;
  Entry* entry = entry_;
  entry_ = nullptr;
  db_->sendAdd(parentPath_, entry);
  db_->changed();
}

// ---- StatusDb

StatusDb::StatusDb(const char* name, io::MsgIpc* channel)
    : ipc_(channel),
      addName_(std::string("status") + name + "DbAdd"),
      remName_(std::string("status") + name + "DbRem"),
      notifyName_(std::string("status") + name + "DbNotify"),
      root_(name, 1, nullptr),
      own_(this, false) {
  setChannel(ipc_);
  ipc_->addReader(addName_.c_str(), this);
  ipc_->addReader(remName_.c_str(), this);
  ipc_->addReader(notifyName_.c_str(), this);
  // A non-blocking channel holds a whole Add in its input buffer.
  ipc_->allowMsgSize(kMaxMsgSize);
}

StatusDb::~StatusDb() {
  removeOwn();
  if (channel_) channel_->removeReader(this);
  setChannel(nullptr);
}

void StatusDb::removeOwn() { own_.removeAll(); }

StatusDb::Entry* StatusDb::findEntry(const char* path) { return root_.find(path); }

void StatusDb::addRemObserver(Observer* observer, bool add) {
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (add && it == observers_.end()) observers_.push_back(observer);
  if (!add && it != observers_.end()) observers_.erase(it);
}

void StatusDb::changed() {
  if (!notify_) {
    pending_ = true;
    return;
  }
  pending_ = false;
  // Observers do not add or remove observers while they are told.
  for (Observer* o : observers_) o->statusDbChanged(this);
}

void StatusDb::setNotify(bool notify) {
  notify_ = notify;
  rdr::OutStream& out = ipc_->writeMsg(notifyName_.c_str());
  out.writeU8(notify ? 1 : 0);
  ipc_->endMsg(true);
}

void StatusDb::publishAll() {
  removeOwn();
  for (const auto& c : root_.children()) sendAdd("", c.get());
}

void StatusDb::sendAdd(const std::string& parentPath, const Entry* entry) {
  rdr::OutStream& out = ipc_->writeMsg(addName_.c_str());
  writeShortString(out, parentPath);
  entry->write(out);
  ipc_->endMsg(true);
}

void StatusDb::sendRem(const std::string& path) {
  rdr::OutStream& out = ipc_->writeMsg(remName_.c_str());
  writeShortString(out, path);
  ipc_->endMsg(true);
}

void StatusDb::removePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string parentPath = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  Entry* parent = findEntry(parentPath.c_str());
  if (!parent) return;
  Entry* entry = parent->child(name);
  if (!entry) return;
  own_.removeEntry(parent, entry, path);
  changed();
}

bool StatusDb::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  // Everything is read before the tree changes, so a message that fails or
  // has not fully arrived leaves the tree as it was.
  if (addName_ == name) {
    const std::string parentPath = readShortString(in);
    std::unique_ptr<Entry> entry = Entry::read(in, &own_);
    Entry* parent = findEntry(parentPath.c_str());
    if (!parent) {
      vlog.debug("%s: no parent '%s'", name, parentPath.c_str());
      return true;
    }
    parent->addChild(std::move(entry));
    changed();
  } else if (remName_ == name) {
    removePath(readShortString(in));
  } else if (notifyName_ == name) {
    notify_ = in.readU8() != 0;
    if (notify_ && pending_) changed();
  }
  return true;
}

}  // namespace score
