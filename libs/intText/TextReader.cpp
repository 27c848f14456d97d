#include "intText/TextReader.h"

#include <cstring>

#include "plat/Exception.h"
#include "plat/Utf8.h"
#include "rdr/Exceptions.h"

namespace intText {

void ReadBudget::take(int32_t n) {
  if (n > left) throw plat::ProtocolError("prompt too large");
  left -= n;
}

bool TextReader::read(rdr::InStream& in, int32_t maxLength, plat::String& text,
                      ReadBudget* budget) {
  if (!started_) {
    uint32_t n = in.readU32();
    if (int64_t(n) > int64_t(maxLength)) throw rdr::StringTooLongException();
    if (budget) budget->take(4 + static_cast<int32_t>(n));
    if (n == 0) {
      in.setCheckpoint();
      text = plat::String("");
      return true;
    }
    // From here the length is consumed: init moves the checkpoint behind it.
    started_ = true;
    length_ = static_cast<int32_t>(n);
    bytes_.init(&in, length_);
  }
  // Waiting for a text's bytes is the common wait, and answers false
  // rather than throwing for every piece that arrives.
  rdr::ByteReader::Data d = bytes_.getData(false);
  if (!d.ptr) return false;
  const char* p = reinterpret_cast<const char*>(d.ptr);
  if (plat::isValidUtf8(p, p + length_)) {
    char* copy = new char[length_ + 1];
    std::memcpy(copy, p, static_cast<size_t>(length_));
    copy[length_] = 0;
    text = plat::String::adopt(copy);
  } else {
    text = plat::toValidUtf8(p, p + length_);
  }
  reset();
  in.setCheckpoint();
  return true;
}

void TextReader::reset() {
  bytes_.reset();
  started_ = false;
  length_ = 0;
}

}  // namespace intText
