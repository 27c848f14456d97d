#include "plat/LogDest.h"

#include <algorithm>

#include "plat/StrUtil.h"

namespace plat {

namespace {

// The registry of named destinations; never destroyed, like its members.
struct DestRegistry {
  Mutex mutex;
  LogDest* head = nullptr;
};

DestRegistry& registry() {
  static DestRegistry* r = new DestRegistry;
  return *r;
}

}  // namespace

LogDest::LogDest(const char* name) : name_(name) {
  if (!name_) return;
  DestRegistry& r = registry();
  MutexLock lock(r.mutex);
  next_ = r.head;
  r.head = this;
}

LogDest::~LogDest() = default;

LogDest* LogDest::find(const char* name) {
  if (!name) return nullptr;
  DestRegistry& r = registry();
  MutexLock lock(r.mutex);
  for (LogDest* d = r.head; d; d = d->next_)
    if (strCompareNoCase(d->name_, name) == 0) return d;
  return nullptr;
}

void LogDest::printNames(FILE* stream) {
  DestRegistry& r = registry();
  MutexLock lock(r.mutex);
  for (LogDest* d = r.head; d; d = d->next_) std::fprintf(stream, "  %s\n", d->name_);
}

// LogDestMem

LogDestMem::LogDestMem() = default;
LogDestMem::~LogDestMem() = default;

LogDestMem& LogDestMem::instance() {
  // Never destroyed: lines may be stored until the process ends.
  static LogDestMem* store = new LogDestMem;
  return *store;
}

void LogDestMem::write(int level, const char* source, const char* text) {
  MutexLock lock(mutex_);
  // Lines logged while a replay writes would only come back to this store.
  if (replaying_ || lines_.size() > kMaxLines) return;
  if (lines_.size() == kMaxLines) {
    lines_.push_back(
        {0, String("LogDestMem"), String("Too many messages, discarding further ones")});
    return;
  }
  lines_.push_back({level, String(source), String(text)});
}

void LogDestMem::replay(LogDest* dest, int level) {
  MutexLock lock(mutex_);
  struct Restore {
    bool& flag;
    bool saved;
    ~Restore() { flag = saved; }
  } restore{replaying_, replaying_};
  replaying_ = true;
  bool any = false;
  for (const Line& line : lines_) {
    if (line.level > level) continue;
    if (!any) dest->write(level, "LogDestMem", "Start replaying stored messages");
    any = true;
    dest->write(line.level, line.source.c_str(), line.text.c_str());
  }
  if (any) dest->write(level, "LogDestMem", "Finished replaying stored messages");
}

void LogDestMem::discardUpTo(int level) {
  MutexLock lock(mutex_);
  std::erase_if(lines_, [level](const Line& l) { return l.level <= level; });
}

void LogDestMem::clear() {
  MutexLock lock(mutex_);
  lines_.clear();
}

size_t LogDestMem::size() {
  MutexLock lock(mutex_);
  return lines_.size();
}

std::vector<LogDestMem::Line> LogDestMem::lines() {
  MutexLock lock(mutex_);
  return lines_;
}

}  // namespace plat
