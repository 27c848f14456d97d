#pragma once

#include <mbedtls/ecp.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace crypto {

// Curve numbers as they travel in the system's protocols.
enum EcCurve : uint32_t {
  kCurve25519 = 0,
  kCurve448 = 1,
  kCurveP224 = 2,
  kCurveP256 = 3,
  kCurveP384 = 4,
  kCurveP521 = 5,
};
constexpr uint32_t kEcCurveCount = 6;

// An elliptic-curve key pair (or a public key alone) on one of the six
// curves: agreement on the Montgomery curves, deterministic ECDSA on the NIST
// ones, and the system's wire forms. Move-only; an empty handle holds nothing.
class EcKey {
 public:
  struct Impl;

  EcKey();
  ~EcKey();
  EcKey(EcKey&& other) noexcept;
  EcKey& operator=(EcKey&& other) noexcept;
  EcKey(const EcKey&) = delete;
  EcKey& operator=(const EcKey&) = delete;

  // A key without key material on the curve.
  static EcKey create(uint32_t curve);
  static void create(uint32_t curve, EcKey& out);
  // The curve number of a library group, or -1 for a group we do not use.
  static int curveOfGroup(mbedtls_ecp_group_id group);
  static const char* curveName(uint32_t curve);
  static bool isMontgomery(uint32_t curve) { return curve == kCurve25519 || curve == kCurve448; }

  // Frees everything; the handle becomes empty.
  void destroy();
  bool valid() const { return impl_ != nullptr; }
  // Frees the private value and the public point, keeping the curve.
  void clear();
  uint32_t curve() const;
  bool hasPrivate() const;
  bool hasPublic() const;

  void generate();
  // Curve25519 only: the private value from a 32-byte seed (big-endian),
  // clamped; `shift` halves the seed before bit 254 is set.
  void setFromNcwSeed(const uint8_t* seed, size_t length, bool shift);

  // Private form: u16 length (at most 66), then the value big-endian.
  bool readPrivateKey(rdr::InStream& in);
  void writePrivateKey(rdr::OutStream& out) const;
  // Public form: Montgomery curves a length byte and the little-endian
  // u-coordinate; NIST curves a tag, a length byte and the uncompressed
  // point. `raw`, when given, receives a Montgomery value as it arrived.
  bool readPublicKey(rdr::InStream& in, plat::MBuf* raw = nullptr);
  void writePublicKey(rdr::OutStream& out) const;
  // NIST curves: the bare uncompressed point.
  void writePublicPoint(rdr::OutStream& out) const;
  // Becomes a public key holding the source's point (same curve).
  void setPublic(const EcKey& source);

  // Montgomery curves: the X25519/X448 output with the peer's public value.
  void agree(const EcKey& peer, plat::MBuf& secret) const;
  // NIST curves: deterministic ECDSA over the SHA-2 digest of the data
  // (digestBits 224, 256, 384 or 512); u16 length, then r and s.
  void sign(rdr::OutStream& out, size_t length, const void* data, int digestBits) const;
  void verify(rdr::InStream& in, size_t length, const void* data, int digestBits) const;

  static bool samePublic(const EcKey& a, const EcKey& b);
  plat::String describe() const;

 private:
  Impl& impl() const;

  std::unique_ptr<Impl> impl_;
};

}  // namespace crypto
