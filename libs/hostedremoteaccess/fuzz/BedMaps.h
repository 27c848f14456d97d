#pragma once

#include <cstddef>

#include "hosted/Bed.h"

namespace hrafuzz {

// Calls read with the top map and every map one level inside it, alone or
// in a sequence.
template <typename Read>
void forEachMap(const hosted::BedMap& top, Read read) {
  read(top);
  for (const hosted::BedMap::Entry& e : top) {
    try {
      read(e.value->asMap());
      continue;
    } catch (const hosted::BedBadType&) {
    }
    try {
      const hosted::BedSeq& seq = e.value->asSeq();
      for (size_t i = 0; i < seq.size(); i++) {
        try {
          read(seq.at(i)->asMap());
        } catch (const hosted::BedBadType&) {
        }
      }
    } catch (const hosted::BedBadType&) {
    }
  }
}

}  // namespace hrafuzz
