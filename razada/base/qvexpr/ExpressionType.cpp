/*
 * Defines how filter values compare, count and are shared. Equality goes by the left value's type,
 * yet swapping the sides gives the same answer: a boolean meets any value by its truth, and other
 * mixed types are unequal.
 */
#include "qvexpr/ExpressionType.h"

#include "plat/StrUtil.h"
#include "plat/Utf8.h"

namespace qvexpr {

ExpressionType::~ExpressionType() = default;
ExpressionBool::~ExpressionBool() = default;
ExpressionNum::~ExpressionNum() = default;
ExpressionRegex::~ExpressionRegex() = default;

ExpressionStr::~ExpressionStr() { plat::wipeAndFreeStr(text_); }

// Not transitive: 5=true and 1=true hold, since both numbers are non-zero, but 5=1 does not.
bool ExpressionNum::equals(const ExpressionType& other) const {
  switch (other.typeCode()) {
    case kTypeNum:
      return value_ == other.asInt();
    case kTypeBool:
      return asBool() == other.asBool();
    default:
      return false;
  }
}

int32_t ExpressionStr::asInt() const {
  int32_t n = 0;
  const char* p = text_.c_str();
  while (*p) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative and never reach
    // 0x80.
    uint8_t b = static_cast<uint8_t>(*p++);
    // A NUL ends the decoder's look-ahead as a bad continuation byte.
    if (b >= 0x80) plat::utf8Decode(b, p, 5);
    ++n;
  }
  return n;
}

bool ExpressionStr::equals(const ExpressionType& other) const {
  switch (other.typeCode()) {
    case kTypeStr:
      return plat::strCompare(text(), static_cast<const ExpressionStr&>(other).text()) == 0;
    case kTypeBool:
      return asBool() == other.asBool();
    default:
      return false;
  }
}

// Two regular expressions are unequal even when they are the same object.
bool ExpressionRegex::equals(const ExpressionType& other) const {
  return other.typeCode() == kTypeBool && other.asBool();
}

const Value& trueValue() {
  static const Value value(new ExpressionBool(true));
  return value;
}

const Value& falseValue() {
  static const Value value(new ExpressionBool(false));
  return value;
}

}  // namespace qvexpr
