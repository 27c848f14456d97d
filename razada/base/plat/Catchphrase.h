#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/String.h"

namespace plat {

// Words for showing key fingerprints to people: every four bytes give three
// words of a fixed table; a final group of one to three bytes gives as many
// words as it has bytes.
constexpr int kCatchphraseBaseWords = 1626;
constexpr int kCatchphraseShortWords = 7;
// Entry 0 (null), the base words, then the short words for a last group of
// three bytes.
constexpr int kCatchphraseTableSize = 1 + kCatchphraseBaseWords + kCatchphraseShortWords;

const char* catchphraseEntry(int index);

// ((length + 1) * 3) / 4
size_t catchphraseWordCount(size_t length);

// Owned copies of every word of the bytes.
std::vector<String> catchphraseWords(size_t length, const uint8_t* bytes);

// Word number `position` (from 0), not copied; null outside 0..count-1.
const char* catchphraseWord(const uint8_t* bytes, size_t length, int position);

inline std::vector<String> mnemonicEncode(size_t length, const uint8_t* bytes) {
  return catchphraseWords(length, bytes);
}

}  // namespace plat
