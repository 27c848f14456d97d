#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "plat/Exception.h"
#include "plat/SecureString.h"
#include "plat/String.h"

namespace ztw {

class DataTypesVariant;

// Reading a value as a kind it does not hold.
class WrongKind : public plat::Exception {
 public:
  WrongKind(int held, int asked);
  ~WrongKind() override;
};

// Nesting of lists and maps deeper than a reader accepts from outside.
class NestingTooDeep : public plat::Exception {
 public:
  NestingTooDeep();
  ~NestingTooDeep() override;
};

// A value of one of thirteen kinds that crosses a channel. Copies are deep;
// values order by kind, then by content.
class DataTypesVariant {
 public:
  enum Kind : int {
    kNull = 0,
    kBool = 1,
    kInt32 = 2,
    kInt64 = 3,
    kDouble = 4,
    kString = 5,
    kByteList = 6,
    kInt32List = 7,
    kInt64List = 8,
    kDoubleList = 9,
    kList = 10,
    kMap = 11,
    kFloatList = 12,
  };

  using ByteList = std::vector<uint8_t>;
  using Int32List = std::vector<int32_t>;
  using Int64List = std::vector<int64_t>;
  using DoubleList = std::vector<double>;
  using FloatList = std::vector<float>;
  using List = std::vector<DataTypesVariant>;
  using Map = std::map<DataTypesVariant, DataTypesVariant>;

  DataTypesVariant() = default;
  DataTypesVariant(bool v) : v_(v) {}  // NOLINT: a value is made from its content
  DataTypesVariant(int32_t v) : v_(v) {}
  DataTypesVariant(int64_t v) : v_(v) {}
  DataTypesVariant(double v) : v_(v) {}
  DataTypesVariant(plat::String v) : v_(std::move(v)) {}
  DataTypesVariant(const char* text) : v_(plat::String(text)) {}
  DataTypesVariant(ByteList v) : v_(std::move(v)) {}
  DataTypesVariant(Int32List v) : v_(std::move(v)) {}
  DataTypesVariant(Int64List v) : v_(std::move(v)) {}
  DataTypesVariant(DoubleList v) : v_(std::move(v)) {}
  DataTypesVariant(FloatList v) : v_(std::move(v)) {}
  DataTypesVariant(List v) : v_(std::move(v)) {}
  DataTypesVariant(Map v);

  DataTypesVariant(const DataTypesVariant& other);
  DataTypesVariant(DataTypesVariant&& other) noexcept = default;
  DataTypesVariant& operator=(const DataTypesVariant& other);
  DataTypesVariant& operator=(DataTypesVariant&& other) noexcept = default;
  ~DataTypesVariant();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == kNull; }

  // Each throws WrongKind when the value holds another kind.
  bool getBool() const { return get<bool>(kBool); }
  int32_t getInt32() const { return get<int32_t>(kInt32); }
  int64_t getInt64() const { return get<int64_t>(kInt64); }
  double getDouble() const { return get<double>(kDouble); }
  const plat::String& getString() const { return get<plat::String>(kString); }
  const ByteList& getByteList() const { return get<ByteList>(kByteList); }
  ByteList& getByteList() { return get<ByteList>(kByteList); }
  const Int32List& getInt32List() const { return get<Int32List>(kInt32List); }
  const Int64List& getInt64List() const { return get<Int64List>(kInt64List); }
  const DoubleList& getDoubleList() const { return get<DoubleList>(kDoubleList); }
  const FloatList& getFloatList() const { return get<FloatList>(kFloatList); }
  const List& getList() const { return get<List>(kList); }
  List& getList() { return get<List>(kList); }
  const Map& getMap() const;
  Map& getMap();

  // Moves the text out into a secure string (no copy is made), leaving a
  // null text; WrongKind when the value holds another kind.
  plat::SecureString takeSecret();
  // Wipes every text and byte list the value holds, in lists and maps too,
  // and leaves the value null.
  void wipe() noexcept;

  // Negative, zero or positive as this value orders before, with or after other.
  int compare(const DataTypesVariant& other) const;
  bool operator<(const DataTypesVariant& other) const { return compare(other) < 0; }
  bool operator==(const DataTypesVariant& other) const { return compare(other) == 0; }

 private:
  // The map sits behind a pointer: std::map may not hold an incomplete type.
  struct MapBox {
    std::unique_ptr<Map> map;
  };
  using Storage = std::variant<std::monostate, bool, int32_t, int64_t, double, plat::String,
                               ByteList, Int32List, Int64List, DoubleList, List, MapBox, FloatList>;

  template <typename T>
  const T& get(Kind k) const {
    if (const T* p = std::get_if<T>(&v_)) return *p;
    throw WrongKind(kind(), k);
  }
  template <typename T>
  T& get(Kind k) {
    if (T* p = std::get_if<T>(&v_)) return *p;
    throw WrongKind(kind(), k);
  }

  Storage v_;
};

// The name of a kind, for messages.
const char* kindName(int kind);

}  // namespace ztw
