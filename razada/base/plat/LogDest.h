#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "plat/String.h"
#include "plat/unix/Threading.h"

namespace plat {

// Where log lines go. A destination made with a name joins the process-wide
// registry (newest first) and can be named in the routing text; destinations
// are never removed from it, so named ones live until the process exits.
class LogDest {
 public:
  explicit LogDest(const char* name = nullptr);
  virtual ~LogDest();
  LogDest(const LogDest&) = delete;
  LogDest& operator=(const LogDest&) = delete;

  virtual void write(int level, const char* source, const char* text) = 0;
  virtual bool isActive() const { return true; }

  const char* name() const { return name_; }
  LogDest* next() const { return next_; }
  // The highest level the destination itself accepts.
  int levelCap() const { return levelCap_.load(std::memory_order_relaxed); }

  // The first registered destination of that name, ASCII case ignored.
  static LogDest* find(const char* name);
  // "  <name>\n" per registered destination, newest first.
  static void printNames(FILE* stream);

 protected:
  void setLevelCap(int cap) { levelCap_.store(cap, std::memory_order_relaxed); }

 private:
  const char* name_;
  LogDest* next_ = nullptr;
  std::atomic<int32_t> levelCap_{INT32_MAX};
};

// The unnamed store of lines that no active destination took, replayed when
// the routing names a destination for all sources.
class LogDestMem : public LogDest {
 public:
  static constexpr size_t kMaxLines = 500;

  struct Line {
    int level;
    String source;
    String text;
  };

  static LogDestMem& instance();

  void write(int level, const char* source, const char* text) override;
  // Writes the stored lines of level up to `level` into the destination,
  // framed by a start and an end line; the lines stay stored.
  void replay(LogDest* dest, int level);
  // Removes the lines of level up to `level`.
  void discardUpTo(int level);
  void clear();

  size_t size();
  std::vector<Line> lines();

 private:
  LogDestMem();
  ~LogDestMem() override;

  Mutex mutex_;
  std::vector<Line> lines_;
  bool replaying_ = false;
};

}  // namespace plat
