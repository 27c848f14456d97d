#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvutil {

// An ordered list of security numbers (security types, cipher suites,
// authentication methods): a u16 count and u16 entries on the wire. Values
// above 65535 travel as their low 16 bits.
class SecNums {
 public:
  SecNums() = default;
  SecNums(std::initializer_list<uint32_t> values) : values_(values) {}

  // Replaces the list with the one on the stream.
  void read(rdr::InStream& in);
  void write(rdr::OutStream& out) const;

  bool contains(uint32_t value) const;
  // Drops every entry equal to value.
  void remove(uint32_t value);

  void push_back(uint32_t value) { values_.push_back(value); }
  void clear() { values_.clear(); }
  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  uint32_t operator[](std::size_t i) const { return values_[i]; }
  std::vector<uint32_t>::const_iterator begin() const { return values_.begin(); }
  std::vector<uint32_t>::const_iterator end() const { return values_.end(); }
  const std::vector<uint32_t>& values() const { return values_; }

  friend bool operator==(const SecNums&, const SecNums&) = default;

 private:
  std::vector<uint32_t> values_;
};

}  // namespace qvutil
