#pragma once

#include <cstdint>

namespace crypto {

enum class DesMode { Encrypt, Decrypt };

// The sixteen round keys of single DES for one direction: two words per
// round, each holding four 6-bit groups of the round key in byte lanes, ready
// to index the combined S-box tables. Kept only for the stored password form.
//
// Key bits are numbered from the least significant bit of each key byte, so
// the parity bit of a byte is its top bit: this is standard DES under a key
// whose bytes are each mirrored.
class DesSchedule {
 public:
  DesSchedule() = default;
  DesSchedule(const DesSchedule& other) { copy(other); }
  DesSchedule& operator=(const DesSchedule& other) {
    copy(other);
    return *this;
  }
  ~DesSchedule() { clear(); }

  void setEncryptKey(const uint8_t key[8]);
  void setDecryptKey(const uint8_t key[8]);

  // One block in the schedule's direction; input and output may coincide.
  static void cryptBlock(const DesSchedule& schedule, const uint8_t input[8], uint8_t output[8]);

  void clear();
  void copy(const DesSchedule& from);

  const uint64_t* words() const { return k_; }

 private:
  uint64_t k_[32] = {};
};

static_assert(sizeof(DesSchedule) == 256);

void desSetKey(DesSchedule& schedule, const uint8_t key[8], DesMode mode);
inline void desBlock(const DesSchedule& schedule, const uint8_t input[8], uint8_t output[8]) {
  DesSchedule::cryptBlock(schedule, input, output);
}

}  // namespace crypto
