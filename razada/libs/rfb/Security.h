#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/String.h"

namespace rfb {

class CConnection;

// The security object of a connection: a security type (versions 3 and 4)
// or a cipher suite (versions 5 and 6).
class Security {
 public:
  virtual ~Security();
  virtual uint32_t getNumber() const = 0;
  virtual bool isEncrypted() const = 0;
  virtual int encryptionBits() const = 0;
  virtual plat::String getName() const = 0;
  virtual plat::String getLevelText() const = 0;
  // The peer's identity bytes, or empty.
  virtual std::vector<uint8_t> getPeerId() const { return {}; }
};

class CSecurity : public Security {};

// A client security-type object: runs its type's own exchange on the
// connection's current streams.
class CSecType : public CSecurity {
 public:
  CSecType(uint32_t number, CConnection& conn) : number_(number), conn_(conn) {}

  uint32_t getNumber() const override { return number_; }
  bool isEncrypted() const override;
  int encryptionBits() const override;
  plat::String getName() const override;
  plat::String getLevelText() const override;
  // False while more server data is needed; true once the exchange is complete.
  virtual bool processMsg() = 0;

 protected:
  CConnection& conn() const { return conn_; }

 private:
  uint32_t number_;
  CConnection& conn_;
};

// Makes the security-type object for a number the client accepted.
class CSecTypeFactory {
 public:
  virtual ~CSecTypeFactory();
  virtual std::unique_ptr<CSecType> create(uint32_t number, CConnection& conn) = 0;
};

}  // namespace rfb
