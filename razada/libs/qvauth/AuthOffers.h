#pragma once

#include <cstdint>
#include <vector>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvauth {

struct AuthOffer {
  uint32_t method = 0;
  std::vector<uint8_t> data;
};

// The offer list of the server's method request: a u16 count, then per
// offer a u16 method, a u16 data length and the data. The same method may
// be listed once per flow that starts with it.
class AuthOffers {
 public:
  // All offers' data together; a list beyond this is refused before
  // anything more is allocated.
  static constexpr uint32_t kMaxDataTotal = 256 * 1024;

  // Replaces the list with the one on the stream.
  void read(rdr::InStream& in);
  void write(rdr::OutStream& out) const;

  void add(uint32_t method, std::vector<uint8_t> data);
  void clear() { offers_.clear(); }
  // The first offer of the method, or null.
  const AuthOffer* find(uint32_t method) const;

  std::size_t size() const { return offers_.size(); }
  bool empty() const { return offers_.empty(); }
  const AuthOffer& operator[](std::size_t i) const { return offers_[i]; }
  std::vector<AuthOffer>::const_iterator begin() const { return offers_.begin(); }
  std::vector<AuthOffer>::const_iterator end() const { return offers_.end(); }

 private:
  std::vector<AuthOffer> offers_;
};

}  // namespace qvauth
