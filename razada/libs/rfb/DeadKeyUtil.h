#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "plat/ConfigParameter.h"

namespace rdr {
class InStream;
}

namespace rfb {

// A JSON file ("deadKeys": [["spacing", "dead"], ...], "comps": [["composed",
// "dead", "base"], ...], hexadecimal keysyms) that replaces the dead keys and
// adds compositions; empty for the built-in tables alone.
extern plat::StringParameter deadKeyFile;

// What is known of dead keys: the spacing character that stands for each
// one, and how composed characters break into a dead key and a base key.
class DeadKeyUtil {
 public:
  struct Composition {
    uint32_t composed;
    uint32_t dead;
    uint32_t base;
  };
  struct DeadPair {
    uint32_t spacing;
    uint32_t dead;
  };

  // The built-in tables, then DeadKeyFile when it names a file.
  DeadKeyUtil();
  DeadKeyUtil(const DeadKeyUtil&) = delete;
  DeadKeyUtil& operator=(const DeadKeyUtil&) = delete;

  // Reads a dead-key file; an error is logged and what was read before it
  // stays. Files larger than kMaxFileBytes are refused.
  void readFile(const char* path);
  void read(const void* data, size_t length);
  static constexpr size_t kMaxFileBytes = 1 << 20;

  // The dead keysym for a spacing keysym, 0 when none.
  uint32_t deadForSpacing(uint32_t keysym) const;
  // The spacing keysym for a dead keysym, 0 when none.
  uint32_t spacingForDead(uint32_t dead) const;
  // The dead and base keysyms a composed keysym breaks into.
  bool decompose(uint32_t composed, uint32_t& dead, uint32_t& base) const;
  // The keysym a dead key and a base key make, 0 when none.
  uint32_t compose(uint32_t dead, uint32_t base) const;
  static bool isDeadKeysym(uint32_t keysym);

  // Composes a stream of key events: dead keys and Multi_key sequences are
  // swallowed and what they make is appended to out. True when the event
  // was consumed here.
  bool processKeysym(uint32_t keysym, bool down, std::vector<uint32_t>& out);

  const std::vector<DeadPair>& deadKeys() const { return *active_; }

 private:
  void addTable(const Composition* entries, size_t count);

  std::map<uint32_t, Composition> decompositions_;
  std::vector<std::pair<size_t, const Composition*>> tables_;
  std::vector<DeadPair> builtInDeadKeys_;
  std::vector<DeadPair> fileDeadKeys_;
  const std::vector<DeadPair>* active_;
  std::vector<Composition> fileComps_;
  bool compsRead_ = false;

  // processKeysym's state.
  std::set<uint32_t> consumed_;
  uint32_t pendingDead_ = 0;
  bool composePending_ = false;
};

}  // namespace rfb
