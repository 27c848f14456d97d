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

// A security type known by its number: its strength, name and text come
// from the table of security types.
class NumberedSecType : public Security {
 public:
  explicit NumberedSecType(uint32_t number) : number_(number) {}

  uint32_t getNumber() const override { return number_; }
  bool isEncrypted() const override;
  int encryptionBits() const override;
  plat::String getName() const override;
  plat::String getLevelText() const override;

 private:
  uint32_t number_;
};

// A client security-type object: runs its type's own exchange on the
// connection's current streams.
class CSecType : public NumberedSecType {
 public:
  CSecType(uint32_t number, CConnection& conn) : NumberedSecType(number), conn_(conn) {}

  // False while more server data is needed; true once the exchange is complete.
  virtual bool processMsg() = 0;

 protected:
  CConnection& conn() const { return conn_; }

 private:
  CConnection& conn_;
};

// Makes the security-type object for a number the client accepted.
class CSecTypeFactory {
 public:
  virtual ~CSecTypeFactory();
  virtual std::unique_ptr<CSecType> create(uint32_t number, CConnection& conn) = 0;
};

}  // namespace rfb

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace qvauth {
class SConn;
}

namespace rfb {

class SConnection;
class SProtoV4Down;
class SSession;

// A server security-type object: runs its type's exchange inside the
// protocol object of versions 3 and 4.
class SSecType : public NumberedSecType {
 public:
  SSecType(uint32_t number, SProtoV4Down& proto) : NumberedSecType(number), proto_(proto) {}

  // False while more client data is needed; true once the exchange is complete.
  virtual bool processMsg() = 0;
  // The type's own state when a connection is handed over.
  virtual void unserialise(rdr::InStream& in) {}
  virtual void serialise(rdr::OutStream& out) {}

 protected:
  SConnection& conn() const;
  // The connection as credential checks see it: verifier names, properties.
  const qvauth::SConn& authConn() const;
  SSession* session() const;
  void setSession(std::unique_ptr<SSession> session);
  // The exchange has come to where a security result may follow.
  void securityExchangeDone();

 private:
  SProtoV4Down& proto_;
};

// The server's security types: which to offer on a connection, and the
// object for a number.
class SSecTypeFactory {
 public:
  virtual ~SSecTypeFactory();
  // The types to offer on an io with these properties, in preference order,
  // with the verifier name that goes with each.
  virtual void getSecTypes(const plat::StringSet& ioProperties, std::vector<uint32_t>& types,
                           std::vector<plat::String>& verifierNames) = 0;
  // Null when the number cannot be served.
  virtual std::unique_ptr<SSecType> create(uint32_t number, SProtoV4Down& proto) = 0;
};

// Type 1: no exchange. The session it hands over is the owner's choice for
// unauthenticated viewers; without one the connection is refused.
class SSecTypeNone : public SSecType {
 public:
  SSecTypeNone(SProtoV4Down& proto, std::unique_ptr<SSession> session);
  ~SSecTypeNone() override;
  bool processMsg() override;

 private:
  std::unique_ptr<SSession> session_;
};

}  // namespace rfb
