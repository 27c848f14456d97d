#pragma once

#include <cstdint>
#include <map>

#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace qvexpr {

// Type codes, also the type bytes of the wire form.
enum TypeCode : int { kTypeBool = 1, kTypeNum = 2, kTypeStr = 3, kTypeRegex = 4 };

// A value of the filter-expression language. Values never change once made
// and are shared through SharedPtr. There is no conversion between strings
// and numbers: each operator asks for a truth, a number or an equality.
class ExpressionType {
 public:
  virtual ~ExpressionType();
  virtual bool asBool() const = 0;
  virtual int32_t asInt() const = 0;
  virtual bool equals(const ExpressionType& other) const = 0;
  virtual int typeCode() const = 0;
};

using Value = plat::SharedPtr<ExpressionType>;

class ExpressionBool : public ExpressionType {
 public:
  explicit ExpressionBool(bool value) : value_(value) {}
  ~ExpressionBool() override;
  bool asBool() const override { return value_; }
  int32_t asInt() const override { return value_ ? 1 : 0; }
  bool equals(const ExpressionType& other) const override { return value_ == other.asBool(); }
  int typeCode() const override { return kTypeBool; }

 private:
  bool value_;
};

class ExpressionNum : public ExpressionType {
 public:
  explicit ExpressionNum(int32_t value) : value_(value) {}
  ~ExpressionNum() override;
  bool asBool() const override { return value_ != 0; }
  int32_t asInt() const override { return value_; }
  bool equals(const ExpressionType& other) const override;
  int typeCode() const override { return kTypeNum; }

 private:
  int32_t value_;
};

// A text; wiped when freed, since it may hold what a user typed.
class ExpressionStr : public ExpressionType {
 public:
  explicit ExpressionStr(plat::String text) : text_(std::move(text)) {}
  ~ExpressionStr() override;
  bool asBool() const override { return text_.get() && *text_.get(); }
  // The number of characters before the first NUL (a bad UTF-8 sequence
  // counts as one).
  int32_t asInt() const override;
  bool equals(const ExpressionType& other) const override;
  int typeCode() const override { return kTypeStr; }
  const char* text() const { return text_.c_str(); }

 private:
  plat::String text_;
};

// A regular-expression literal, kept as its "/body/flags" text.
class ExpressionRegex : public ExpressionType {
 public:
  explicit ExpressionRegex(plat::String text) : text_(std::move(text)) {}
  ~ExpressionRegex() override;
  bool asBool() const override { return true; }
  int32_t asInt() const override { return 0; }
  bool equals(const ExpressionType& other) const override;
  int typeCode() const override { return kTypeRegex; }
  const char* text() const { return text_.c_str(); }

 private:
  plat::String text_;
};

// The two process-wide booleans: every boolean that evaluation produces is a
// new holder of one of them.
const Value& trueValue();
const Value& falseValue();
inline const Value& boolValue(bool b) { return b ? trueValue() : falseValue(); }

// Variables by name, in byte order of the names.
using VariableMap = std::map<plat::String, Value>;

}  // namespace qvexpr
