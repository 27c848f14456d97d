#include "plat/Catchphrase.h"

namespace plat {

namespace {

const char* const kTable[] = {
    nullptr,
#include "plat/CatchphraseWords.inc"
};

static_assert(sizeof kTable / sizeof kTable[0] == kCatchphraseTableSize,
              "the catchphrase table has a fixed size");

}  // namespace

const char* catchphraseEntry(int index) {
  return index >= 0 && index < kCatchphraseTableSize ? kTable[index] : nullptr;
}

size_t catchphraseWordCount(size_t length) { return (length + 1) * 3 / 4; }

namespace {

// Word k of the bytes; k below the word count.
const char* wordAt(const uint8_t* bytes, size_t length, size_t position) {
  size_t group = position / 3;
  size_t start = group * 4;
  size_t r = length - start < 4 ? length - start : 4;
  uint32_t x = 0;
  for (size_t i = 0; i < r; i++) x |= static_cast<uint32_t>(bytes[start + i]) << (8 * i);
  constexpr uint32_t n = kCatchphraseBaseWords;
  uint32_t i;
  switch (position % 3) {
    case 0:
      i = x % n;
      break;
    case 1:
      i = x / n % n;
      break;
    default:
      i = x / (n * n) % n;
      // A three-byte group ends in one of the short words.
      if (r == 3) return kTable[i + 1 + n];
      break;
  }
  return kTable[i + 1];
}

}  // namespace

const char* catchphraseWord(const uint8_t* bytes, size_t length, int position) {
  if (!bytes || position < 0 || static_cast<size_t>(position) >= catchphraseWordCount(length))
    return nullptr;
  return wordAt(bytes, length, static_cast<size_t>(position));
}

std::vector<String> catchphraseWords(size_t length, const uint8_t* bytes) {
  std::vector<String> words;
  if (!bytes) return words;
  size_t count = catchphraseWordCount(length);
  words.reserve(count);
  for (size_t k = 0; k < count; k++) words.emplace_back(wordAt(bytes, length, k));
  return words;
}

}  // namespace plat
