#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "plat/String.h"

namespace loc {

class Translation;

struct StrLess {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// The merged lookup table of one locale list: each identifier taken from the
// first locale of the list that has it. There is one process map; a thread
// that asks for other locales makes its own, which is current for that
// thread while it lives. Used with the store lock held.
class TransMap {
 public:
  // A thread map; it becomes the calling thread's current map.
  TransMap();
  // Must be the current map of the calling thread; its previous map becomes
  // current again.
  ~TransMap();
  TransMap(const TransMap&) = delete;
  TransMap& operator=(const TransMap&) = delete;

  // The calling thread's map: its innermost thread map, else the process map.
  static TransMap* current();
  static TransMap* process();

  Translation* find(const char* id) const;
  const std::vector<plat::String>& locales() const { return locales_; }
  bool isProcess() const { return isProcess_; }
  size_t size() const { return entries_.size(); }

 private:
  struct ProcessTag {};
  explicit TransMap(ProcessTag);

  friend class Localize;

  TransMap* previous_ = nullptr;
  // Identifiers point into the store, which never frees them.
  std::map<const char*, Translation*, StrLess> entries_;
  std::vector<plat::String> locales_;
  bool isProcess_ = false;
};

}  // namespace loc
