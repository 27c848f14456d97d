#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "plat/LogDest.h"
#include "plat/String.h"

namespace plat::test {

// The destination "testCapture": records every line it is given as
// "<level> <source>: <text>" and hands it to an optional callback.
class CaptureDest : public LogDest {
 public:
  using Callback = std::function<void(int level, const char* source, const char* text)>;

  static CaptureDest& instance();

  void write(int level, const char* source, const char* text) override;
  bool isActive() const override;

  std::vector<std::string> lines();
  void clear();
  void setCallback(Callback cb);
  void setActive(bool active);

 private:
  CaptureDest();

  Mutex mutex_;
  std::vector<std::string> lines_;
  Callback callback_;
  std::atomic<bool> active_{true};
};

// Routes the sources matching the pattern to the capture destination while
// it lives, in place of the program's routing; the memory store is emptied
// first so that nothing older is replayed into it.
class LogCapture {
 public:
  explicit LogCapture(const char* pattern = "*", int level = 1000);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const { return CaptureDest::instance().lines(); }
  // The texts logged by one source.
  std::vector<std::string> textsFrom(const char* source) const;
  void setCallback(CaptureDest::Callback cb) { CaptureDest::instance().setCallback(std::move(cb)); }

 private:
  String previousOverride_;
};

}  // namespace plat::test
