/*
 * Collects log lines in memory so that tests can read them back. A single destination, made on
 * first use, stores the lines under a mutex, and LogCapture points the log routing at it and later
 * restores the former override.
 */
#include "LogCapture.h"

#include <cstring>

#include "plat/DString.h"
#include "plat/LogSrc.h"

namespace plat::test {

CaptureDest::CaptureDest() : LogDest("testCapture") {}

CaptureDest& CaptureDest::instance() {
  // Named destinations stay registered until the process ends.
  static CaptureDest* dest = new CaptureDest;
  return *dest;
}

void CaptureDest::write(int level, const char* source, const char* text) {
  MutexLock lock(mutex_);
  lines_.push_back(std::to_string(level) + " " + source + ": " + text);
  // The mutex is still held here, so callbacks run one at a time.
  if (callback_) callback_(level, source, text);
}

bool CaptureDest::isActive() const { return active_; }

std::vector<std::string> CaptureDest::lines() {
  MutexLock lock(mutex_);
  return lines_;
}

void CaptureDest::clear() {
  MutexLock lock(mutex_);
  lines_.clear();
}

void CaptureDest::setCallback(Callback cb) {
  MutexLock lock(mutex_);
  callback_ = std::move(cb);
}

void CaptureDest::setActive(bool active) { active_ = active; }

LogCapture::LogCapture(const char* pattern, int level) : previousOverride_(logOverride()) {
  CaptureDest& dest = CaptureDest::instance();
  dest.setCallback(nullptr);
  dest.setActive(true);
  dest.clear();
  LogDestMem::instance().clear();
  // Routing changes last, when the destination is already empty and active.
  setLogOverride(strFormat("%s:testCapture:%d", pattern, level).get());
}

LogCapture::~LogCapture() {
  CaptureDest::instance().setCallback(nullptr);
  setLogOverride(previousOverride_.get());
  CaptureDest::instance().clear();
}

std::vector<std::string> LogCapture::textsFrom(const char* source) const {
  std::vector<std::string> out;
  std::string prefix = std::string(" ") + source + ": ";
  for (const std::string& line : lines()) {
    size_t at = line.find(prefix);
    // The first space must be the one after the level, so "30 A: see Net: x" does not count as a
    // line from Net.
    if (at != std::string::npos && line.find(' ') == at)
      out.push_back(line.substr(at + prefix.size()));
  }
  return out;
}

}  // namespace plat::test
