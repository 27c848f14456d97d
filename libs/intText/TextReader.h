#pragma once

#include <cstdint>

#include "plat/String.h"
#include "rdr/ByteReader.h"
#include "rdr/InStream.h"

namespace intText {

// Wire bytes a reader may still take; the length of a text is checked
// against it before the text's memory is reserved.
struct ReadBudget {
  int32_t left;
  // "prompt too large" when n bytes would exceed what is left.
  void take(int32_t n);
};

// A u32 length and that many bytes, read in pieces: what has arrived stays
// here between calls, so a text that trickles in is still copied once.
// Bad UTF-8 is replaced.
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // True and the text once complete (the stream's checkpoint then lies
  // behind it). While it is not: false when the stream ran out among the
  // text's bytes, else the stream's BlockException or end of data; the next
  // call goes on from there. A length above maxLength throws
  // rdr::StringTooLongException; with a budget, the length and the bytes
  // are taken from it first.
  bool read(rdr::InStream& in, int32_t maxLength, plat::String& text, ReadBudget* budget = nullptr);
  bool idle() const { return !started_; }
  void reset();

 private:
  rdr::ByteReader bytes_;
  int32_t length_ = 0;
  bool started_ = false;
};

}  // namespace intText
